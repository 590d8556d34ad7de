/*
 * Reads the deployment settings from JSON and refuses the whole file at the first fault, naming
 * the key. loadDeploymentSettings rejects unknown keys, then takes the required settings one by
 * one and checks the form of each, then the optional board address. checkSceneSettings is a second
 * step on the loaded result, as it needs a way to turn scene names into files. isBoardAddress also
 * serves the --board option.
 */
#include "app/deployment.h"

#include "engine/json_read.h"
#include "engine/paths.h"
#include "frontend/StorePage.h"

#include <cctype>
#include <utility>

namespace hop {

namespace {

// True for an empty string, so callers check the length as well. The characters go through
// unsigned char because the cctype tests are undefined for negative values.
bool allOf(const std::string& s, int (*test)(int)) {
    for (unsigned char c : s)
        if (!test(c)) return false;
    return true;
}

// Refuses dots and slashes, so a scene name cannot carry a path or an extension.
bool isSceneName(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    return true;
}

} // namespace

bool isBoardAddress(const std::string& s) {
    std::string rest;
    if (s.rfind("http://", 0) == 0)
        rest = s.substr(7);
    else if (s.rfind("https://", 0) == 0)
        rest = s.substr(8);
    else
        return false;
    // Searched after the scheme is cut off, so the scheme's own colon is not found:
    // "localhost:8080" splits into localhost and 8080.
    std::size_t colon = rest.find(':');
    std::string host = rest.substr(0, colon);
    if (!isHostName(host) && host != "localhost") return false;
    if (colon == std::string::npos) return true;
    std::string port = rest.substr(colon + 1);
    // The length is checked before stoi runs, so the number has at most five digits and cannot
    // overflow; 65536 still fails the range.
    return !port.empty() && port.size() <= 5 &&
           allOf(port, [](int c) { return std::isdigit(c); }) && std::stoi(port) >= 1 &&
           std::stoi(port) <= 65535;
}

DeploymentSettings loadDeploymentSettings(const std::string& path) {
    Json j = readJsonFile(path);
    JsonPlace root(path, "");
    root.requireObject(j);
    DeploymentSettings s;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!s.named(it.key())) (root / it.key()).fail("unknown setting \"" + it.key() + "\"");
    auto get = [&](const char* key) {
        if (!j.contains(key)) root.fail(std::string("missing setting \"") + key + "\"");
        return (root / key).string(j[key]);
    };
    s.adsGameId = get("adsGameId");
    if (s.adsGameId.size() != 7 || !allOf(s.adsGameId, [](int c) { return std::isdigit(c); }))
        (root / "adsGameId").fail("the ads game identifier must be 7 decimal digits");
    s.leaderboardId = get("leaderboardId");
    if (s.leaderboardId.size() != 18 ||
        !allOf(s.leaderboardId, [](int c) { return std::isalnum(c); }))
        (root / "leaderboardId").fail("the leaderboard identifier must be 18 letters and digits");
    s.splashScene = get("splashScene");
    if (!isSceneName(s.splashScene)) (root / "splashScene").fail("not a scene name");
    s.gameScene = get("gameScene");
    if (!isSceneName(s.gameScene)) (root / "gameScene").fail("not a scene name");
    // The same checks the rate button's address is built with, so a value that passes here
    // always opens the page.
    s.storeHost = get("storeHost");
    if (!isHostName(s.storeHost)) (root / "storeHost").fail("not a host name");
    s.storePackage = get("storePackage");
    if (!isJavaPackageName(s.storePackage))
        (root / "storePackage").fail("not a package identifier (dotted letters, digits and _)");
    // Optional: without it the scores stay in the local leaderboard file.
    if (j.contains("boardUrl")) {
        // An empty string is refused here: leaving the key out is the only way for the file to
        // name no board.
        s.boardUrl = (root / "boardUrl").string(j["boardUrl"]);
        if (!isBoardAddress(s.boardUrl))
            (root / "boardUrl")
                .fail("the board's address is http://HOST[:PORT] or https://HOST[:PORT]");
    }
    return s;
}

void checkSceneSettings(const DeploymentSettings& settings, const std::string& path,
                        const std::function<std::string(const std::string&)>& sceneFile) {
    // Each name is paired with its key so that the fault points at the setting to correct.
    const std::pair<const char*, const std::string*> scenes[] = {
        {"splashScene", &settings.splashScene}, {"gameScene", &settings.gameScene}};
    for (const auto& [key, name] : scenes) {
        std::string file = sceneFile(*name);
        if (!isRegularFile(file))
            JsonPlace(path, "/" + std::string(key))
                .fail("no scene \"" + *name + "\": " + file + " is not a file");
    }
}

} // namespace hop
