#include "app/replay.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hop {

namespace {

constexpr const char* kMagic = "hoplark-replay";
constexpr std::size_t kLargestFile = 64 * 1024 * 1024; // far past any real game's

const char* phaseName(TouchPhase phase) {
    switch (phase) {
    case TouchPhase::Began:
        return "began";
    case TouchPhase::Moved:
        return "moved";
    case TouchPhase::Stationary:
        return "stationary";
    case TouchPhase::Ended:
        return "ended";
    }
    return "?";
}

const char* signInName(SignIn signIn) {
    switch (signIn) {
    case SignIn::Succeeds:
        return "succeeds";
    case SignIn::Fails:
        return "fails";
    case SignIn::Pending:
        return "pending";
    }
    return "?";
}

// The shortest text that reads back as the same float.
std::string floatText(float value) {
    char buffer[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(buffer, nullptr) == value) break;
    }
    return buffer;
}

std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class Reader {
public:
    Reader(const std::string& fileName, int line) : fileName_(fileName), line_(line) {}
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument(fileName_ + ": line " + std::to_string(line_) + ": " + what);
    }
    std::int64_t integer(const std::string& text, std::int64_t low, std::int64_t high) const {
        errno = 0;
        char* end = nullptr;
        long long value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end || errno == ERANGE || value < low || value > high)
            fail("expected a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", got \"" + text + "\"");
        return value;
    }
    float seconds(const std::string& text) const {
        char* end = nullptr;
        float value = std::strtof(text.c_str(), &end);
        // The engine clamps every frame to 0..0.1 s, so nothing else can have been recorded.
        if (text.empty() || *end || !(value >= 0.0f && value <= 0.1f))
            fail("expected a time step from 0 to 0.1 s, got \"" + text + "\"");
        return value;
    }
    nlohmann::json json(const std::string& text) const {
        try {
            return nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception&) {
            fail("not valid JSON: " + text.substr(0, 60));
        }
    }
    std::string string(const std::string& text) const {
        nlohmann::json j = json(text);
        if (!j.is_string()) fail("expected a quoted string");
        return j.get<std::string>();
    }

private:
    const std::string& fileName_;
    int line_;
};

// The text's lines; the last must end with a newline.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

void parseBody(const std::vector<std::string>& all, const std::string& fileName, Replay& r) {
    bool sawSeed = false, sawSettings = false, sawFrames = false, sawEnd = false;
    std::int64_t frames = 0, nextStepFrame = 1;
    for (std::size_t i = 1; i + 1 < all.size(); ++i) {
        Reader at(fileName, static_cast<int>(i + 1));
        const std::string& line = all[i];
        std::size_t space = line.find(' ');
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word.empty()) at.fail("empty line");
        if (std::isdigit(static_cast<unsigned char>(word[0]))) {
            if (!sawFrames) at.fail("an event before the frame count");
            std::int64_t frame = at.integer(word, 1, frames);
            std::size_t verbEnd = rest.find(' ');
            std::string verb = rest.substr(0, verbEnd);
            std::string argument = verbEnd == std::string::npos ? "" : rest.substr(verbEnd + 1);
            if (verb == "steps") {
                if (frame != nextStepFrame)
                    at.fail("time steps must follow on from frame " +
                            std::to_string(nextStepFrame));
                std::istringstream values(argument);
                std::string value;
                while (values >> value) {
                    std::size_t times = value.find('x');
                    std::int64_t count = 1;
                    if (times != std::string::npos) {
                        count = at.integer(value.substr(0, times), 2, frames);
                        value = value.substr(times + 1);
                    }
                    float seconds = at.seconds(value);
                    if (static_cast<std::int64_t>(r.steps.size()) + count > frames)
                        at.fail("more time steps than frames");
                    r.steps.insert(r.steps.end(), static_cast<std::size_t>(count), seconds);
                }
                if (static_cast<std::int64_t>(r.steps.size()) < frame) at.fail("no time step");
                nextStepFrame = static_cast<std::int64_t>(r.steps.size()) + 1;
            } else if (verb == "touches") {
                std::istringstream phases(argument);
                std::string phase;
                std::vector<TouchPhase>& touches = r.input[frame].touches;
                while (phases >> phase) {
                    if (phase == "began")
                        touches.push_back(TouchPhase::Began);
                    else if (phase == "moved")
                        touches.push_back(TouchPhase::Moved);
                    else if (phase == "stationary")
                        touches.push_back(TouchPhase::Stationary);
                    else if (phase == "ended")
                        touches.push_back(TouchPhase::Ended);
                    else
                        at.fail("unknown touch phase \"" + phase + "\"");
                }
                if (touches.empty()) at.fail("touches needs at least one phase");
            } else if (verb == "key") {
                r.input[frame].keys.push_back(at.string(argument));
            } else if (verb == "press") {
                r.input[frame].presses.push_back(at.string(argument));
            } else {
                at.fail("unknown event \"" + verb + "\"");
            }
            continue;
        }
        if (sawEnd) at.fail("nothing but the check may follow the end");
        if (word == "seed") {
            auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), r.seed);
            if (rest.empty() || error != std::errc() || end != rest.data() + rest.size())
                at.fail("expected the seed, a whole number from 0 to 2^64 - 1, got \"" + rest +
                        "\"");
            sawSeed = true;
        } else if (word == "scene") {
            r.scene = at.string(rest);
        } else if (word == "player") {
            if (rest != "autoplay" && rest != "person") at.fail("player is autoplay or person");
            r.autoplay = rest == "autoplay";
        } else if (word == "sign-in") {
            if (rest == "succeeds")
                r.signIn = SignIn::Succeeds;
            else if (rest == "fails")
                r.signIn = SignIn::Fails;
            else if (rest == "pending")
                r.signIn = SignIn::Pending;
            else
                at.fail("sign-in is succeeds, fails or pending");
        } else if (word == "date") {
            if (middayOf(rest) == -1) at.fail("expected a date YYYY-MM-DD, got \"" + rest + "\"");
            r.date = rest;
        } else if (word == "settings") {
            if (!at.json(rest).is_object()) at.fail("the settings must be a JSON object");
            r.settings = rest;
            sawSettings = true;
        } else if (word == "file") {
            nlohmann::json j = at.json(rest);
            if (!j.is_array() || j.size() != 2 || !j[0].is_string() || !j[1].is_string())
                at.fail("expected [\"NAME\", \"CONTENT\"]");
            std::string name = j[0].get<std::string>();
            if (name != "preferences.json" && name != "leaderboard.json")
                at.fail("unknown stored file \"" + name + "\"");
            r.files[name] = j[1].get<std::string>();
        } else if (word == "frames") {
            frames = at.integer(rest, 1, INT64_MAX / 2);
            sawFrames = true;
        } else if (word == "end") {
            if (rest.size() != 16 ||
                rest.find_first_not_of("0123456789abcdef") != std::string::npos)
                at.fail("expected the final state's digest, 16 hexadecimal digits");
            r.finalDigest = rest;
            sawEnd = true;
        } else {
            at.fail("unknown line \"" + word + "\"");
        }
    }
    Reader last(fileName, static_cast<int>(all.size()));
    if (!sawSeed || !sawSettings || !sawFrames || !sawEnd)
        last.fail(std::string("missing the ") + (!sawSeed       ? "seed"
                                                 : !sawSettings ? "settings"
                                                 : !sawFrames   ? "frame count"
                                                                : "end"));
    if (r.frames() != frames)
        last.fail("time steps for " + std::to_string(r.frames()) + " of " + std::to_string(frames) +
                  " frames");
}

} // namespace

std::string textDigest(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return buffer;
}

std::string localDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

std::time_t middayOf(const std::string& date) {
    int year = 0, month = 0, day = 0;
    char tail = 0;
    if (date.size() != 10 ||
        std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3)
        return -1;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return -1;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    if (when == -1 || localDate(when) != date) return -1; // 31 February, say
    return when;
}

std::string formatReplay(const Replay& r) {
    std::ostringstream out;
    out << kMagic << ' ' << kReplayFormatVersion << '\n';
    out << "seed " << r.seed << '\n';
    if (!r.scene.empty()) out << "scene " << quoted(r.scene) << '\n';
    if (r.autoplay) out << "player autoplay\n"; // a person's replay, as before, says nothing
    out << "sign-in " << signInName(r.signIn) << '\n';
    if (!r.date.empty()) out << "date " << r.date << '\n';
    out << "settings " << r.settings << '\n';
    for (const auto& [name, content] : r.files)
        out << "file "
            << nlohmann::json::array({name, content})
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            << '\n';
    out << "frames " << r.frames() << '\n';
    // Events go in among the steps lines, in frame order, so the file reads as the game went.
    auto inputs = r.input.begin();
    auto writeInputs = [&](std::int64_t upTo) {
        for (; inputs != r.input.end() && inputs->first <= upTo; ++inputs) {
            const auto& [frame, f] = *inputs;
            if (!f.touches.empty()) {
                out << frame << " touches";
                for (TouchPhase p : f.touches) out << ' ' << phaseName(p);
                out << '\n';
            }
            for (const std::string& k : f.keys) out << frame << " key " << quoted(k) << '\n';
            for (const std::string& p : f.presses) out << frame << " press " << quoted(p) << '\n';
        }
    };
    // Each steps line gives the steps of the frames from its own on, a value a frame or
    // COUNTxSECONDS for a run of equal ones: a headless game needs a run a scene, a window
    // (a measured step every frame) a value a frame.
    constexpr int kValuesPerLine = 12;
    std::size_t i = 0;
    while (i < r.steps.size()) {
        writeInputs(static_cast<std::int64_t>(i));
        out << i + 1 << " steps";
        for (int values = 0; values < kValuesPerLine && i < r.steps.size(); ++values) {
            std::size_t runEnd = i + 1;
            while (runEnd < r.steps.size() && r.steps[runEnd] == r.steps[i]) ++runEnd;
            out << ' ';
            if (runEnd - i > 1) out << runEnd - i << 'x';
            out << floatText(r.steps[i]);
            i = runEnd;
        }
        out << '\n';
    }
    writeInputs(r.frames());
    out << "end " << r.finalDigest << '\n';
    std::string text = out.str();
    return text + "check " + textDigest(text) + '\n';
}

Replay parseReplay(const std::string& text, const std::string& fileName) {
    std::vector<std::string> all = lines(text);
    Reader first(fileName, 1);
    std::string magic = std::string(kMagic) + ' ';
    if (all.empty() || all[0].compare(0, magic.size(), magic) != 0)
        first.fail("not a replay (it does not start with \"" + magic + "VERSION\")");
    std::string version = all[0].substr(magic.size());
    if (version != std::to_string(kReplayFormatVersion))
        first.fail("a replay of format version " + version.substr(0, 20) +
                   "; this build plays version " + std::to_string(kReplayFormatVersion));
    const std::string& last = all.back();
    if (text.back() != '\n' || last.compare(0, 6, "check ") != 0)
        Reader(fileName, static_cast<int>(all.size()))
            .fail("damaged: the file ends before its check line (cut short?)");
    std::string body = text.substr(0, text.size() - last.size() - 1);
    if (last.substr(6) != textDigest(body))
        Reader(fileName, static_cast<int>(all.size()))
            .fail("damaged: the check digest does not match the content");
    Replay r;
    parseBody(all, fileName, r);
    return r;
}

Replay readReplay(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument(path + ": cannot open the replay");
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kLargestFile)
            throw std::invalid_argument(path + ": too large for a replay");
    }
    if (in.bad()) throw std::invalid_argument(path + ": cannot read the replay");
    return parseReplay(text, path);
}

void writeReplay(const std::string& path, const Replay& replay) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << formatReplay(replay);
    out.flush();
    if (!out) throw std::runtime_error(path + ": cannot write the replay");
}

void ReplayRecorder::frameStep(std::int64_t frame, float seconds) {
    replay_.steps.resize(static_cast<std::size_t>(frame), 0.0f);
    replay_.steps[static_cast<std::size_t>(frame - 1)] = seconds;
}

void ReplayRecorder::touchesRead(std::int64_t frame, const std::vector<Touch>& touches) {
    std::vector<TouchPhase>& phases = replay_.input[frame].touches;
    phases.clear();
    for (const Touch& t : touches) phases.push_back(t.phase);
}

void ReplayRecorder::keyDownRead(std::int64_t frame, std::string_view name) {
    std::vector<std::string>& keys = replay_.input[frame].keys;
    if (std::find(keys.begin(), keys.end(), name) == keys.end()) keys.emplace_back(name);
}

void ReplayRecorder::buttonPressed(std::int64_t frame, const std::string& objectName) {
    replay_.input[frame].presses.push_back(objectName);
}

const ReplayFrame* ReplayInput::current() const {
    auto it = replay_.input.find(engine_.frame());
    return it == replay_.input.end() ? nullptr : &it->second;
}

const std::vector<Touch>& ReplayInput::touches() const {
    if (touchesFrame_ != engine_.frame()) {
        touchesFrame_ = engine_.frame();
        touches_.clear();
        if (const ReplayFrame* f = current())
            for (TouchPhase phase : f->touches)
                touches_.push_back({static_cast<int>(touches_.size()), phase, {0, 0}});
    }
    return touches_;
}

bool ReplayInput::keyDown(std::string_view name) const {
    const ReplayFrame* f = current();
    return f && std::find(f->keys.begin(), f->keys.end(), name) != f->keys.end();
}

std::vector<std::string> ReplayInput::beforeFrame(Engine& engine, std::int64_t frame) {
    std::vector<std::string> faults;
    auto it = replay_.input.find(frame);
    if (it == replay_.input.end()) return faults;
    for (const std::string& name : it->second.presses)
        if (!engine.pressButton(name))
            faults.push_back("frame " + std::to_string(frame) + ": no pressable button \"" + name +
                             "\"");
    return faults;
}

float ReplayInput::stepSeconds(std::int64_t frame) const {
    return replay_.steps.at(static_cast<std::size_t>(frame - 1));
}

} // namespace hop
