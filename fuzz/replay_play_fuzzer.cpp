// The board's verifier on runs whose frame count, time steps and input are fuzzed: a header
// the game wrote, then what the input makes of the rest. Whatever a run claims, checking and
// playing it stays within the harness's memory limit (tools/fuzz.sh) and the verifier's
// frame cap; a claimed frame count once cost 4 bytes a frame before any check.

#include "app/deployment.h"
#include "app/replay.h"
#include "app/run_replay.h"
#include "server/verify.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A few thousand frames at most: the fuzzer plays each run it reads.
constexpr std::int64_t kMostFramesPlayed = 3000;

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }
    std::uint64_t wide() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | next();
        return v;
    }
};

const hop::VerifyContext& context() {
    static const hop::VerifyContext c = [] {
        hop::VerifyContext v;
        v.contentDir = HOPLARK_SOURCE_DIR;
        v.deployment = hop::loadDeploymentSettings(v.contentDir + "/settings/deployment.json");
        v.limits.maxFrames = kMostFramesPlayed;
        return v;
    }();
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    hop::Replay r;
    r.seed = 1 + in.next();
    r.scene = context().deployment.gameScene;
    r.settings = hop::settingsText(context().deployment);
    r.date = "2026-12-25";
    // Steps as runs: mostly the game's own, some of every other length a forger might try.
    const float lengths[] = {1.0f / 300, 1.0f / 300, 1.0f / 60, 1.0f / 600, 0, 0.1f, 1.0f / 299};
    const char* buttons[] = {"UI_Ply", "UI_Rank", "UI_Music", "UI_Rate", "UI_Exit", "NoSuch"};
    const std::uint64_t claimed = in.wide();
    while (in.more()) {
        const std::uint8_t kind = in.next();
        const std::int64_t count = 1 + (in.next() << 8 | in.next());
        const std::uint8_t pick = in.next();
        const std::int64_t frame = 1 + count % (r.steps.frames() + 1);
        switch (kind % 4) {
        case 0:
            r.steps.append(lengths[pick % std::size(lengths)], count);
            break;
        case 1:
            r.input[frame].touches.assign(pick % 24, hop::TouchPhase::Began);
            break;
        case 2:
            r.input[frame].keys.push_back("q");
            break;
        default:
            r.input[frame].presses.push_back(buttons[pick % std::size(buttons)]);
        }
    }
    if (r.steps.frames() == 0) r.steps.append(1.0f / 300, 1);
    r.finalDigest = hop::runEndDigest(0);
    std::string text = hop::formatReplay(r);
    // The claim in place of the true count, and the check made good again, so the reader
    // judges the claim itself rather than a damaged file.
    const std::size_t line = text.find("\nframes ");
    const std::size_t end = text.find('\n', line + 1);
    if (line != std::string::npos && end != std::string::npos && (claimed & 1))
        text.replace(line + 8, end - line - 8, std::to_string(claimed >> 1));
    const std::size_t check = text.rfind("check ");
    if (check != std::string::npos) {
        text.resize(check);
        text += "check " + hop::textDigest(text) + "\n";
    }
    hop::VerifyResult result = hop::verifyRun(context(), text, 0);
    if (result.verdict == hop::Verdict::Accepted && result.frames > kMostFramesPlayed) std::abort();
    return 0;
}
