// The desktop presentation: the arithmetic of letterboxing, interpolation and pacing, the
// mapping of pointer events to touches and button presses, one picture under Xvfb, and the
// game's HUD drawn in software at its widest.

#include "app/autoplay.h"
#include "desktop/audio_openal.h"
#include "desktop/input_desktop.h"
#include "desktop/interpolation.h"
#include "desktop/letterbox.h"
#include "desktop/pacing.h"
#include "desktop/renderer.h"
#include "desktop/text_cache.h"
#include "desktop/textures.h"
#include "engine/world.h"
#include "player/FrgContr.h"
#include "run/AppManager.h"
#include "services/local_services.h"
#include "support/headless_game.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace hop::desktop {
namespace {

// ---- Letterboxing ---------------------------------------------------------------------------

struct LetterboxCase {
    int width, height;
    PixelRect expected;
};

class LetterboxTest : public ::testing::TestWithParam<LetterboxCase> {};

TEST_P(LetterboxTest, FitsTheNineBySixteenViewCentred) {
    const LetterboxCase& c = GetParam();
    EXPECT_EQ(letterbox(c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LetterboxTest,
    ::testing::Values(LetterboxCase{540, 960, {0, 0, 540, 960}},      // exact
                      LetterboxCase{1080, 1920, {0, 0, 1080, 1920}},  // high density
                      LetterboxCase{960, 960, {210, 0, 540, 960}},    // pillarbox
                      LetterboxCase{1920, 1080, {656, 0, 608, 1080}}, // landscape
                      LetterboxCase{540, 1200, {0, 120, 540, 960}},   // letterbox
                      LetterboxCase{541, 961, {0, 0, 541, 961}},      // rounding
                      LetterboxCase{0, 960, {0, 0, 0, 0}}));          // minimised

TEST(ViewMappingTest, CentresTheCameraAndPutsYUp) {
    ViewMapping m = ViewMapping::make({210, 0, 540, 960}, 10, {1, 20});
    EXPECT_FLOAT_EQ(m.pixelsPerUnit, 96);
    Vec2 centre = m.toPixels({1, 20});
    EXPECT_FLOAT_EQ(centre.x, 480); // the middle of the pillarboxed view, not of the output
    EXPECT_FLOAT_EQ(centre.y, 480);
    Vec2 above = m.toPixels({1, 21});
    EXPECT_FLOAT_EQ(above.y, 384); // up in the scene is up on the screen
    Vec2 back = m.toScene(m.toPixels({-2.5f, 17.25f}));
    EXPECT_NEAR(back.x, -2.5f, 1e-4);
    EXPECT_NEAR(back.y, 17.25f, 1e-4);
    // Screen widgets sit relative to the camera: their origin is the middle of the view.
    Vec2 widget = m.screenRelative().toPixels({0, 0});
    EXPECT_FLOAT_EQ(widget.x, 480);
    EXPECT_FLOAT_EQ(widget.y, 480);
}

// ---- Framing: a phone's portrait screen filled, a wide one a column -------------------------

struct FramingCase {
    const char* what;
    int width, height;
    float below; // units of the view below the camera; negative: centred
    SafeArea safe;
    PixelRect column;
    float viewHeight, centreAbove;
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, FillsFromNineBySixteenToNineByTwentyOneAndKeepsTheHudUnderTheSafeTop) {
    const FramingCase& c = GetParam();
    Framing f = Framing::make(c.width, c.height, 10, c.below, c.safe);
    EXPECT_EQ(f.column, c.column);
    EXPECT_NEAR(f.height, c.viewHeight, 1e-3);
    EXPECT_NEAR(f.centreAbove, c.centreAbove, 1e-3);
    if (f.column.w == 0) return; // nothing is drawn
    // As wide as the scene's 9:16 view on every screen: 5.625 units across the column.
    ViewMapping m = ViewMapping::make(f.column, f.height, {0, f.centreAbove});
    EXPECT_NEAR(static_cast<float>(f.column.w) / m.pixelsPerUnit, 5.625f, 0.01f);
    if (c.below >= 0) { // the view's bottom stays where the scene puts it
        EXPECT_NEAR(m.toPixels({0, -c.below}).y, static_cast<float>(f.column.y + f.column.h),
                    0.01f);
    }
    // The top of the 9:16 design, where the HUD is laid out from, lands on the safe top.
    float safeTop = static_cast<float>(std::max(f.column.y, c.safe.top));
    EXPECT_NEAR(m.toPixels({0, 5}).y - f.topLift, safeTop, 0.01f);
    // The screen's widgets sit in the middle of what the safe area leaves of the column.
    float safeBottom =
        static_cast<float>(std::min(f.column.y + f.column.h, c.height - c.safe.bottom));
    EXPECT_NEAR(f.screenMiddleY, (safeTop + safeBottom) * 0.5f, 0.01f);
    EXPECT_NEAR(f.bottomLift, static_cast<float>(f.column.y + f.column.h) - safeBottom, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FramingTest,
    ::testing::Values(
        FramingCase{"9:16 window", 540, 960, 3, {}, {0, 0, 540, 960}, 10, 2},
        FramingCase{"9:19.5 phone", 390, 844, 3, {}, {0, 0, 390, 844}, 12.1731f, 3.0865f},
        FramingCase{"9:19.5 small phone", 360, 780, 3, {}, {0, 0, 360, 780}, 12.1875f, 3.0938f},
        FramingCase{
            "notch and home bar", 390, 844, 3, {47, 0, 34, 0}, {0, 0, 390, 844}, 12.1731f, 3.0865f},
        FramingCase{"9:21 phone", 1080, 2520, 3, {}, {0, 0, 1080, 2520}, 13.125f, 3.5625f},
        FramingCase{
            "taller than 9:21: bands", 540, 1400, 3, {}, {0, 70, 540, 1260}, 13.125f, 3.5625f},
        FramingCase{"landscape: the 9:16 column", 1920, 1080, 3, {}, {656, 0, 608, 1080}, 10, 2},
        FramingCase{"centred camera", 390, 844, -1, {}, {0, 0, 390, 844}, 12.1731f, 0},
        FramingCase{"minimised", 0, 844, 3, {}, {0, 0, 0, 0}, 10, 0}),
    [](const ::testing::TestParamInfo<FramingCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// ---- Interpolation --------------------------------------------------------------------------

TEST(InterpolationTest, DrawsBetweenTheLastTwoStates) {
    Vec3 previous{0, 1, 0}, current{0.2f, 1.4f, 0};
    EXPECT_EQ(interpolate(previous, current, 0), previous);
    EXPECT_EQ(interpolate(previous, current, 1), current);
    Vec3 half = interpolate(previous, current, 0.5f);
    EXPECT_FLOAT_EQ(half.x, 0.1f);
    EXPECT_FLOAT_EQ(half.y, 1.2f);
    EXPECT_EQ(interpolate(previous, current, 1.7f), current); // a fraction past 1 never overshoots
}

TEST(InterpolationTest, ATeleportIsDrawnWhereItLanded) {
    Vec3 wrapped{-3, 0, 0}, before{3, 0, 0};
    EXPECT_EQ(interpolate(before, wrapped, 0.1f), wrapped);
}

struct StepsCase {
    double before, after, frame, step;
    int expected;
};

class StepsTakenTest : public ::testing::TestWithParam<StepsCase> {};

TEST_P(StepsTakenTest, CountsTheStepsOfAFrame) {
    const StepsCase& c = GetParam();
    EXPECT_EQ(physicsStepsTaken(c.before, c.after, c.frame, c.step), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, StepsTakenTest,
                         ::testing::Values(StepsCase{0.0, 1.0 / 6, 1.0 / 300, 0.02, 0},
                                           StepsCase{5.0 / 6, 0.0, 1.0 / 300, 0.02, 1},
                                           StepsCase{0.9, 0.9, 0.1, 0.02, 5}, // after a stall
                                           StepsCase{0.5, 0.5, 0.0, 0.02, 0}));

TEST(SteppedTrackTest, FollowsFixedStepsAndShiftsWithMovesBetweenThem) {
    SteppedTrack track;
    track.record({0, 0, 0}, 0);
    EXPECT_EQ(track.at(0.5f), (Vec3{0, 0, 0}));
    track.record({0, 1, 0}, 1); // a step moved it
    EXPECT_FLOAT_EQ(track.at(0.25f).y, 0.25f);
    track.record({0, 1, 0}, 0); // a frame without a step keeps both states
    EXPECT_FLOAT_EQ(track.at(0.5f).y, 0.5f);
    track.record({0, 1, 0}, 1); // a step that did not move it: it rests
    EXPECT_FLOAT_EQ(track.at(0.5f).y, 1.0f);
    track.record({0, 1.5f, 0}, 0); // moved outside a step (a tween): both states follow
    EXPECT_FLOAT_EQ(track.at(0.0f).y, 1.5f);
}

// ---- Pacing ---------------------------------------------------------------------------------

constexpr Nanoseconds kPeriod = 3'333'333; // 300 frames per second

TEST(FramePacerTest, KeepsTheScheduleWhenFramesWakeSlightlyLate) {
    FramePacer pacer;
    Nanoseconds start = 1'000'000'000;
    EXPECT_EQ(pacer.frameBegan(start, kPeriod), start + kPeriod);
    // Woken 80 us late: the next deadline stays on the grid, so the rate does not drift.
    EXPECT_EQ(pacer.frameBegan(start + kPeriod + 80'000, kPeriod), start + 2 * kPeriod);
    EXPECT_EQ(pacer.frameBegan(start + 2 * kPeriod + 5'000, kPeriod), start + 3 * kPeriod);
}

TEST(FramePacerTest, AMissReanchorsSoTheNextFramesDoNotRush) {
    FramePacer pacer;
    Nanoseconds start = 0;
    pacer.frameBegan(start, kPeriod);
    Nanoseconds late = kPeriod + 10'000'000; // a 10 ms stall
    Nanoseconds next = pacer.frameBegan(late, kPeriod);
    EXPECT_EQ(next, late + kPeriod); // a whole period after the late frame, not the old grid
    EXPECT_EQ(pacer.frameBegan(next, kPeriod), next + kPeriod);
}

TEST(FramePacerTest, FollowsAChangedTargetAndRestartsAfterAPause) {
    FramePacer pacer;
    pacer.frameBegan(0, kPeriod * 2);
    EXPECT_EQ(pacer.frameBegan(kPeriod * 2, kPeriod), kPeriod * 3);
    pacer.reset();
    EXPECT_FALSE(pacer.anchored());
    EXPECT_EQ(pacer.frameBegan(60'000'000'000, kPeriod), 60'000'000'000 + kPeriod);
}

TEST(FrameTimerTest, HandsTheMeasuredIntervalToTheEngine) {
    FrameTimer timer;
    EXPECT_EQ(timer.frameBegan(100), 0);
    EXPECT_EQ(timer.frameBegan(100 + 3'400'000), 3'400'000);
    EXPECT_FLOAT_EQ(frameSeconds(0, kPeriod), 1.0f / 300); // the first frame: the target
    EXPECT_FLOAT_EQ(frameSeconds(3'400'000, kPeriod), 0.0034f);
    EXPECT_FLOAT_EQ(frameSeconds(2'000'000'000, kPeriod), 0.1f); // a stall is clamped
    timer.reset();
    EXPECT_EQ(timer.frameBegan(9'000'000'000), 0); // the time away is no frame
}

TEST(FixedStepClockTest, RunsTheWholeFramesACallbackHoldsAndCarriesTheRest) {
    struct Case {
        const char* what;
        std::vector<Nanoseconds> callbacks; // times after the first callback, at 0
        std::vector<int> frames;            // frames due at each
    };
    const Nanoseconds hz60 = 16'666'667, hz120 = 8'333'333;
    const std::vector<Case> cases = {
        {"60 Hz: five frames a callback, the remainders adding up",
         {hz60, 2 * hz60, 3 * hz60},
         {5, 5, 5}},
        {"120 Hz: two or three frames, 2.5 on average",
         {hz120, 2 * hz120, 3 * hz120, 4 * hz120},
         {2, 3, 2, 3}},
        {"a callback sooner than a frame runs none, the next one catches up",
         {kPeriod / 2, kPeriod + 1},
         {0, 1}},
        {"a two-second stall runs a tenth of a second, then on as before",
         {2'000'000'000, 2'000'000'000 + hz60},
         {30, 5}},
        {"a clock that steps back runs nothing", {-hz60}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedStepClock clock;
        Nanoseconds start = 5'000'000'000;
        EXPECT_EQ(clock.framesDue(start, kPeriod), 1); // the first picture needs a frame
        for (std::size_t i = 0; i < c.callbacks.size(); ++i)
            EXPECT_EQ(clock.framesDue(start + c.callbacks[i], kPeriod), c.frames[i]) << i;
    }
}

TEST(FixedStepClockTest, TheTimeAwayAfterAResetIsNoFrame) {
    FixedStepClock clock;
    clock.framesDue(0, kPeriod);
    clock.framesDue(kPeriod * 2 + 100, kPeriod);
    clock.reset();
    EXPECT_EQ(clock.framesDue(60'000'000'000, kPeriod), 1);
    EXPECT_EQ(clock.framesDue(60'000'000'000 + kPeriod, kPeriod), 1); // the old rest is gone
    // A changed target (the splash scene's 600) is counted in its own period.
    EXPECT_EQ(clock.framesDue(60'000'000'000 + 2 * kPeriod, kPeriod / 2), 2);
}

TEST(PacingFiguresTest, MedianPercentileAndLargest) {
    std::vector<Nanoseconds> intervals(200, 3'000'000);
    for (int i = 0; i < 100; ++i) intervals[i] = 4'000'000;
    intervals[6] = 9'000'000;
    intervals[7] = 9'000'000;
    intervals[8] = 20'000'000;
    PacingFigures f = summarize(intervals);
    EXPECT_EQ(f.frames, 200u);
    EXPECT_DOUBLE_EQ(f.medianMs, 3.0);
    EXPECT_DOUBLE_EQ(f.percentile99Ms, 9.0); // the 198th of 200 by rank
    EXPECT_DOUBLE_EQ(f.largestMs, 20.0);
    EXPECT_EQ(summarize({}).frames, 0u);
}

// ---- Pointer events to touches and presses --------------------------------------------------

SDL_Event mouseButton(Uint32 type, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.which = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

TEST(PointerEventTest, MouseAndFingersBecomePointersInOutputPixels) {
    OutputMetrics hiDpi{540, 960, 1080, 1920};
    auto down = pointerEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 200), hiDpi);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->kind, PointerEvent::Kind::Down);
    EXPECT_EQ(down->pointer, kMousePointer);
    EXPECT_EQ(down->pixel, (Vec2{200, 400}));

    auto touch = pointerEvent(finger(SDL_FINGERUP, 7, 0.5f, 0.25f), hiDpi);
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->kind, PointerEvent::Kind::Up);
    EXPECT_EQ(touch->pointer, 7);
    EXPECT_EQ(touch->pixel, (Vec2{540, 480}));

    // A mouse event SDL made up from a touch would make one tap two.
    EXPECT_FALSE(pointerEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 1, 1, SDL_TOUCH_MOUSEID), hiDpi));
    SDL_Event right = mouseButton(SDL_MOUSEBUTTONDOWN, 1, 1);
    right.button.button = SDL_BUTTON_RIGHT;
    EXPECT_FALSE(pointerEvent(right, hiDpi));
    SDL_Event hover{};
    hover.type = SDL_MOUSEMOTION; // no button held: no touch moves
    EXPECT_FALSE(pointerEvent(hover, hiDpi));
    EXPECT_EQ(keyName("Space"), "space");
}

PointerEvent pointer(PointerEvent::Kind kind, std::int64_t id, Vec2 at = {10, 10}) {
    return {kind, id, at};
}

int beganCount(const std::vector<Touch>& touches) {
    int n = 0;
    for (const Touch& t : touches) n += t.phase == TouchPhase::Began;
    return n;
}

TEST(TouchTrackerTest, AQuickTapBeginsExactlyOnce) {
    TouchTracker tracker;
    tracker.apply(pointer(PointerEvent::Kind::Down, kMousePointer), {});
    tracker.apply(pointer(PointerEvent::Kind::Up, kMousePointer), {});
    ASSERT_EQ(tracker.touches().size(), 1u); // down and up between two frames: still seen
    EXPECT_EQ(tracker.touches()[0].phase, TouchPhase::Began);
    tracker.endFrame();
    ASSERT_EQ(tracker.touches().size(), 1u);
    EXPECT_EQ(tracker.touches()[0].phase, TouchPhase::Ended);
    tracker.endFrame();
    EXPECT_TRUE(tracker.touches().empty());
}

TEST(TouchTrackerTest, AHeldTouchGoesThroughItsPhasesAndStaysFirst) {
    TouchTracker tracker;
    tracker.apply(pointer(PointerEvent::Kind::Down, 1, {5, 5}), {});
    tracker.endFrame();
    EXPECT_EQ(tracker.touches()[0].phase, TouchPhase::Stationary);
    tracker.apply(pointer(PointerEvent::Kind::Move, 1, {6, 9}), {});
    EXPECT_EQ(tracker.touches()[0].phase, TouchPhase::Moved);
    EXPECT_EQ(tracker.touches()[0].screenPosition, (Vec2{6, 9}));
    tracker.apply(pointer(PointerEvent::Kind::Down, 2), {}); // a second finger
    ASSERT_EQ(tracker.touches().size(), 2u);
    EXPECT_EQ(tracker.touches()[0].id, 0); // the older touch stays the first
    EXPECT_EQ(tracker.touches()[1].id, 1);
    EXPECT_EQ(beganCount(tracker.touches()), 1);
    tracker.apply(pointer(PointerEvent::Kind::Up, 1), {});
    tracker.endFrame();
    ASSERT_EQ(tracker.touches().size(), 1u);
    EXPECT_EQ(tracker.touches()[0].id, 1);
    tracker.apply(pointer(PointerEvent::Kind::Down, 1), {}); // the freed id is used again
    EXPECT_EQ(tracker.touches()[1].id, 0);
}

TEST(TouchTrackerTest, APressOnAButtonPressesItAndIsNoTap) {
    Object play(nullptr, 3, 1);
    std::vector<ButtonArea> buttons{{play, {100, 100}, {40, 20}, 0}};
    TouchTracker tracker;
    EXPECT_EQ(tracker.apply(pointer(PointerEvent::Kind::Down, kMousePointer, {130, 115}), buttons),
              play);
    tracker.apply(pointer(PointerEvent::Kind::Move, kMousePointer, {300, 300}), buttons);
    EXPECT_FALSE(tracker.apply(pointer(PointerEvent::Kind::Up, kMousePointer, {300, 300}),
                               buttons)); // released, not pressed again
    EXPECT_TRUE(tracker.touches().empty());
    tracker.endFrame();
    EXPECT_TRUE(tracker.touches().empty());
    // Just outside the area it is a tap.
    EXPECT_FALSE(
        tracker.apply(pointer(PointerEvent::Kind::Down, kMousePointer, {141, 100}), buttons));
    EXPECT_EQ(beganCount(tracker.touches()), 1);
}

struct HitCase {
    const char* what;
    Vec2 at;
    int expected; // index into the areas, -1 for none
};

class ButtonHitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(ButtonHitTest, TheTopmostAreaUnderThePointerWins) {
    std::vector<ButtonArea> areas{
        {Object(nullptr, 0, 1), {100, 100}, {50, 50}, 5}, // a panel button, high order
        {Object(nullptr, 1, 1), {120, 100}, {50, 50}, 2}, // later, but under it
        {Object(nullptr, 2, 1), {300, 100}, {50, 50}, 0},
        {Object(nullptr, 3, 1), {310, 100}, {50, 50}, 0}, // same order, later: on top
    };
    const HitCase& c = GetParam();
    const ButtonArea* hit = buttonAt(areas, c.at);
    if (c.expected < 0)
        EXPECT_EQ(hit, nullptr) << c.what;
    else
        EXPECT_EQ(hit, &areas[c.expected]) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Areas, ButtonHitTest,
                         ::testing::Values(HitCase{"overlap: higher order", {110, 100}, 0},
                                           HitCase{"only the lower one", {165, 100}, 1},
                                           HitCase{"tie: the later one", {300, 100}, 3},
                                           HitCase{"edge is inside", {250, 150}, 2},
                                           HitCase{"between them", {200, 300}, -1}));

// ---- A picture under Xvfb -------------------------------------------------------------------

// Why the game cannot be run in a window here, or nothing.
std::string whyNoWindow() {
    const char* binary = std::getenv("HOPLARK_BINARY");
    if (!binary || !*binary) return "HOPLARK_BINARY is not set (run through ctest)";
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
        return "xvfb-run is not installed (Debian package xvfb); no virtual display";
    return "";
}

// The start of a command that runs the game on a virtual screen of `screen` pixels. Under the
// sanitizers, the leak checker reports allocations inside the X11 and D-Bus libraries that SDL
// loads and unloads itself; the headless tests check our own leaks.
std::string inWindow(const char* screen) {
    return std::string(
               "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" xvfb-run -a -s '-screen 0 ") +
           screen + "x24' '" + std::getenv("HOPLARK_BINARY") + "'";
}

// A directory of its own, removed at the end: two test runs at once must not share one.
struct TempDir {
    explicit TempDir(const char* name, bool keepOnFailure = false) : keep(keepOnFailure) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir() {
        if (path.empty() || (keep && ::testing::Test::HasFailure())) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    bool keep;
    std::filesystem::path path;
};

struct Rgb {
    int r, g, b;
};

Rgb pixelAt(SDL_Surface* s, int x, int y) {
    const auto* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
    return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

// Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "(" + std::to_string().
std::string describe(Rgb c) {
    std::string out = "(";
    out += std::to_string(c.r);
    out += ", ";
    out += std::to_string(c.g);
    out += ", ";
    out += std::to_string(c.b);
    out += ")";
    return out;
}

TEST(DesktopSmokeTest, TheFixtureIsDrawnWhereItsSceneSaysUnderXvfb) {
    if (std::string why = whyNoWindow(); !why.empty()) GTEST_SKIP() << why;
    const TempDir temp("hoplark_desktop_test");
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path& dir = temp.path;
    std::filesystem::path shot = dir / "out.png";
    std::string command = inWindow("1080x1920") +
                          " --scene '" HOPLARK_SOURCE_DIR "/tests/scenes/desktop_fixture.json'" +
                          " --frames 60 --data-dir '" + dir.string() + "' --screenshot '" +
                          shot.string() + "' 2> '" + (dir / "stderr.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    SDL_Surface* loaded = IMG_Load(shot.string().c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->w, 540);
    ASSERT_EQ(image->h, 960);

    // 96 pixels a unit; the camera at (0, 20) is the middle of the picture, (270, 480).
    struct Probe {
        const char* what;
        int x, y;
        Rgb expected;
    } probes[] = {
        {"background", 10, 10, {32, 32, 32}},
        {"green, around the camera", 220, 430, {0, 255, 0}},
        {"blue, a screen widget over green by order", 300, 510, {0, 0, 255}},
        {"blue alone", 355, 570, {0, 0, 255}},
        {"red centre", 126, 240, {255, 0, 0}},
        // Turned 30 degrees anticlockwise, a corner of red points up and to the right.
        {"red's corner, turned anticlockwise", 142, 180, {255, 0, 0}},
        {"where the corner would be if turned clockwise", 142, 300, {32, 32, 32}},
    };
    for (const Probe& p : probes) {
        Rgb got = pixelAt(image, p.x, p.y);
        EXPECT_TRUE(near(got, p.expected)) << p.what << ": " << describe(got);
    }
    // The text: white letters about 58 pixels tall around (270, 768), nothing white above it.
    int white = 0, strayWhite = 0;
    for (int y = 700; y < 840; ++y)
        for (int x = 0; x < 540; ++x) {
            Rgb c = pixelAt(image, x, y);
            bool isWhite = c.r > 200 && c.g > 200 && c.b > 200;
            if (isWhite && (y < 736 || y > 800)) ++strayWhite;
            if (isWhite) ++white;
        }
    EXPECT_GT(white, 3000);
    EXPECT_EQ(strayWhite, 0);
    SDL_FreeSurface(image);
}

// ---- Texts drawn in software: the HUD at its widest, landing texts at the edges -------------

// Switches off every object but those `keep` accepts (and what they hang from or carry).
template <class Keep> void keepOnly(hop::test::HeadlessGame& game, Keep keep) {
    World& world = game.world();
    for (std::uint32_t root : world.roots()) {
        Object o = world.handle(root);
        const ObjectData* d = world.data(o);
        if (!d->camera) {
            o.setActive(keep(o, *d));
            continue;
        }
        for (std::uint32_t child : d->children) {
            Object c = world.handle(child);
            c.setActive(keep(c, *world.data(c)));
        }
    }
}

struct DrawnPixels {
    int drawn = 0;                         // inside the view, not its background
    int onRim = 0;                         // of those, within a few pixels of the view's edge
    int onBars = 0;                        // outside the view, not the page's colour
    int leftQuarter = 0, rightQuarter = 0; // drawn in the view's outer quarters
};

// Draws the game's frame with the software renderer into a picture of this size and hands
// the picture and the renderer to `inspect`.
template <class Inspect>
void inSoftware(hop::test::HeadlessGame& game, int width, int height, SafeArea safe,
                Inspect inspect) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    if (sdl) {
        FontLibrary fonts(game.engine().contentDir() + "/assets");
        TextureLibrary textures(sdl, game.engine().contentDir() + "/assets");
        TextCache texts(sdl, fonts);
        Renderer renderer(sdl, game.engine(), textures, texts);
        renderer.setSafeArea(safe);
        renderer.draw(1, 0); // bodies where the physics has them now
        SDL_RenderPresent(sdl);
        inspect(surface, renderer);
        SDL_DestroyRenderer(sdl);
    }
    SDL_FreeSurface(surface);
    EXPECT_NE(sdl, nullptr) << SDL_GetError();
}

// Beside the column: the page's colour and the line along the column's edge.
constexpr Rgb kPageFill{11, 42, 54};
constexpr Rgb kBorderLine{18, 73, 90};

// Draws the game's frame with the software renderer into a picture of this size. Drawing is
// clipped to the view, so a text that does not fit shows as letters touching the view's rim.
DrawnPixels drawInSoftware(hop::test::HeadlessGame& game, int width, int height) {
    DrawnPixels counts;
    inSoftware(game, width, height, {}, [&](SDL_Surface* surface, const Renderer& renderer) {
        const PixelRect view = renderer.mapping().viewport;
        const Rgb back = pixelAt(surface, view.x + 1, view.y + view.h / 2);
        const int rim = 3;
        auto within = [&](int x, int y, int margin) {
            return x >= view.x + margin && x < view.x + view.w - margin && y >= view.y + margin &&
                   y < view.y + view.h - margin;
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Rgb c = pixelAt(surface, x, y);
                if (!within(x, y, 0)) {
                    counts.onBars += !near(c, kPageFill) && !near(c, kBorderLine);
                } else if (!near(c, back)) {
                    ++counts.drawn;
                    counts.onRim += !within(x, y, rim);
                    counts.leftQuarter += x < view.x + view.w / 4;
                    counts.rightQuarter += x >= view.x + view.w * 3 / 4;
                }
            }
    });
    return counts;
}

TEST(SoftwareTextTest, TheHudAt99999mAndItsLargestPulseStaysInsideTheView) {
    hop::test::HeadlessGame game("game");
    game.setFrameRate(300);
    game.frames(300); // the run has started and the panel is away
    AppManager* manager = game.behaviour<AppManager>("GO_AppManager");
    ASSERT_NE(manager, nullptr);
    Object score = game.find("Txt_curScre"), best = game.find("Txt_bstScre");
    ASSERT_TRUE(score && best);
    // Refresh as the bonus climb does, every 0.201 s, and keep the largest pulse seen.
    AppManager::curScre = 99999;
    Vec3 widest = score.localScale();
    for (int step = 0; step < 12; ++step) {
        game.prefs().setInt("TpScre", 0); // so the best text pulses too
        manager->AddScre();
        for (int f = 0; f < 60; ++f) { // 0.2 s at 300 frames a second
            game.frame();
            if (score.localScale().x > widest.x) widest = score.localScale();
        }
    }
    ASSERT_EQ(score.text()->text, "99999m");
    ASSERT_EQ(best.text()->text, "99999m");
    score.setLocalScale(widest);
    best.setLocalScale(widest);
    keepOnly(game, [](Object, const ObjectData& d) { return d.text != nullptr; });

    // Wider and taller than the view, so it has bars on the sides and then above and below.
    for (auto [width, height] : {std::pair{900, 960}, std::pair{540, 1300}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        DrawnPixels p = drawInSoftware(game, width, height);
        EXPECT_GT(p.drawn, 2000); // the texts were drawn
        EXPECT_EQ(p.onRim, 0);
        EXPECT_EQ(p.onBars, 0);
    }
}

// A score that changes to a text of the same size is drawn into the texture it had (the page
// made a new WebGL texture on every point), and shows the new text, never the old one.
TEST(SoftwareTextTest, AChangedScoreReusesItsTextureAndShowsTheNewText) {
    hop::test::HeadlessGame game("game");
    Object score = game.find("Txt_curScre");
    ASSERT_TRUE(score && score.text());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 400, 200, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(sdl, nullptr);
    {
        FontLibrary fonts(game.engine().contentDir() + "/assets");
        // The text's letters and edge as drawn, byte for byte.
        auto picture = [&](const RenderedText* r) {
            SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
            SDL_RenderClear(sdl);
            if (r && r->outline) SDL_RenderCopy(sdl, r->outline, nullptr, nullptr);
            if (r) SDL_RenderCopy(sdl, r->texture, nullptr, nullptr);
            const auto* bytes = static_cast<const unsigned char*>(surface->pixels);
            return std::vector<unsigned char>(bytes, bytes + surface->pitch * surface->h);
        };
        Text& text = *score.text();
        text.setText("95m");
        TextCache texts(sdl, fonts);
        const RenderedText* before = texts.get(score, text, 100);
        ASSERT_NE(before, nullptr);
        SDL_Texture* first = before->texture;
        const std::vector<unsigned char> was = picture(before);
        text.setText("96m");
        const RenderedText* after = texts.get(score, text, 100);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->texture, first);
        EXPECT_EQ(texts.renders(), 2u);
        const std::vector<unsigned char> now = picture(after);
        TextCache fresh(sdl, fonts);
        EXPECT_EQ(now, picture(fresh.get(score, text, 100)));
        EXPECT_NE(now, was);
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
}

TEST(SoftwareTextTest, ALandingsTextsAtEitherEdgeAreDrawnWhole) {
    for (float side : {-1.0f, 1.0f}) {
        SCOPED_TRACE(side < 0 ? "left" : "right");
        hop::test::HeadlessGame game("game");
        game.setFrameRate(300);
        game.frames(300);
        FrgContr* frog = game.behaviour<FrgContr>("Player");
        ASSERT_NE(frog, nullptr);
        // Where the player's landing places them, with the player at the side boundary.
        const Vec3 player{side * 2.74f, 1.0f, 0};
        const Vec3 onePoint{player.x + 0.3f, player.y + 0.3f, 0};
        Object one = game.world().copyTemplate(frog->Txt_1pt, &onePoint);
        Object perfect = game.world().copyTemplate(frog->Txt_Perf, &player);
        ASSERT_TRUE(one && perfect);
        keepOnly(game, [&](Object o, const ObjectData&) { return o == one || o == perfect; });
        DrawnPixels p = drawInSoftware(game, 540, 960);
        EXPECT_GT(p.drawn, 500);
        EXPECT_EQ(p.onRim, 0);
    }
}

// ---- Fonts ---------------------------------------------------------------------------------

// The columns and rows where a picture's letters are, half strength or more.
struct Ink {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1; // right and bottom inclusive
    bool any() const { return right >= 0; }
};

Ink inkOf(const Coverage& c, int fromY = 0, int toY = -1) {
    Ink ink;
    for (int y = fromY; y < (toY < 0 ? c.height : toY); ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.at(x, y) >= 128) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(font.open(kDefaultFont, error)) << error;
    }
    Font font;
};

TEST_F(FontTest, EachLineIsAlignedWithinTheWidestAndALineSkipBelowTheOneBefore) {
    const int size = 60;
    TextMetrics m;
    const Coverage wide = font.draw("WWWW", size, TextAlign::Left, 0, &m).letters;
    const Ink alone = inkOf(wide);
    ASSERT_TRUE(alone.any());
    EXPECT_NEAR(m.capHeight, 0.73f * size, 1.5f); // DejaVu Sans Bold's capitals
    for (TextAlign align : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
        SCOPED_TRACE(static_cast<int>(align));
        const Coverage c = font.draw("WWWW\nI", size, align, 0, &m).letters;
        EXPECT_EQ(c.width, wide.width);
        EXPECT_EQ(c.height, wide.height + m.lineSkip);
        // The first line's letters end on its baseline; the second's begin a cap below it.
        const int between = m.top + m.ascent + 1;
        const Ink first = inkOf(c, 0, between), second = inkOf(c, between);
        ASSERT_TRUE(first.any() && second.any());
        EXPECT_EQ(first.left, alone.left); // the widest line fills the picture whatever the side
        EXPECT_EQ(second.bottom - first.bottom, m.lineSkip);
        const float middle = (second.left + second.right) * 0.5f, width = float(c.width);
        switch (align) {
        case TextAlign::Left:
            EXPECT_LT(middle, width * 0.25f);
            break;
        case TextAlign::Center:
            EXPECT_NEAR(middle, width * 0.5f, 2.0f);
            break;
        case TextAlign::Right:
            EXPECT_GT(middle, width * 0.75f);
            break;
        }
    }
}

TEST_F(FontTest, KernedPairsSitCloserThanTheirLettersApart) {
    const int a = font.draw("A", 100, TextAlign::Left).letters.width;
    const int v = font.draw("V", 100, TextAlign::Left).letters.width;
    EXPECT_LT(font.draw("AV", 100, TextAlign::Left).letters.width, a + v - 3);
}

TEST_F(FontTest, TheEdgeCoversTheLettersAndReachesItsRadiusBeyondThem) {
    for (int radius : {1, 4, 11}) {
        SCOPED_TRACE(radius);
        // Laid together from its glyphs' edges, as the whole text's would be.
        const DrawnText drawn = font.draw("AV0m", 80, TextAlign::Center, radius);
        const Coverage &letters = drawn.letters, &edge = drawn.edge;
        const Ink ink = inkOf(letters);
        ASSERT_TRUE(ink.any());
        EXPECT_EQ(edge.alpha, outlineOf(letters, radius).alpha);
        ASSERT_EQ(edge.width, letters.width + 2 * radius);
        ASSERT_EQ(edge.height, letters.height + 2 * radius);
        bool covered = true;
        for (int y = 0; y < letters.height; ++y)
            for (int x = 0; x < letters.width; ++x)
                covered = covered && edge.at(x + radius, y + radius) >= letters.at(x, y);
        EXPECT_TRUE(covered);
        // The letters lie `radius` in, and the edge reaches `radius` beyond them.
        const Ink grown = inkOf(edge);
        for (auto [is, expected] : {std::pair{grown.left, ink.left},
                                    {grown.top, ink.top},
                                    {grown.right, ink.right + 2 * radius},
                                    {grown.bottom, ink.bottom + 2 * radius}})
            EXPECT_NEAR(is, expected, 1);
    }
}

TEST(Utf8Test, DecodesCharactersAndStandsInForBrokenOnes) {
    struct Case {
        const char* text;
        std::vector<char32_t> expected;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
        {"\xC3", {0xFFFD}}, // cut short
        {"\xC3"
         "a",
         {0xFFFD, 'a'}},                                        // a lead byte and no continuation
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},                         // an overlong '/'
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},             // a surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}}, // past U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(decodeUtf8(c.text), c.expected) << c.text;
}

TEST(FontFileTest, ADamagedOrForeignFileIsRefusedWithWhatIsWrong) {
    const TempDir temp("hoplark_font_test");
    ASSERT_FALSE(temp.path.empty());
    std::ifstream in(kDefaultFont, std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(whole.size(), 20000u);
    struct Case {
        std::string bytes;
        const char* says;
    } cases[] = {
        {whole.substr(0, 20000), "runs past the file's end"},
        {"\x89PNG\r\n\x1a\n" + std::string(64, '\0'), "not a TrueType font"},
        {"", "not a TrueType font"},
    };
    for (const Case& c : cases) {
        const std::string path = (temp.path / "font.ttf").string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        Font font;
        std::string error;
        EXPECT_FALSE(font.open(path, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    Font font;
    std::string error;
    EXPECT_FALSE(font.open((temp.path / "missing.ttf").string(), error));
    EXPECT_FALSE(error.empty());
}

TEST(SoftwareSpriteTest, APlatformAtOneEdgeShowsItsWrappedSelfAtTheOther) {
    hop::test::HeadlessGame game("game");
    game.setFrameRate(300);
    game.frames(300);
    std::vector<Object> platforms = game.world().findAllWithTag("RvrObj_1pt");
    ASSERT_FALSE(platforms.empty());
    Object platform = platforms.front();
    const Vec3 at = platform.position();
    keepOnly(game, [&](Object o, const ObjectData& d) {
        return o == platform.parent() || d.tag == "L_HorizReset" || d.tag == "R_HorizReset";
    });
    for (Object other : platforms)
        if (!(other == platform)) other.setActive(false);
    struct Case {
        float x;
        bool left, right;
    } cases[] = {{0, false, false}, {2.9f, true, true}, {-2.9f, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        platform.setPosition({c.x, at.y, at.z});
        DrawnPixels p = drawInSoftware(game, 540, 960);
        EXPECT_GT(p.drawn, 100);
        EXPECT_EQ(p.leftQuarter > 0, c.left);
        EXPECT_EQ(p.rightQuarter > 0, c.right);
    }
}

// ---- The game's frame on every screen ------------------------------------------------------

// Rows of the picture that are one colour from edge to edge: bands above or below the view.
int uniformRows(SDL_Surface* s) {
    int rows = 0;
    for (int y = 0; y < s->h; ++y) {
        Rgb first = pixelAt(s, 0, y);
        bool uniform = true;
        for (int x = 1; x < s->w && uniform; ++x) {
            Rgb c = pixelAt(s, x, y);
            uniform = c.r == first.r && c.g == first.g && c.b == first.b;
        }
        rows += uniform;
    }
    return rows;
}

int blackPixels(SDL_Surface* s, int fromX, int toX) {
    int black = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = fromX; x < toX; ++x) {
            Rgb c = pixelAt(s, x, y);
            black += c.r + c.g + c.b < 12;
        }
    return black;
}

class SoftwareFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        game.setFrameRate(300);
        game.frames(1500); // hops made, the camera following
    }
    hop::test::HeadlessGame game{"game", 3};
};

TEST_F(SoftwareFrameTest, APortraitPhoneIsFilledEdgeToEdgeWithNoBand) {
    for (std::pair<int, int> size :
         {std::pair{540, 960}, std::pair{390, 844}, std::pair{360, 780}, std::pair{1080, 2520}}) {
        const int width = size.first, height = size.second;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        inSoftware(game, width, height, {}, [&](SDL_Surface* s, const Renderer& r) {
            EXPECT_EQ(r.mapping().viewport, (PixelRect{0, 0, width, height}));
            EXPECT_EQ(uniformRows(s), 0);
            // The world reaches the top and the bottom: no row there is the bare fill.
            EXPECT_EQ(blackPixels(s, 0, width), 0);
        });
    }
}

TEST_F(SoftwareFrameTest, AWideWindowShowsTheColumnOnThePageColourNotBlack) {
    inSoftware(game, 1920, 1080, {}, [&](SDL_Surface* s, const Renderer& r) {
        const PixelRect column = r.mapping().viewport;
        ASSERT_EQ(column, (PixelRect{656, 0, 608, 1080}));
        for (int y : {5, 540, 1075}) {
            SCOPED_TRACE(y);
            EXPECT_TRUE(near(pixelAt(s, 100, y), kPageFill)) << describe(pixelAt(s, 100, y));
            EXPECT_TRUE(near(pixelAt(s, 1800, y), kPageFill)) << describe(pixelAt(s, 1800, y));
            EXPECT_TRUE(near(pixelAt(s, column.x - 1, y), kBorderLine));
            EXPECT_TRUE(near(pixelAt(s, column.x + column.w, y), kBorderLine));
        }
        EXPECT_EQ(blackPixels(s, 0, column.x - 4), 0);
        EXPECT_EQ(blackPixels(s, column.x + column.w + 4, 1920), 0);
    });
}

TEST_F(SoftwareFrameTest, TheHudKeepsToTheSafeAreaAndTheWorldIsDrawnBeneathIt) {
    // Only the top HUD, so its first drawn row is easy to find.
    keepOnly(game, [](Object, const ObjectData& d) { return d.anchor == ScreenAnchor::Top; });
    auto hudTop = [&](SafeArea safe, Rgb& corner) {
        int top = -1;
        inSoftware(game, 390, 844, safe, [&](SDL_Surface* s, const Renderer&) {
            corner = pixelAt(s, 195, 2);
            Rgb back = pixelAt(s, 195, 400);
            for (int y = 0; y < s->h && top < 0; ++y)
                for (int x = 0; x < s->w; ++x)
                    if (!near(pixelAt(s, x, y), back)) {
                        top = y;
                        break;
                    }
        });
        return top;
    };
    Rgb open{}, notched{};
    int plain = hudTop({}, open);
    int underNotch = hudTop({47, 0, 34, 0}, notched);
    ASSERT_GE(plain, 0);
    EXPECT_LT(plain, 30); // at the top of the screen, as in the 9:16 window
    EXPECT_NEAR(underNotch - plain, 47, 1);
    // Under the notch is the view's own background, not a band.
    EXPECT_TRUE(near(notched, open)) << describe(notched);
}

// The topmost row of pixels that differ from the view's background, or -1.
int firstDrawnRow(SDL_Surface* s) {
    Rgb back = pixelAt(s, 2, s->h / 2);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (!near(pixelAt(s, x, y), back)) return y;
    return -1;
}

TEST_F(SoftwareFrameTest, AStarFlyingToTheGaugeLeavesFromWhereItWasAndArrivesAtTheLiftedGauge) {
    FrgContr* frog = game.behaviour<FrgContr>("Player");
    ASSERT_NE(frog, nullptr);
    Object player = game.find("Player");
    const Vec3 from = player.position();
    Object star = game.world().copyTemplate(frog->Prf_StaAdd, &from);
    ASSERT_TRUE(star);
    keepOnly(game, [&](Object o, const ObjectData&) { return o == star; });
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 390, 844, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(sdl, nullptr);
    {
        FontLibrary fonts(game.engine().contentDir() + "/assets");
        TextureLibrary textures(sdl, game.engine().contentDir() + "/assets");
        TextCache texts(sdl, fonts);
        Renderer renderer(sdl, game.engine(), textures, texts);
        // Where the star's picture begins against where its place in the world is drawn.
        auto drawnAboveItsPlace = [&] {
            renderer.draw(1, 0);
            SDL_RenderPresent(sdl);
            const ObjectData* d = game.world().data(star);
            float half = d->sprite->size.y * std::fabs(star.localScale().y) * 0.5f *
                         renderer.mapping().pixelsPerUnit;
            Vec3 at = star.position();
            float place = renderer.mapping().toPixels({at.x, at.y}).y - half;
            return place - static_cast<float>(firstDrawnRow(surface));
        };
        EXPECT_NEAR(drawnAboveItsPlace(), 0, 3); // it leaves from the platform
        const float full = renderer.framing().topLift;
        ASSERT_GT(full, 100); // a tall phone: the HUD is well above its 9:16 place
        game.frames(90);      // 0.3 of its 0.35 s
        ASSERT_TRUE(game.world().alive(star));
        EXPECT_NEAR(drawnAboveItsPlace(), full * 0.3f / 0.35f, 6);
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
}

TEST(DesktopSmokeTest, TheWindowsShapeChangesThePictureButNeverTheGame) {
    if (std::string why = whyNoWindow(); !why.empty()) GTEST_SKIP() << why;
    const char* binary = std::getenv("HOPLARK_BINARY");
    const TempDir temp("hoplark_screens_test");
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path& dir = temp.path;
    auto read = [&](const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string game = " --scene game --seed 3 --autoplay --frames 1500 --data-dir '";
    std::string headless = std::string("'") + binary + "' --headless" + game +
                           (dir / "headless").string() + "' --dump '" +
                           (dir / "headless.json").string() + "' 2> /dev/null";
    ASSERT_EQ(std::system(headless.c_str()), 0) << headless;
    for (const char* size : {"390x844", "1920x1080"}) {
        SCOPED_TRACE(size);
        std::string name = size;
        std::string command = inWindow("1920x1920") + game + (dir / name).string() + "' --window " +
                              size + " --screenshot '" + (dir / (name + ".png")).string() +
                              "' --dump '" + (dir / (name + ".json")).string() + "' 2> /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_TRUE(read(name + ".json") == read("headless.json")) << "the game differs";

        SDL_Surface* loaded = IMG_Load((dir / (name + ".png")).string().c_str());
        ASSERT_NE(loaded, nullptr) << IMG_GetError();
        SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
        ASSERT_NE(image, nullptr);
        if (name == "390x844") {
            ASSERT_EQ(image->w, 390);
            ASSERT_EQ(image->h, 844);
            EXPECT_EQ(uniformRows(image), 0);
            EXPECT_EQ(blackPixels(image, 0, image->w), 0);
        } else {
            ASSERT_EQ(image->w, 1920);
            ASSERT_EQ(image->h, 1080);
            EXPECT_TRUE(near(pixelAt(image, 100, 540), kPageFill));
            EXPECT_TRUE(near(pixelAt(image, 1800, 540), kPageFill));
            EXPECT_EQ(blackPixels(image, 0, 650), 0);
            EXPECT_EQ(blackPixels(image, 1270, 1920), 0);
        }
        SDL_FreeSurface(image);
    }
}

TEST(DesktopSmokeTest, AGameRecordedInTheWindowReplaysHeadlessAndInTheWindowToItsState) {
    if (std::string why = whyNoWindow(); !why.empty()) GTEST_SKIP() << why;
    const char* binary = std::getenv("HOPLARK_BINARY");
    // Kept to look into when the test fails.
    const TempDir temp("hoplark_replay_test", true);
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path& dir = temp.path;
    std::filesystem::create_directories(dir / "data");
    auto path = [&](const char* name) {
        return std::string(1, '\'').append((dir / name).string()) + '\'';
    };
    // Measured frame times: the replay must carry every one of them.
    std::string record = inWindow("1080x1920") +
                         " --scene game --autoplay --seed 3 --frames 900 --data-dir " +
                         path("data") + " --record " + path("window.replay") + " --dump " +
                         path("window.json") + " 2> " + path("record.txt");
    ASSERT_EQ(std::system(record.c_str()), 0) << record;
    std::string replay = std::string("'") + binary + "' --headless --replay " +
                         path("window.replay") + " --dump " + path("headless.json") + " 2> " +
                         path("replay.txt");
    ASSERT_EQ(std::system(replay.c_str()), 0) << replay;
    auto read = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // And in the window again, where the measured frame times are not the ones used.
    std::string again = inWindow("1080x1920") + " --replay " + path("window.replay") + " --dump " +
                        path("again.json") + " 2> " + path("again.txt");
    ASSERT_EQ(std::system(again.c_str()), 0) << again;
    std::string window = read("window.json");
    EXPECT_FALSE(window.empty());
    EXPECT_TRUE(window == read("headless.json")) << "the headless replay's dump differs";
    EXPECT_TRUE(window == read("again.json")) << "the window replay's dump differs";
    EXPECT_NE(read("window.replay").find(" steps "), std::string::npos);
}

// ---- No two visible texts overlap in any picture of the screenshot set ----------------------

// Where one text shows in the picture: the box of the pixels that change when it is left out,
// so its rendered letters and edge count, and a text faded out or under an opaque panel does
// not.
struct TextBox {
    std::string name, text;
    int left = 0, top = 0, right = -1, bottom = -1; // inclusive pixels
    bool meets(const TextBox& o) const {
        return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
    }
};

constexpr int kShownDifference = 64; // of 255, in some channel: a quarter of full contrast

std::vector<Uint8> drawnPicture(hop::test::HeadlessGame& game, SDL_Renderer* sdl,
                                SDL_Surface* surface, TextureLibrary& textures, TextCache& texts) {
    Renderer renderer(sdl, game.engine(), textures, texts);
    renderer.draw(1, 0);
    SDL_RenderPresent(sdl);
    const auto* p = static_cast<const Uint8*>(surface->pixels);
    return {p, p + static_cast<std::size_t>(surface->pitch) * surface->h};
}

std::vector<TextBox> shownTexts(hop::test::HeadlessGame& game) {
    std::vector<TextBox> boxes;
    const int width = 540, height = 960;
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* sdl = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!sdl) {
        ADD_FAILURE() << "no software renderer: " << SDL_GetError();
        if (surface) SDL_FreeSurface(surface);
        return boxes;
    }
    {
        FontLibrary fonts(game.engine().contentDir() + "/assets");
        TextureLibrary textures(sdl, game.engine().contentDir() + "/assets");
        TextCache texts(sdl, fonts);
        std::vector<Object> candidates;
        game.world().forEachInHierarchy([&](Object o, const ObjectData& d) {
            if (!d.isTemplate && d.activeInHierarchy && d.text && !d.text->text.empty() &&
                d.text->color.a > 0)
                candidates.push_back(o);
        });
        const std::vector<Uint8> whole = drawnPicture(game, sdl, surface, textures, texts);
        for (Object o : candidates) {
            Text& text = *o.text();
            const float alpha = text.color.a;
            text.color.a = 0;
            const std::vector<Uint8> without = drawnPicture(game, sdl, surface, textures, texts);
            text.color.a = alpha;
            TextBox box{o.name(), text.text, width, height, -1, -1};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    std::size_t at = static_cast<std::size_t>(y) * surface->pitch + x * 4;
                    int most = 0;
                    for (int c = 0; c < 3; ++c)
                        most = std::max(most, std::abs(whole[at + c] - without[at + c]));
                    if (most < kShownDifference) continue;
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y);
                }
            if (box.right >= 0) boxes.push_back(box);
        }
    }
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(surface);
    return boxes;
}

// One game of the screenshot set (tools/screenshots.sh) and the frames its pictures are
// taken at; the frames just after the side death, while the panel comes in, too.
struct ShotGame {
    const char* name;
    const char* scene;
    std::uint64_t seed;
    bool autoplay;
    std::vector<std::pair<const char*, int>> prefs;
    std::vector<long> frames;
    long pressRankAt = -1; // presses the leaderboard button before this frame
};

void PrintTo(const ShotGame& g, std::ostream* os) { *os << g.name; }

std::vector<long> everyTenth(long from, long to) {
    std::vector<long> out;
    for (long f = from; f <= to; f += 10) out.push_back(f);
    return out;
}

class ScreenshotSetTexts : public ::testing::TestWithParam<ShotGame> {};

TEST_P(ScreenshotSetTexts, NoTwoShownTextsOverlapInAnyPicture) {
    const ShotGame& shot = GetParam();
    const TempDir temp("hoplark_texts_test");
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path& dir = temp.path;
    const DeploymentSettings settings = hop::test::testDeployment();
    if (shot.pressRankAt >= 0) {
        // Ten stored scores up to six digits, as the leaderboard picture has them.
        const int scores[] = {123456, 10479, 1566, 999, 825, 735, 722, 678, 608, 505};
        std::ofstream board(dir / "leaderboard.json");
        board << "{\"boards\": {\"" << settings.leaderboardId << "\": {\"runs\": 10, \"best\": [";
        for (int i = 0; i < 10; ++i)
            board << (i ? ", " : "") << "{\"date\": \"2026-12-" << (i < 9 ? "0" : "") << i + 1
                  << "\", \"run\": " << i + 1 << ", \"score\": " << scores[i] << "}";
        board << "]}}}\n";
    }
    hop::test::HeadlessGame game(shot.scene, shot.seed, settings);
    for (const auto& [key, value] : shot.prefs) game.prefs().setInt(key, value);
    LocalServicesSetup setup{dir.string(), SignIn::Succeeds, false, [](const std::string&) {}, {}};
    auto services = std::make_unique<LocalServices>(game.engine(), setup);
    Autoplayer player(1.0, shot.seed);
    int overlaps = 0, pictures = 0;
    for (long frame : shot.frames) {
        while (game.engine().frame() < frame) {
            if (game.engine().frame() + 1 == shot.pressRankAt) game.press("UI_Rank");
            if (shot.autoplay) player.beforeFrame(game.engine());
            game.frame();
        }
        std::vector<TextBox> boxes = shownTexts(game);
        ++pictures;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                if (boxes[i].meets(boxes[j])) {
                    ++overlaps;
                    ADD_FAILURE() << "frame " << frame << ": " << boxes[i].name << " \""
                                  << boxes[i].text << "\" meets " << boxes[j].name << " \""
                                  << boxes[j].text << "\"";
                }
    }
    EXPECT_EQ(pictures, static_cast<int>(shot.frames.size()));
    EXPECT_EQ(overlaps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Shots, ScreenshotSetTexts,
    ::testing::Values(ShotGame{"Splash", "splash", 1, false, {}, {200}},
                      ShotGame{"RunStart", "game", 3, false, {}, {240}},
                      ShotGame{"SeedThree",
                               "game",
                               3,
                               true,
                               {},
                               [] {
                                   std::vector<long> f{440, 1660, 3790, 4320, 62300};
                                   for (long k : everyTenth(62340, 62500)) f.push_back(k);
                                   f.push_back(62680);
                                   return f;
                               }()},
                      ShotGame{"TitleBelowBest", "game", 3, true, {{"TpScre", 5000}}, {62680}},
                      ShotGame{"HouseAd", "game", 3, true, {{"AdCntr", 3}}, {62800}},
                      ShotGame{"SeedTwo", "game", 2, true, {}, {4160, 4830, 6640}},
                      ShotGame{
                          "Leaderboard", "splash", 3, true, {{"TpScre", 123456}}, {27160}, 27040},
                      ShotGame{"Climb999", "game", 330, true, {}, {161700}}),
    [](const ::testing::TestParamInfo<ShotGame>& info) { return std::string(info.param.name); });

} // namespace
} // namespace hop::desktop

// The page's music arrives after the game has started: until then it is no missing file and
// its source is silent; once its file is in place, a source still playing it sounds.
TEST(LateClipTest, IsNoFaultWhileAwayAndSoundsOnceArrived) {
    namespace fs = std::filesystem;
    fs::path assets = fs::path(testing::TempDir()) / "hoplark-late-clip";
    fs::remove_all(assets);
    fs::create_directories(assets / "sounds");
    // OpenAL Soft's null device: no sound card needed, sources still play and stop.
    setenv("ALSOFT_DRIVERS", "null", 1);
    hop::desktop::OpenAlAudio audio(assets.string());
    audio.expectLater("sounds/music.ogg");
    std::string error;
    EXPECT_TRUE(audio.load("sounds/music.ogg", error)) << error;
    EXPECT_FALSE(audio.load("sounds/hop.ogg", error)) << "a clip not expected later is a fault";
    EXPECT_FALSE(error.empty());
    if (!audio.open()) GTEST_SKIP() << "OpenAL Soft's null device is not available";

    hop::World world;
    hop::Object music = world.create("music");
    world.data(music)->audio = std::make_unique<hop::AudioSource>();
    world.trackAudio(music);
    music.audio()->clip = "sounds/music.ogg";
    music.audio()->loop = true;
    music.audio()->play();
    audio.play(music);
    audio.update(world);
    EXPECT_FALSE(audio.sounding(music)) << "nothing to sound before the file is there";

    fs::copy_file("assets/sounds/music.ogg", assets / "sounds/music.ogg");
    audio.arrived("sounds/music.ogg");
    audio.update(world);
    EXPECT_TRUE(audio.sounding(music));

    // A source stopped before the file came stays silent after it.
    hop::desktop::OpenAlAudio later(assets.string());
    later.expectLater("sounds/music.ogg");
    ASSERT_TRUE(later.open());
    later.play(music);
    music.audio()->stop();
    later.arrived("sounds/music.ogg");
    later.update(world);
    EXPECT_FALSE(later.sounding(music));
}
