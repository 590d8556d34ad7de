// The run manager on the real game scene, headless: the start layout, rows, score and levels,
// the end of a run with its ad counter, the bonus gauge, the bonus climb and a new run.

#include "app/autoplay.h"
#include "frontend/Leaderboard_Google.h"
#include "frontend/Menu_TxtManager.h"
#include "player/cmFllw.h"
#include "rows/ObjRowCtrller.h"
#include "run/AppManager.h"
#include "support/headless_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

using hop::Object;
using hop::Vec3;
using hop::test::HeadlessGame;

namespace {

constexpr float kNear = 1e-4f;
// Turns seconds into frames for the whole file. A test that calls setFrameRate with another rate
// must count frames itself, as seconds() would no longer match.
constexpr int kFramesPerSecond = 300;

// One headless game per test, loaded with the "game" scene. Much of the run's state sits in static
// members of AppManager, so tests raise signals by writing those flags and then step a frame to
// have them acted on.
struct GameRun {
    explicit GameRun(std::uint64_t seed = 1) : game("game", seed) {}

    // Looked up again on each call, since reloading the scene replaces the object. Don't keep the
    // reference across a reload.
    AppManager& app() { return *game.behaviour<AppManager>("GO_AppManager"); }
    Object player() { return game.findTag("Player"); }
    // The placeholder lets a missing text component fail a comparison with a readable message
    // instead of dereferencing null.
    std::string text(const std::string& name) {
        hop::Text* t = game.find(name).text();
        return t ? t->text : "<no text>";
    }
    float gauge() { return game.find("GO_Gauge").slider()->value(); }
    // Adding a half rounds to the nearest frame; plain truncation could lose one when the product
    // falls just short of a whole number. 0.7 s gives 210 frames.
    void seconds(float s) { game.frames(static_cast<int>(s * kFramesPerSecond + 0.5f)); }

    std::vector<Object> named(const std::string& name) {
        std::vector<Object> found;
        game.world().forEachInHierarchy([&](Object o, const hop::ObjectData& d) {
            if (d.name == name) found.push_back(o);
        });
        return found;
    }
    // Searches the hierarchy, not the manager's list, so it also counts rows that have left the
    // list but are still alive.
    std::vector<Object> rows() {
        std::vector<Object> found;
        game.world().forEachInHierarchy([&](Object o, const hop::ObjectData&) {
            if (o.behaviour<ObjRowCtrller>()) found.push_back(o);
        });
        return found;
    }

    // Stops the platforms of the next row and puts one under the player, or none.
    void holdNextRow(bool platformUnderPlayer) {
        // The player hops at x = 0. The first set puts one platform at 0.2 and the others at least
        // 1.6 away; the second leaves a gap from -1.25 to 1.25. With four entries each, they serve
        // rows of at most four platforms.
        const float withPlatform[] = {0.2f, -2.2f, 1.6f, 2.4f};
        const float without[] = {-2.2f, -1.25f, 1.25f, 2.3f};
        const float* xs = platformUnderPlayer ? withPlatform : without;
        auto& platforms = app().rws.front().behaviour<ObjRowCtrller>()->objs;
        for (std::size_t i = 0; i < platforms.size(); ++i) {
            Object p = platforms[i];
            // The velocity is cleared as well as the position set, or the platform would glide
            // away from its place before the player arrives.
            p.body()->setVelocity({0, 0});
            p.setPosition({xs[i], p.position().y, 0});
        }
    }

    HeadlessGame game;
};

// Checks all six flags, so a level that is raised while the previous one is still up counts as a
// failure.
bool levelIs(int level) {
    const bool flags[] = {AppManager::isLvl0, AppManager::isLvl1, AppManager::isLvl2,
                          AppManager::isLvl3, AppManager::isLvl4, AppManager::isLvl5};
    for (int i = 0; i < 6; ++i)
        if (flags[i] != (i == level)) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Run start

TEST(RunStart, LaysOutLanesPlayerPlatformAndTenAlternatingRows) {
    GameRun run;
    run.game.frame();
    AppManager& app = run.app();

    const float lanes[] = {-2.2f, -0.7f, 0.8f, 2.3f};
    for (int i = 0; i < 4; ++i) {
        Vec3 at = run.game.find("GO_SpnPosit" + std::to_string(i)).position();
        EXPECT_NEAR(at.x, lanes[i], kNear) << "lane " << i;
        EXPECT_EQ(at.y, 0);
    }
    // The start height is read from the scene rather than written here, so moving the spawn point
    // does not break the test.
    float start = run.game.find("GO_SpnPosit").position().y;
    EXPECT_EQ(run.player().position(), (Vec3{0, start + 0.95f, 0}));
    EXPECT_EQ(run.game.find("GO_StatPlatf").position(), (Vec3{0, start, 0}));

    ASSERT_EQ(app.rws.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        Object row = app.rws[static_cast<std::size_t>(k)];
        // Rows stand one unit apart, the first one unit above the player: k = 0 is at +1 and k = 9
        // at +10.
        EXPECT_NEAR(row.position().y, run.player().position().y + (k + 1), kNear) << "row " << k;
        EXPECT_EQ(row.behaviour<ObjRowCtrller>()->lft, k % 2 == 0) << "row " << k;
    }
    EXPECT_EQ(run.rows().size(), 10u);
    // After ten alternating rows the side flag is back where it began, so the eleventh row is a
    // left one again.
    EXPECT_TRUE(AppManager::Gen_Lft);
    EXPECT_TRUE(levelIs(0));
    EXPECT_FALSE(AppManager::bnsIsActv);
    EXPECT_EQ(run.gauge(), 0);
}

TEST(RunStart, SetsServicesMusicAndTexts) {
    GameRun run;
    run.game.frame();
    EXPECT_EQ(run.game.calls("ads").front(), "initialize 1234567");
    EXPECT_EQ(run.game.engine().services().clock->targetFrameRate(), 300);
    EXPECT_FLOAT_EQ(run.game.findTag("GameMusic").audio()->pitch, 1.1f);
    EXPECT_EQ(run.text("Txt_curScre"), "0m");
    EXPECT_EQ(run.text("Txt_bstScre"), "0m");
    run.game.frames(15); // the first refresh pulses the score text
    // At 300 frames a second, 15 frames are 0.05 s, which falls inside the pulse. 0.42 is the
    // width the text has at rest.
    EXPECT_GT(run.game.find("Txt_curScre").localScale().x, 0.42f);
}

TEST(RunStart, ShowsTheStoredBestScore) {
    GameRun run;
    // Stored before the first frame, so the value is already there when the opening refresh reads
    // it.
    run.game.prefs().setInt("TpScre", 27);
    run.game.frame();
    EXPECT_EQ(run.text("Txt_bstScre"), "27m");
    EXPECT_EQ(run.game.prefs().getInt("TpScre"), 27); // a score of 0 does not touch it
}

// ---------------------------------------------------------------------------------------------
// Rows and background

TEST(Rows, EachSignalAddsOneRowOnTopAndShiftsTheList) {
    GameRun run;
    run.game.frame();
    // Kept before any signal, because the first added row already pushes this one out of the list.
    Object firstListed = run.app().rws.front();
    for (int n = 1; n <= 3; ++n) {
        AppManager::addRw = true;
        AppManager::addRw = true; // raised twice, acted on once
        run.game.frame();
        AppManager& app = run.app();
        ASSERT_EQ(app.rws.size(), 10u);
        EXPECT_EQ(run.rows().size(), 10u + static_cast<std::size_t>(n));
        // The list is a window of ten that moves up by one per signal: after n = 1 it runs from 2
        // to 11, after n = 3 from 4 to 13.
        EXPECT_NEAR(app.rws.back().position().y, 10.0f + n, kNear);
        EXPECT_NEAR(app.rws.front().position().y, 1.0f + n, kNear);
        // Counts rows from one: the eleventh and thirteenth are left rows, the twelfth is not.
        EXPECT_EQ(app.rws.back().behaviour<ObjRowCtrller>()->lft, (10 + n) % 2 == 1);
    }
    EXPECT_TRUE(firstListed.alive()); // dropped from the list, not destroyed
}

TEST(Rows, AHopAddsOneRow) {
    GameRun run;
    run.game.frames(10);
    run.game.tap();
    // Two frames are far too few for a landing, so the row must come from the hop itself.
    run.game.frames(2);
    EXPECT_EQ(run.rows().size(), 11u);
    EXPECT_NEAR(run.app().rws.back().position().y, 11, kNear);
}

TEST(Rows, ListedRowsBelowMinusFiveAreDiscardedWhenARowIsAdded) {
    GameRun run;
    // Moved before the first frame, which builds the layout from this point. The player stands
    // 0.95 above it at -11.05, and row k stands at -10.05 + k.
    run.game.find("GO_SpnPosit").setPosition({0, -12, 0}); // player at -11.05
    run.game.frame();
    Object low = run.app().rws[4];  // at -6.05: too high for the row's own removal
    Object high = run.app().rws[6]; // at -4.05
    ASSERT_NEAR(low.position().y, -6.05f, kNear);
    // A frame without a signal shows that the discard belongs to adding a row and does not run on
    // its own.
    run.game.frame();
    ASSERT_TRUE(low.alive());
    AppManager::addRw = true;
    run.game.frame();
    EXPECT_FALSE(low.alive());
    EXPECT_TRUE(high.alive());
}

TEST(Background, SectionsStackSevenScalesApartAndAlternateTheirTurn) {
    GameRun run;
    run.game.frames(3); // the player stands in the first section's volume: one section added
    float h = 1;        // the section template's own y scale
    std::vector<Object> sections = run.named("Prf_BG");
    ASSERT_EQ(sections.size(), 1u);
    // The player climbs a section at a time; each signal on the way adds the next one.
    for (int climbed = 1; climbed <= 2; ++climbed) {
        // Each step brings the player level with the newest section: at 7 the section at 14 is
        // added, at 14 the one at 21.
        run.player().setPosition({0, 7 * h * static_cast<float>(climbed), 0});
        AppManager::addBG = true;
        AppManager::addBG = true; // two signals in one frame: one section
        run.game.frame();
    }
    run.game.frames(2); // the turn is a zero-time tween
    sections = run.named("Prf_BG");
    ASSERT_EQ(sections.size(), 3u);
    std::vector<Object> effects = run.named("Prf_BG_FX");
    ASSERT_EQ(effects.size(), 3u);
    // The checks by index rely on the hierarchy walk returning sections and effects in the order
    // they were made.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        float y = 7 * h * static_cast<float>(i + 1);
        EXPECT_NEAR(sections[i].position().y, y, kNear) << i;
        EXPECT_NEAR(sections[i].localEulerAngles().z, i % 2 == 0 ? 0 : 180, kNear) << i;
        EXPECT_EQ(effects[i].position(), (Vec3{-1, y, 0})) << i;
    }
}

TEST(Background, NoSectionWhileTheNewestIsAWholeSectionAhead) {
    GameRun run;
    run.game.frames(3); // the section at 7 stands 7 above the player at 0
    // A gap of exactly 7 is not enough to add a section; it has to be smaller. Repeating the
    // signal makes no difference.
    for (int i = 0; i < 3; ++i) {
        AppManager::addBG = true;
        run.game.frame();
    }
    EXPECT_EQ(run.named("Prf_BG").size(), 1u);
    run.player().setPosition({0, 0.5f, 0}); // 6.5 below it: the next one is due
    AppManager::addBG = true;
    run.game.frame();
    EXPECT_EQ(run.named("Prf_BG").size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// The hop, landing and falling with the scene's physics values

TEST(Hop, FromRestLandsOnTheNextRowThenAMissFallsOntoTheHazard) {
    // A miss at the first hop falls past the start to the hazard under it; once the camera
    // follows, the hazard catches a miss before it is back at the row it left.
    const std::pair<int, float> cases[] = {{0, -1.0f}, {4, 4 - kNear}};
    // The first number is how many hops land before the miss, the second the height the falling
    // player must stay above until the hazard takes it.
    for (auto [landings, caughtAbove] : cases) {
        SCOPED_TRACE(landings);
        GameRun run;
        run.game.frames(10);
        for (int n = 1; n <= landings; ++n) {
            run.holdNextRow(true);
            run.game.tap();
            // Long enough for the hop to land and settle, so the score and the resting height can
            // be checked exactly.
            run.seconds(0.7f);
            ASSERT_EQ(AppManager::curScre, n);
            ASSERT_NEAR(run.player().position().y, static_cast<float>(n), kNear);
            EXPECT_EQ(run.text("Txt_curScre"), std::to_string(n) + "m");
        }
        // With the two cases used, the follow flag must be down before any landing and up after
        // the fourth.
        EXPECT_EQ(cmFllw::cnFll, landings >= 3);

        run.holdNextRow(false);
        run.game.tap();
        float lowest = run.player().position().y;
        ASSERT_TRUE(run.game.runUntil(
            [&] {
                // The player may already be gone when the predicate runs, so its position is read
                // only while the handle is valid. The lowest height then keeps its last value.
                if (run.player()) lowest = std::min(lowest, run.player().position().y);
                return !run.player().alive();
            },
            kFramesPerSecond));
        EXPECT_EQ(AppManager::curScre, landings);
        EXPECT_GT(lowest, caughtAbove);
        EXPECT_EQ(run.game.prefs().getInt("AdCntr"), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Score and levels

TEST(Score, LevelFollowsTheHighestThresholdReached) {
    // Each threshold is tried from both sides: 9 and 10, 24 and 25, 39 and 40, 74 and 75. The 500
    // shows that the last level has no upper end.
    const std::pair<int, int> cases[] = {{0, 0},  {9, 0},  {10, 1}, {12, 1}, {24, 1}, {25, 2},
                                         {39, 2}, {40, 3}, {55, 4}, {74, 4}, {75, 5}, {500, 5}};
    for (auto [score, level] : cases) {
        GameRun run;
        run.game.frame();
        AppManager::curScre = score;
        // Writing the score alone asks for nothing; this signal has the next frame work out the
        // level and refresh the text.
        AppManager::chkScre = true;
        run.game.frame();
        EXPECT_TRUE(levelIs(level)) << "score " << score;
        EXPECT_EQ(run.text("Txt_curScre"), std::to_string(score) + "m");
    }
}

TEST(Score, RowsSetUpAfterALevelChangeDrawTheLevelsSpeed) {
    struct Level {
        int score;
        float low, high;
    };
    const Level levels[] = {{0, 0.0025f, 0.0055f},  {10, 0.0035f, 0.0065f}, {25, 0.0045f, 0.0075f},
                            {40, 0.0045f, 0.0085f}, {55, 0.0055f, 0.0095f}, {75, 0.0075f, 0.013f}};
    for (const Level& level : levels) {
        // A different seed per level, so the levels do not all draw from the same random sequence.
        GameRun run(static_cast<std::uint64_t>(level.score) + 3);
        run.game.frame();
        AppManager::curScre = level.score;
        AppManager::chkScre = true;
        // The level has to change before any row is added, since the rows of the opening layout
        // belong to level 0.
        run.game.frame();
        std::vector<Object> added;
        for (int i = 0; i < 6; ++i) {
            AppManager::addRw = true;
            run.game.frame();
            added.push_back(run.app().rws.back());
        }
        // Gives the newest rows time to finish their own setup, which is where the speed is drawn.
        run.game.frames(6);
        for (Object row : added) {
            float sped = row.behaviour<ObjRowCtrller>()->sped;
            // The ranges are scaled by 0.8: at a score of 75 a speed must lie between 0.006 and
            // 0.0104. The 1e-7 allows for float rounding.
            EXPECT_GE(sped, 0.8f * level.low - 1e-7f) << "score " << level.score;
            EXPECT_LE(sped, 0.8f * level.high + 1e-7f) << "score " << level.score;
        }
    }
}

TEST(Score, BestIsStoredTheMomentItIsPassed) {
    GameRun run;
    run.game.prefs().setInt("TpScre", 20);
    run.game.frame();
    Object bestText = run.game.find("Txt_bstScre");
    // Taken before the score changes, as the reference for whether the text pulses.
    const Vec3 rest = bestText.localScale();

    AppManager::curScre = 20;
    AppManager::chkScre = true;
    // Ten frames rather than one, so a pulse started by mistake would have had time to show in the
    // scale.
    run.game.frames(10);
    EXPECT_EQ(run.game.prefs().getInt("TpScre"), 20);
    EXPECT_EQ(run.text("Txt_bstScre"), "20m");
    EXPECT_EQ(bestText.localScale(), rest); // an equal score does not pulse

    AppManager::curScre = 21;
    AppManager::chkScre = true;
    run.game.frame();
    // Checked after a single frame: the new best must be stored while the run is still going, not
    // when it ends.
    EXPECT_EQ(run.game.prefs().getInt("TpScre"), 21);
    EXPECT_EQ(run.text("Txt_bstScre"), "21m");
    run.game.frames(15);
    EXPECT_GT(bestText.localScale().x, rest.x);
    // Lets the pulse finish; the text must come back to its resting size and not stay enlarged.
    run.seconds(0.3f);
    EXPECT_NEAR(bestText.localScale().x, 0.42f, kNear);
    EXPECT_NEAR(bestText.localScale().y, 0.4f, kNear);
}

// ---------------------------------------------------------------------------------------------
// Game over

TEST(GameOver, RestoresTheSceneAndSignalsTheTitleAndLeaderboard) {
    GameRun run;
    const char* elements[] = {"UI_ScrnFad", "UI_tit",  "UI_Ply",  "UI_Rank",
                              "UI_Rate",    "UI_Exit", "UI_Music"};
    std::vector<Vec3> atLoad;
    // Recorded before the first frame, because the elements slide away once the run starts and
    // these are the places they must return to.
    for (const char* e : elements) atLoad.push_back(run.game.find(e).position());
    run.seconds(1);
    // Proves that the elements really left, or the return checked at the end would pass without
    // any movement.
    EXPECT_NEAR(run.game.find("UI_ScrnFad").position().y, atLoad[0].y + 15, kNear);
    EXPECT_NEAR(run.game.find("UI_tit").position().y, atLoad[1].y + 5, kNear);
    EXPECT_NEAR(run.game.find("UI_Ply").position().x, atLoad[2].x - 5, kNear);
    EXPECT_NEAR(run.game.find("UI_Rate").position().x, atLoad[4].x + 5, kNear);
    EXPECT_NEAR(run.game.find("UI_Music").position().x, atLoad[6].x + 5, kNear);

    AppManager::curScre = 7;
    // Raised by hand so that the check below can see the end of the run lower it.
    cmFllw::cnFll = true;
    AppManager::hsDied = true;
    run.game.frame();
    EXPECT_FALSE(AppManager::hsDied);
    EXPECT_FALSE(cmFllw::cnFll);
    EXPECT_FLOAT_EQ(run.game.find("GO_GameMusic").audio()->pitch, 1);
    EXPECT_EQ(run.game.prefs().getInt("AdCntr"), 1);
    // The end of the run raises signals for the title texts and the leaderboard; this second frame
    // gives both the chance to take them up.
    run.game.frame();
    EXPECT_FALSE(Menu_TxtManager::updatScre); // taken up by the title texts
    EXPECT_FALSE(Leaderboard_Google::postScore);
    EXPECT_EQ(run.text("Txt_MenuScre"), "7m");

    run.seconds(1);
    for (std::size_t i = 0; i < atLoad.size(); ++i) {
        Vec3 now = run.game.find(elements[i]).position();
        EXPECT_NEAR(now.x, atLoad[i].x, kNear) << elements[i];
        EXPECT_NEAR(now.y, atLoad[i].y, kNear) << elements[i];
    }
}

TEST(GameOver, AnAdComesOnceFourRunsHaveEndedAndOneIsReady) {
    struct Case {
        int stored; // -1: absent
        bool ready;
        int after;
        bool shown;
    };
    // The counter goes up first and is then compared. With 3 stored it becomes 4, so a ready ad
    // shows and the counter returns to 0. If none is ready it keeps counting, and 7 stored still
    // leads to an ad once one is available.
    const Case cases[] = {{-1, true, 1, false}, {2, true, 3, false},  {3, true, 0, true},
                          {3, false, 4, false}, {7, false, 8, false}, {7, true, 0, true}};
    for (const Case& c : cases) {
        GameRun run;
        // For -1 the key stays absent, which must count like a stored 0 and give 1 after the run.
        if (c.stored >= 0) run.game.prefs().setInt("AdCntr", c.stored);
        run.game.recorders().ads.ready = c.ready;
        run.game.frame();
        AppManager::hsDied = true;
        run.game.frame();
        std::vector<std::string> ads = run.game.calls("ads");
        bool shown = std::find(ads.begin(), ads.end(), "show") != ads.end();
        EXPECT_EQ(run.game.prefs().getInt("AdCntr"), c.after) << "stored " << c.stored;
        EXPECT_EQ(shown, c.shown) << "stored " << c.stored << " ready " << c.ready;
    }
}

TEST(GameOver, ARowSignalInTheSameFrameIsStillAdded) {
    GameRun run;
    run.game.frame();
    // Both signals are up before the same frame, so ending the run must not skip the row that was
    // already asked for.
    AppManager::addRw = true;
    AppManager::hsDied = true;
    run.game.frame();
    EXPECT_EQ(run.rows().size(), 11u);
    EXPECT_EQ(run.game.prefs().getInt("AdCntr"), 1);
}

// ---------------------------------------------------------------------------------------------
// Bonus gauge

TEST(Gauge, SevenQuickRaisesStartABonusSixDoNot) {
    // A raise adds 0.15 and each frame drains 0.000075. Six raises leave 0.9 - 0.00045 = 0.89955;
    // a seventh passes 1, which starts the bonus and empties the gauge.
    for (int raises : {6, 7}) {
        GameRun run;
        run.game.frame();
        for (int i = 0; i < raises; ++i) {
            AppManager::addSlid = true;
            run.game.frame();
        }
        bool bonus = raises == 7;
        EXPECT_EQ(AppManager::bnsIsActv, bonus) << raises;
        EXPECT_EQ(run.named("bnsSpinObj").size(), bonus ? 1u : 0u) << raises;
        EXPECT_EQ(run.named("Part_Stas").size(), bonus ? 1u : 0u) << raises;
        EXPECT_NEAR(run.gauge(), bonus ? 0 : 0.9f - raises * 0.000075f, 1e-5f) << raises;
    }
}

TEST(Gauge, DrainsPerFrameWhateverTheFrameRateAndStopsAtZero) {
    // The same drain per frame at 60 frames a second as at 300: it is not scaled by time.
    for (int fps : {300, 60}) {
        SCOPED_TRACE(fps);
        GameRun run;
        run.game.frame();
        run.game.setFrameRate(fps);
        AppManager::addSlid = true;
        run.game.frame();
        run.game.frames(999);
        // The frame of the raise drains too, so 1 + 999 frames take 0.075 and leave 0.075. The
        // next 1500 would take 0.1125, more than is left, which shows the stop at zero.
        EXPECT_NEAR(run.gauge(), 0.15f - 1000 * 0.000075f, 1e-5f);
        run.game.frames(1500);
        EXPECT_EQ(run.gauge(), 0);
    }
}

TEST(Gauge, ARaiseDuringABonusWaitsForItsEnd) {
    GameRun run;
    run.game.frame();
    // Set by hand, so no wheel or climb runs and the flag alone holds the raise back.
    AppManager::bnsIsActv = true;
    AppManager::addSlid = true;
    run.game.frames(5);
    EXPECT_TRUE(AppManager::addSlid);
    EXPECT_EQ(run.gauge(), 0);
    AppManager::bnsIsActv = false;
    run.game.frame();
    // The waiting raise is used up in the first frame after the bonus, and that frame's drain is
    // already taken off.
    EXPECT_FALSE(AppManager::addSlid);
    EXPECT_NEAR(run.gauge(), 0.15f - 0.000075f, 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// Bonus climb

TEST(Bonus, AWholeBonusClimbsTheSpunRowsWithPlatformsHeld) {
    for (std::uint64_t seed : {1u, 2u, 5u}) {
        SCOPED_TRACE(seed);
        GameRun run(seed);
        run.seconds(0.1f);
        Object topRow = run.app().rws.back();
        Object platform = topRow.behaviour<ObjRowCtrller>()->objs.front();
        const hop::Vec2 gliding = platform.body()->velocity();
        // Without a moving platform, the later checks that it is held and then released would
        // prove nothing.
        ASSERT_NE(gliding.x, 0);

        for (int i = 0; i < 7; ++i) {
            AppManager::addSlid = true;
            run.game.frame();
        }
        ASSERT_TRUE(AppManager::bnsIsActv);
        run.seconds(4.1f);
        // By now the spin has settled its reward. The count is drawn at random, so it is read here
        // and everything after is measured against it.
        const int count = AppManager::bnsMveCnt;
        EXPECT_TRUE(count == 10 || count == 15 || count == 20) << count;
        EXPECT_EQ(platform.body()->velocity().x, 0);

        // An effect lives for several frames and is met repeatedly, so the set keeps each one
        // once. The generation tells apart two effects that used the same slot one after the
        // other.
        std::set<std::pair<std::uint32_t, std::uint32_t>> hits;
        ASSERT_TRUE(run.game.runUntil(
            [&] {
                for (Object o : run.named("Part_BnsBricHit"))
                    hits.insert({o.index(), o.generation()});
                return !AppManager::bnsIsActv;
            },
            30 * kFramesPerSecond));
        AppManager& app = run.app();
        EXPECT_EQ(AppManager::curScre, count);
        EXPECT_EQ(app.mveCntr, 0);
        EXPECT_EQ(hits.size(), static_cast<std::size_t>(count));
        // Each step of the climb adds one row: with a count of 15 the top row stands at 25 and 25
        // rows are in the scene.
        EXPECT_NEAR(app.rws.back().position().y, 10.0f + count, kNear);
        EXPECT_EQ(run.rows().size(), 10u + static_cast<std::size_t>(count));
        Vec3 reached = app.targBric.position();
        EXPECT_NEAR(run.player().position().x, reached.x, kNear);
        // The climb leaves the player 0.1 above the chosen platform, not at its centre.
        EXPECT_NEAR(run.player().position().y, reached.y + 0.1f, kNear);
        EXPECT_NEAR(reached.y, static_cast<float>(count), kNear);

        // The release of the platforms, the score text and the stored best may follow the end of
        // the bonus by a frame or two.
        run.game.frames(2);
        EXPECT_EQ(platform.body()->velocity(), gliding);
        EXPECT_EQ(run.text("Txt_curScre"), std::to_string(count) + "m");
        EXPECT_EQ(run.game.prefs().getInt("TpScre"), count);
    }
}

TEST(Bonus, ASecondBonusCountsItsStepsFromZero) {
    GameRun run;
    run.game.frame();
    int climbed = 0;
    for (int bonus = 0; bonus < 2; ++bonus) {
        for (int i = 0; i < 7; ++i) {
            AppManager::addSlid = true;
            run.game.frame();
        }
        ASSERT_TRUE(AppManager::bnsIsActv);
        ASSERT_TRUE(
            run.game.runUntil([] { return !AppManager::bnsIsActv; }, 30 * kFramesPerSecond));
        // The reward can still be read after the bonus has ended. The sum matters because the
        // second climb must add to the score, not restart it.
        climbed += AppManager::bnsMveCnt;
        EXPECT_EQ(AppManager::curScre, climbed) << bonus;
        EXPECT_EQ(run.app().mveCntr, 0) << bonus;
    }
}

TEST(Bonus, WithNoRewardTheClimbEndsAtOnce) {
    GameRun run;
    run.game.frame();
    AppManager::bnsIsActv = true;
    AppManager::bnsMveCnt = 0;
    // The sequence runs its first step within this call, which is why the results are checked
    // without stepping a frame.
    run.app().startSequence("BnsJmp");
    EXPECT_FALSE(AppManager::bnsIsActv);
    EXPECT_TRUE(AppManager::addBG);
    EXPECT_EQ(AppManager::curScre, 0);
}

TEST(Bonus, StepTargetsThePlatformNearestTheCentreLine) {
    // The defaults describe an ordinary platform, so a case spells out only what differs.
    struct Brick {
        float x;
        bool tagged = true;
        bool active = true;
    };
    struct Case {
        const char* name;
        std::vector<Brick> bricks;
        int chosen; // -1: none
    };
    // The smallest distance from x = 0 wins. Ties go to a platform on the left; among equal ones
    // the first is kept on the right and the last on the left. The reach ends before 100 on the
    // right but includes -100.
    const Case cases[] = {
        {"centre wins", {{1}, {0}, {-1}, {0.5f}}, 1},
        {"left of a tie, left first", {{-1.5f}, {1.5f}}, 0},
        {"left of a tie, right first", {{1.5f}, {-1.5f}}, 1},
        {"equal on the right: first", {{2}, {2}}, 0},
        {"equal on the left: last", {{-2}, {-2}}, 1},
        {"100 is out of reach", {{100}}, -1},
        {"-100 is in reach", {{-100}}, 0},
        {"untagged ignored", {{0, false}, {1}}, 1},
        {"inactive ignored", {{0, true, false}, {1}}, 1},
    };
    for (const Case& c : cases) {
        GameRun run;
        run.game.frame();
        hop::World& world = run.game.world();
        // A hand-made row holds only the platforms of the case, so none from the generated layout
        // can be chosen.
        Object row = world.create("FakeRow");
        row.setPosition({0, 3, 0});
        std::vector<Object> bricks;
        for (const Brick& b : c.bricks) {
            Object o = world.create("Brick", row);
            if (b.tagged) world.data(o)->tag = "RvrObj_1pt";
            o.setPosition({b.x, 3, 0});
            o.setActive(b.active);
            bricks.push_back(o);
        }
        AppManager& app = run.app();
        // The climb takes its target from the front of the list. With the counter at 0 and a
        // reward of 1, exactly one step runs.
        app.rws.front() = row;
        app.mveCntr = 0;
        AppManager::bnsMveCnt = 1;
        app.startSequence("BnsJmp");
        Object expected = c.chosen < 0 ? Object() : bricks[static_cast<std::size_t>(c.chosen)];
        EXPECT_TRUE(app.targBric == expected) << c.name;
        // The step scores even in the case where no platform is found.
        EXPECT_EQ(AppManager::curScre, 1) << c.name;
        EXPECT_TRUE(app.chldBrics.empty()) << c.name;
        EXPECT_FALSE(app.targRw.alive()) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// A new run

TEST(NewRun, ThePlayButtonReloadsTheSceneAndResetsTheRun) {
    GameRun run;
    run.seconds(0.1f);
    // A score of 30 lies between the thresholds 25 and 40. The run is made visibly different from
    // a fresh one, with level 2 and an eleventh row, so the reset has something to undo.
    AppManager::curScre = 30;
    AppManager::chkScre = true;
    AppManager::bnsMveCnt = 15;
    AppManager::addRw = true;
    run.game.frame();
    ASSERT_TRUE(levelIs(2));
    ASSERT_EQ(run.rows().size(), 11u);

    ASSERT_TRUE(run.game.press("UI_Ply"));
    // Covers the time between the press and the reload; the extra frame lets the new scene build
    // its layout.
    run.seconds(1.3f);
    run.game.frame();
    AppManager& app = run.app();
    EXPECT_EQ(AppManager::curScre, 0);
    EXPECT_TRUE(levelIs(0));
    EXPECT_EQ(AppManager::bnsMveCnt, 0);
    EXPECT_FALSE(AppManager::bnsIsActv);
    EXPECT_EQ(run.rows().size(), 10u);
    ASSERT_EQ(app.rws.size(), 10u);
    EXPECT_NEAR(app.rws.front().position().y, run.player().position().y + 1, kNear);
    EXPECT_TRUE(app.rws.front().behaviour<ObjRowCtrller>()->lft);
    EXPECT_EQ(run.text("Txt_curScre"), "0m");
    // The score starts again but the best does not: it was written to the preferences, which
    // outlast the scene.
    EXPECT_EQ(run.text("Txt_bstScre"), "30m");
    EXPECT_EQ(run.game.prefs().getInt("AdCntr"), 0); // no game-over steps
}

// The hazard kills where its spikes are drawn, not in the open water above them.
TEST(Content, TheHazardsDeadlyEdgeLiesInItsSpikes) {
    GameRun run;
    run.game.frame();
    Object volume = run.game.find("GO_Deth");
    Object art = run.game.find("GO_HazardArt");
    // Top of the deadly volume: its centre plus half its height. For art 3 units high with its top
    // at 0, this edge would have to lie between -1 and 0.
    const float edge = volume.position().y + 0.5f * volume.collider()->size.y;
    const float artTop = art.position().y + 0.5f * art.sprite()->size.y;
    // The spikes fill the top third of the art; below them is solid.
    EXPECT_LT(edge, artTop);
    EXPECT_GT(edge, artTop - art.sprite()->size.y / 3);
}

// ---------------------------------------------------------------------------------------------
// Whole runs: rules that only show over many frames of play

int countAll(HeadlessGame& game) {
    // Counts every object the walk visits, so a leak of any kind shows, not only rows or sections.
    int n = 0;
    game.world().forEachInHierarchy([&](Object, const hop::ObjectData&) { ++n; });
    return n;
}

TEST(WholeRun, TappingOnABeatWithoutLookingStillEnds) {
    // The lock reopens before a missed hop reaches the hazard: only a standing player hops.
    for (int beat : {20, 1}) {
        SCOPED_TRACE(beat);
        GameRun run(1);
        bool ended = run.game.runUntil(
            [&] {
                // A beat of 1 taps on every frame, a beat of 20 fifteen times a second. If taps in
                // mid-air counted as hops, the player could stay up for good and the run would
                // never end.
                if (run.game.engine().frame() % beat == 0) run.game.tap();
                return AppManager::isRnOvr;
            },
            30000);
        EXPECT_TRUE(ended);
    }
}

TEST(WholeRun, OneHopScoresOneLandingAndLeavesThePlatformsWhole) {
    for (std::uint64_t seed : {7u, 3u, 12u}) {
        SCOPED_TRACE(seed);
        GameRun run(seed);
        run.game.frame();
        run.game.tap();
        // Far longer than one hop takes, so a landing counted again while the player just stands
        // there would show in the score.
        run.seconds(10);
        EXPECT_TRUE(AppManager::curScre == 0 || AppManager::curScre == 1 ||
                    AppManager::curScre == 3)
            << AppManager::curScre;
        EXPECT_LE(run.named("Txt_1pt").size() + 0u, 1u);
        // The squash plays on the art: no platform's trigger volume ever changes size.
        run.game.world().forEachInHierarchy([&](Object o, const hop::ObjectData&) {
            if (o.compareTag("RvrObj_1pt")) {
                // A platform scaled by its landing animation would also change the volume that
                // detects landings.
                EXPECT_EQ(o.localScale(), (Vec3{1, 1, 1}));
            }
        });
    }
}

TEST(WholeRun, ABonusThatStartsMidHopHoldsThePlayerAndLeavesItStanding) {
    GameRun run(3);
    run.game.frames(30);
    run.game.tap();
    run.game.frames(45); // rising, about a third of a metre up
    const int before = AppManager::curScre;
    // At 0.9 a single raise of 0.15 passes 1, so the bonus starts in a chosen frame of the hop
    // instead of after seven raises.
    run.game.find("GO_Gauge").slider()->setValue(0.9f);
    AppManager::addSlid = true;
    run.game.frame();
    ASSERT_TRUE(AppManager::bnsIsActv);
    float lowest = run.player().position().y;
    const float atStart = lowest;
    // Tracks the lowest point through both the spin and the climb; falling at any moment in
    // between would fail the check against the starting height.
    ASSERT_TRUE(run.game.runUntil(
        [&] {
            lowest = std::min(lowest, run.player().position().y);
            return !AppManager::bnsIsActv;
        },
        30 * kFramesPerSecond));
    EXPECT_GE(lowest, atStart - kNear) << "held, not falling, while the wheel spins";
    EXPECT_EQ(AppManager::curScre, before + AppManager::bnsMveCnt);

    const Vec3 platform = run.app().targBric.position();
    // Time for a leftover fall or a second landing to happen, either of which would change the
    // score or the height.
    run.seconds(0.5f);
    ASSERT_TRUE(run.player());
    EXPECT_FALSE(AppManager::isRnOvr);
    EXPECT_EQ(AppManager::curScre, before + AppManager::bnsMveCnt) << "no landing after it";
    EXPECT_NEAR(run.player().position().y, platform.y + 0.1f, kNear) << "standing on the last";
    // A standing player is carried along, so it must have the platform's velocity and not one left
    // over from the hop.
    EXPECT_EQ(run.player().body()->velocity(), run.app().targBric.body()->velocity());
}

TEST(WholeRun, NothingScoresOnceTheRunIsOver) {
    GameRun run;
    // Signs the player in first, so that the score report counted at the end can be made.
    run.game.engine().services().games->authenticate({});
    run.game.frame();
    // One more raise would fill the gauge from here, so a bonus stays away only because the run is
    // over.
    run.game.find("GO_Gauge").slider()->setValue(0.95f);
    AppManager::curScre = 12;
    AppManager::chkScre = true;
    AppManager::hsDied = true;
    AppManager::addSlid = true; // a star still flying when the player died
    run.game.frames(3);
    EXPECT_FALSE(AppManager::bnsIsActv);
    EXPECT_LT(run.gauge(), 1.0f);
    // A second raise well after the end, followed by five seconds, catches a bonus that starts
    // late.
    AppManager::addSlid = true;
    run.seconds(5);
    EXPECT_FALSE(AppManager::bnsIsActv);
    EXPECT_EQ(AppManager::curScre, 12);
    EXPECT_EQ(run.game.prefs().getInt("TpScre"), 12);
    EXPECT_EQ(run.text("Txt_MenuBst"), "12m");
    std::vector<std::string> games = run.game.calls("games");
    // The score is still reported, but once; comparing the prefix ignores whatever follows the
    // call's name in the record.
    EXPECT_EQ(std::count_if(games.begin(), games.end(),
                            [](const std::string& c) { return c.rfind("reportScore", 0) == 0; }),
              1);
}

TEST(WholeRun, ASecondDeathSignalEndsNothingTwice) {
    GameRun run;
    const char* elements[] = {"UI_ScrnFad", "UI_tit", "UI_Ply", "UI_Rate"};
    std::vector<Vec3> atLoad;
    for (const char* e : elements) atLoad.push_back(run.game.find(e).position());
    run.seconds(1);
    AppManager::hsDied = true;
    run.game.frame();
    // The second signal arrives 0.3 s into the return of the screen elements. Handled again, it
    // could move them past their places or count the run twice.
    run.seconds(0.3f);
    AppManager::hsDied = true;
    run.seconds(1);
    for (std::size_t i = 0; i < atLoad.size(); ++i) {
        EXPECT_NEAR(run.game.find(elements[i]).position().x, atLoad[i].x, kNear) << elements[i];
        EXPECT_NEAR(run.game.find(elements[i]).position().y, atLoad[i].y, kNear) << elements[i];
    }
    EXPECT_EQ(run.game.prefs().getInt("AdCntr"), 1);
}

TEST(WholeRun, TheLiveSetStaysBoundedOverALongRun) {
    GameRun run(1);
    hop::Autoplayer player(1.0, 1);
    player.startRun();
    int sectionsAtMost = 0;
    int objectsAt20k = 0;
    int objectsAtMost = 0;
    for (int frame = 1; frame <= 60000 && !AppManager::isRnOvr; ++frame) {
        // The autoplayer acts before the frame is stepped, so its input belongs to that same
        // frame.
        player.beforeFrame(run.game.engine());
        run.game.frame();
        // Walking the whole hierarchy on each of up to 60000 frames would be slow, so the counts
        // are sampled every thousandth.
        if (frame % 1000 != 0) continue;
        const int sections = static_cast<int>(run.named("Prf_BG").size());
        sectionsAtMost = std::max(sectionsAtMost, sections);
        const int all = countAll(run.game);
        // The baseline is taken after 20000 frames, when the scene has long filled up, so normal
        // early growth is not mistaken for a leak.
        if (frame == 20000) objectsAt20k = all;
        if (frame > 20000) objectsAtMost = std::max(objectsAtMost, all);
    }
    ASSERT_GT(AppManager::curScre, 150) << "the run must climb far for this to show anything";
    // About two sections cover the view; the stack never runs ahead of the climb.
    EXPECT_LE(sectionsAtMost, 5);
    // Stays zero if the run ended before the baseline frame, in which case the comparison below
    // would have nothing to compare with.
    ASSERT_GT(objectsAt20k, 0);
    // Leaves room for less than half as much again: from a baseline of 400 objects, every later
    // sample must stay under 600.
    EXPECT_LT(objectsAtMost, objectsAt20k * 3 / 2);
}

} // namespace
