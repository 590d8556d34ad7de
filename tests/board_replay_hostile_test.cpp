// Runs no honest game records, sent as a hostile client would: each is refused for what it
// is, a small request that claims much costs the board little, and a seed the board has
// played a run on is spent whatever the verdict.

#include "app/deployment.h"
#include "app/run_replay.h"
#include "board/board_process.h"
#include "board/run_fixture.h"
#include "server/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

namespace hop {
namespace {

using Json = nlohmann::json;

using Hostile = test::RunFixture;

std::string errorOf(const httplib::Result& res) {
    return res ? Json::parse(res->body, nullptr, false).value("error", "") : "no answer";
}

// The steps of a run with frame `frame` changed by `step`.
FrameSteps stepsWith(const Replay& r, const std::function<float(std::int64_t, float)>& step) {
    FrameSteps out;
    for (std::int64_t frame = 1; frame <= r.frames(); ++frame)
        out.push_back(step(frame, r.steps.at(frame)));
    return out;
}

TEST(BoardHostile, ReplaysNoHonestGameRecordsAreRefusedForWhatTheyAre) {
    Hostile f;
    long long score = 0;
    const Replay run = f.play(41, score);
    ASSERT_EQ(f.verify(run, score).verdict, Verdict::Accepted);
    ASSERT_GT(run.frames(), 600);
    const std::int64_t mid = run.frames() / 2;
    struct Case {
        const char* name;
        std::function<void(Replay&)> edit;
        Verdict verdict;
        const char* message;
    };
    const Case cases[] = {
        {"29 frames of 0 s and one of 0.1 s: the right time on average",
         [](Replay& r) {
             r.steps = stepsWith(r, [](std::int64_t i, float) { return i % 30 ? 0.0f : 0.1f; });
         },
         Verdict::SlowedDown, "frame 1 lasts 0.000000 s"},
        {"one frame of 1/299 s",
         [mid](Replay& r) {
             r.steps =
                 stepsWith(r, [mid](std::int64_t i, float s) { return i == mid ? 1.0f / 299 : s; });
         },
         Verdict::SlowedDown, "lasts 0.003344 s; the game steps by 0.003333 s"},
        {"every frame 0.1 s: faster than the game plays",
         [](Replay& r) { r.steps = stepsWith(r, [](std::int64_t, float) { return 0.1f; }); },
         Verdict::SlowedDown, "frame 1 lasts 0.100000 s"},
        {"600,000 touches in one frame",
         [mid](Replay& r) { r.input[mid].touches.assign(600'000, TouchPhase::Began); },
         Verdict::Damaged, "touches in one frame: no screen reports that many"},
        {"the title panel's Play pressed mid-run, out of view",
         [mid](Replay& r) { r.input[mid].presses.push_back("UI_Ply"); }, Verdict::Damaged,
         "no tap on the screen reaches the button \"UI_Ply\""},
        {"a press of a button the game has not got",
         [mid](Replay& r) { r.input[mid].presses.push_back("UI_NoSuchButton"); }, Verdict::Damaged,
         "no pressable button \"UI_NoSuchButton\""},
        {"the recorded end changed", [](Replay& r) { r.finalDigest = textDigest("other"); },
         Verdict::StateMismatch, "in state"},
        {"frames played on past the game over", [](Replay& r) { r.steps.append(1.0f / 300, 300); },
         Verdict::StateMismatch, "ended at frame"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Replay forged = run;
        k.edit(forged);
        VerifyResult r = f.verify(forged, score);
        EXPECT_EQ(verdictName(r.verdict), std::string(verdictName(k.verdict))) << r.message;
        EXPECT_NE(r.message.find(k.message), std::string::npos) << r.message;
    }
}

// The most memory a process has held, in kB.
long peakKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TEST(BoardHostile, NoRequestOfAMegabyteGrowsTheBoardsMemoryPast64MB) {
    test::BoardProcess board({"--workers", "1"});
    ASSERT_TRUE(board.started());
    Hostile f;
    auto c = board.client();
    test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 3u);
    auto replayOf = [](std::uint64_t seed, const std::string& settings, std::int64_t frames) {
        std::string body = "hoplark-replay 1\nseed " + std::to_string(seed) +
                           "\nscene \"game\"\nsettings " + settings + "\nframes " +
                           std::to_string(frames) + "\n1 steps " +
                           (frames > 1 ? std::to_string(frames) + "x" : "") +
                           "0.0033333334\nend 0123456789abcdef\n";
        return body + "check " + textDigest(body) + "\n";
    };
    // A run the verifier plays for a frame: it starts the verifier, and sets the idle figures.
    auto warm = f.submit(*c, who, f.body(replayOf(seeds[0], "{}", 1), 0));
    ASSERT_TRUE(warm);
    ASSERT_EQ(errorOf(warm), "no-game-over") << warm->body;
    std::vector<int> verifiers = board.verifiers();
    ASSERT_EQ(verifiers.size(), 1u);
    const long boardIdle = peakKb(board.pid()), verifierIdle = peakKb(verifiers[0]);
    ASSERT_GT(boardIdle, 0);

    constexpr int kDeep = 400'000;
    const std::string nested = std::string(kDeep, '[') + std::string(kDeep, ']');
    struct Case {
        const char* name;
        std::string body;
        int status;
        const char* message;
    };
    const Case cases[] = {
        // 4 GB of time steps, once.
        {"a 160-byte replay claiming a billion frames",
         f.body(replayOf(seeds[1], "{}", 1'000'000'000), 1).dump(), 413,
         "1000000000 frames; at most 360000"},
        {"the settings nested 400,000 deep",
         f.body(replayOf(seeds[2], "{\"a\": " + nested + "}", 1), 1).dump(), 400,
         "settings of 800007 bytes; at most 4096"},
        {"the body nested 400,000 deep", nested, 400, "expected {"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_LT(k.body.size(), 1u << 20);
        auto res = f.submitText(*c, who, k.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, k.status) << res->body;
        EXPECT_NE(res->body.find(k.message), std::string::npos) << res->body;
    }
    constexpr long kBoundKb = 64 * 1024;
    EXPECT_LT(peakKb(board.pid()) - boardIdle, kBoundKb) << "the board's own process";
    ASSERT_EQ(board.verifiers(), verifiers) << "the verifier refused them without dying";
    EXPECT_LT(peakKb(verifiers[0]) - verifierIdle, kBoundKb) << "the verifier";
}

TEST(BoardHostile, ARefusedRunSpendsItsSeedAndCopiesSentAtOnceLearnOneVerdict) {
    test::BoardProcess board({"--workers", "2"});
    ASSERT_TRUE(board.started());
    Hostile f;
    auto c = board.client();
    test::SignedIn who = test::signIn(*c);
    std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 3u);

    // A probe: the claimed score one too many. The answer names the true score, so the seed
    // must be gone with it.
    long long score = 0;
    const Replay run = f.play(seeds[0], score);
    auto probe = f.submit(*c, who, f.body(formatReplay(run), score + 1));
    ASSERT_TRUE(probe);
    EXPECT_EQ(errorOf(probe), "score-mismatch") << probe->body;
    auto honest = f.submit(*c, who, f.body(formatReplay(run), score));
    ASSERT_TRUE(honest);
    EXPECT_EQ(honest->status, 409) << honest->body;
    EXPECT_EQ(errorOf(honest), "seed-used");
    std::vector<std::uint64_t> inHand = test::takeSeeds(*c, who);
    EXPECT_EQ(std::find(inHand.begin(), inHand.end(), seeds[0]), inHand.end());

    // Four copies of a probe at once: one is played, the rest find the seed taken.
    // Played before the claim is made of its score: in one expression the order of the two
    // is the compiler's, and a claim of 0 + 1 on a run that scored 1 is honest.
    long long other = 0;
    const Replay copied = f.play(seeds[1], other);
    const Json copy = f.body(formatReplay(copied), other + 1);
    std::vector<std::string> answers(4);
    std::vector<std::thread> threads;
    for (std::string& answer : answers)
        threads.emplace_back([&] {
            auto client = board.client();
            answer = errorOf(f.submit(*client, who, copy));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "score-mismatch"), 1);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "seed-used"), 3);

    // A matching score with another final state is refused with its own code, and logged.
    long long third = 0;
    Replay changed = f.play(seeds[2], third);
    changed.finalDigest = textDigest("another build");
    auto mismatch = f.submit(*c, who, f.body(formatReplay(changed), third));
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->status, 422);
    EXPECT_EQ(errorOf(mismatch), "state-mismatch") << mismatch->body;
    std::vector<std::string> logged = board.logLines("state mismatch: player " + who.player);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("seed " + std::to_string(seeds[2])), std::string::npos) << logged[0];
    auto top = c->Get(("/v1/boards/" + f.board + "/top").c_str());
    ASSERT_TRUE(top && top->status == 200);
    EXPECT_TRUE(Json::parse(top->body)["scores"].empty()) << "nothing stored";
}

} // namespace
} // namespace hop
