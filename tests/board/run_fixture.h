#pragma once
// What the board's tests share to play a run and send it: this checkout's deployment
// settings and content version, a short run of the built-in player, the submission request
// and a verification in this process.

#include "app/deployment.h"
#include "app/run_replay.h"
#include "board/board_process.h"
#include "server/verify.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace hop::test {

struct RunFixture {
    DeploymentSettings settings =
        loadDeploymentSettings(std::string(HOPLARK_SOURCE_DIR) + "/settings/deployment.json");
    std::string version = contentVersion(HOPLARK_SOURCE_DIR);
    std::string board = settings.leaderboardId;

    // A short run of the built-in player on `seed`, recorded as a person's would be.
    Replay play(std::uint64_t seed, long long& score) const {
        return playRecordedRun(HOPLARK_SOURCE_DIR, settings, seed, 0.3, score);
    }
    nlohmann::json body(const std::string& replay, long long score) const {
        return {{"score", score}, {"contentVersion", version}, {"replay", replay}};
    }
    nlohmann::json body(const Replay& replay, long long score) const {
        return body(formatReplay(replay), score);
    }
    httplib::Result submit(httplib::Client& c, const SignedIn& who,
                           const nlohmann::json& body) const {
        return submitText(c, who, body.dump());
    }
    // `body` sent as it is, well-formed or not.
    httplib::Result submitText(httplib::Client& c, const SignedIn& who,
                               const std::string& body) const {
        return c.Post(("/v1/boards/" + board + "/runs").c_str(),
                      {{"Authorization", who.authorization()}}, body, "application/json");
    }
    VerifyResult verify(const Replay& replay, long long claimed) const {
        return verifyRun(VerifyContext{HOPLARK_SOURCE_DIR, settings, {}}, formatReplay(replay),
                         claimed);
    }
};

} // namespace hop::test
