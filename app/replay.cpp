/*
 * Turns a recorded game into checked text and back, and feeds it to the engine again as input.
 * ReplayRecorder collects time steps, touches, keys and presses per frame; formatReplay writes
 * them out, and writeReplay parses that text back before it stores it. Reading goes the other way:
 * the first line, then the check digest, then the lines one by one through a shared ParseState,
 * whose frame count must be known before events are accepted. ReplayInput then answers the
 * engine's questions from the parsed replay, and its presses go only to buttons that a tap could
 * reach on the screen.
 */
#include "app/replay.h"

#include "app/text_words.h"
#include "engine/durable_file.h"
#include "engine/file_read.h"
#include "engine/json_read.h"
#include "engine/world.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

namespace hop {

namespace {

constexpr const char* kMagic = "hoplark-replay";
constexpr std::size_t kLargestFile = 64 * 1024 * 1024; // far past any real game's
constexpr std::size_t kLargestSettings = 4096;         // six names and identifiers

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
    // Reached only by a value outside the enum. The reader knows no phase "?", so writeReplay
    // would refuse such a replay when it parses its text back.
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
    // Nine significant digits are enough for any 32-bit float, so the loop ends with a text that
    // reads back the same for every finite value. 0.1f is done at six digits as "0.1", while a
    // step of 1/60 s needs eight: "0.016666668".
    char buffer[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(buffer, nullptr) == value) break;
    }
    return buffer;
}

// JSON escapes newlines, so any name stays on its one line of the replay. Bytes that are not UTF-8
// become the replacement character, where the default handler would throw.
std::string quoted(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads the values of one line and puts the file name and line number before each complaint. It
// keeps a reference to the file name, so the string must outlive it.
class Reader {
public:
    Reader(const std::string& fileName, std::int64_t line) : fileName_(fileName), line_(line) {}
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument(place() + what);
    }
    std::string place() const { return fileName_ + ": line " + std::to_string(line_) + ": "; }
    std::int64_t integer(const std::string& text, std::int64_t low, std::int64_t high) const {
        // strtoll sets errno when the number overflows but does not clear it otherwise, so a value
        // left by an earlier call would look like an overflow here.
        errno = 0;
        char* end = nullptr;
        long long value = std::strtoll(text.c_str(), &end, 10);
        // An empty text has to be asked about by itself: strtoll leaves `end` at its terminating
        // zero, just as after a whole number. A character left at `end` means something followed
        // the digits.
        if (text.empty() || *end || errno == ERANGE || value < low || value > high)
            fail("expected a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", got \"" + text.substr(0, 40) + "\"");
        return value;
    }
    float seconds(const std::string& text) const {
        char* end = nullptr;
        // The range test below is written as a negation so that "nan", which strtof accepts, fails
        // it too. The text "0.1" reads as exactly 0.1f and so is still within range.
        float value = std::strtof(text.c_str(), &end);
        // The engine clamps every frame to 0..0.1 s, so nothing else can have been recorded.
        if (text.empty() || *end || !(value >= 0.0f && value <= 0.1f))
            fail("expected a time step from 0 to 0.1 s, got \"" + text.substr(0, 40) + "\"");
        return value;
    }
    nlohmann::json json(const std::string& text) const {
        nlohmann::json j = parseJsonOrDiscard(text);
        if (j.is_discarded()) fail("not valid JSON: " + text.substr(0, 60));
        return j;
    }
    std::string string(const std::string& text) const {
        nlohmann::json j = json(text);
        if (!j.is_string()) fail("expected a quoted string");
        return j.get<std::string>();
    }

private:
    const std::string& fileName_;
    std::int64_t line_;
};

// What the line readers share while one replay is parsed. The replay and the limits are
// references, so both must outlive it. `frames` is the count the file declares, while
// replay.steps.frames() is how many have had their time step so far; parseLines compares the two
// at the end.
struct ParseState {
    ParseState(Replay& r, const ReplayLimits& l) : replay(r), limits(l) {}
    Replay& replay;
    const ReplayLimits& limits;
    bool headerOnly = false;
    std::int64_t frames = 0;
    bool sawFrames = false, sawEnd = false;
    std::set<std::string> seen; // header lines read
};

// The lines before the frames, each at most once (but `file`): a new one is a row here.
struct HeaderField {
    const char* word;
    const char* missing; // what a replay without it lacks; null: the line may be left out
    bool repeats;
    bool json; // JSON, so not read when only the seed is wanted
    // `rest` is all that follows the first space of the line. A reader stores the value in the
    // replay or throws through `at`.
    void (*read)(const Reader& at, const std::string& rest, ParseState& state);
};

const HeaderField kHeader[] = {
    {"seed", "the seed", false, false,
     [](const Reader& at, const std::string& rest, ParseState& p) {
         // The seed may use all 64 unsigned bits, more than Reader::integer can hold. from_chars
         // takes no sign or leading space and reports overflow; the comparison of `end` rejects
         // anything after the digits.
         auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), p.replay.seed);
         if (rest.empty() || error != std::errc() || end != rest.data() + rest.size())
             at.fail("expected the seed, a whole number from 0 to 2^64 - 1, got \"" +
                     rest.substr(0, 40) + "\"");
     }},
    {"scene", nullptr, false, false,
     [](const Reader& at, const std::string& rest, ParseState& p) {
         p.replay.scene = at.string(rest);
     }},
    {"player", nullptr, false, false,
     [](const Reader& at, const std::string& rest, ParseState& p) {
         // Both words are accepted, though formatReplay writes this line only for autoplay.
         if (rest != "autoplay" && rest != "person") at.fail("player is autoplay or person");
         p.replay.autoplay = rest == "autoplay";
     }},
    {"sign-in", nullptr, false, false,
     [](const Reader& at, const std::string& rest, ParseState& p) {
         if (rest == "succeeds")
             p.replay.signIn = SignIn::Succeeds;
         else if (rest == "fails")
             p.replay.signIn = SignIn::Fails;
         else if (rest == "pending")
             p.replay.signIn = SignIn::Pending;
         else
             at.fail("sign-in is succeeds, fails or pending");
     }},
    {"date", nullptr, false, false,
     [](const Reader& at, const std::string& rest, ParseState& p) {
         if (middayOf(rest) == -1)
             at.fail("expected a date YYYY-MM-DD, got \"" + rest.substr(0, 40) + "\"");
         p.replay.date = rest;
     }},
    {"settings", "the settings", false, true,
     [](const Reader& at, const std::string& rest, ParseState& p) {
         if (rest.size() > kLargestSettings)
             at.fail("settings of " + std::to_string(rest.size()) + " bytes; at most " +
                     std::to_string(kLargestSettings));
         // Parsed only to check it. The text itself is kept, so formatReplay writes the same bytes
         // again.
         if (!at.json(rest).is_object()) at.fail("the settings must be a JSON object");
         p.replay.settings = rest;
     }},
    {"file", nullptr, true, true,
     [](const Reader& at, const std::string& rest, ParseState& p) {
         nlohmann::json j = at.json(rest);
         if (!j.is_array() || j.size() != 2 || !j[0].is_string() || !j[1].is_string())
             at.fail("expected [\"NAME\", \"CONTENT\"]");
         std::string name = j[0].get<std::string>();
         if (name != "preferences.json" && name != "leaderboard.json")
             at.fail("unknown stored file \"" + name.substr(0, 40) + "\"");
         // Since `file` lines may repeat, the check for a second line in readHeaderLine passes
         // them by, and a name given twice has to be caught here, before the assignment would
         // replace the first content.
         if (p.replay.files.count(name)) at.fail("the stored file \"" + name + "\" twice");
         p.replay.files[name] = j[1].get<std::string>();
     }},
    // The last line before the frames: what it claims is checked before anything is kept.
    {"frames", "the frame count", false, false,
     [](const Reader& at, const std::string& rest, ParseState& p) {
         // Half the range leaves room for sums such as steps.frames() + 1, which then cannot
         // overflow.
         std::int64_t frames = at.integer(rest, 1, INT64_MAX / 2);
         // Too long is a type of its own, apart from the std::invalid_argument of `fail`, so a
         // caller can tell a replay over its limit from a malformed one.
         if (frames > p.limits.maxFrames)
             throw ReplayTooLong(at.place() + std::to_string(frames) + " frames; at most " +
                                 std::to_string(p.limits.maxFrames) + " are played");
         p.frames = frames;
         p.sawFrames = true;
     }},
};

// Finds the row for the word and lets it read the rest. Since nothing in the header may follow the
// frame count, every header value is known by the time the first event is read.
void readHeaderLine(const Reader& at, const std::string& word, const std::string& rest,
                    ParseState& p) {
    if (p.sawFrames) at.fail("\"" + word.substr(0, 20) + "\" after the frame count");
    for (const HeaderField& field : kHeader) {
        if (word != field.word) continue;
        // A row that repeats is never put into `seen`, so it cannot also have a `missing` text:
        // parseLines would then report it as absent even when it was there.
        if (!field.repeats && !p.seen.insert(word).second)
            at.fail("a second \"" + word + "\" line");
        // A JSON line skipped here is already in `seen`, so a header without its settings is still
        // reported as missing them.
        if (!(p.headerOnly && field.json)) field.read(at, rest, p);
        return;
    }
    at.fail("unknown line \"" + word.substr(0, 20) + "\"");
}

// Appends the values of one steps line, each for the next frame or, as COUNTxSECONDS, for the next
// COUNT frames. With 4 frames read so far the line must begin with 5; "5 steps 3x0.02 0.05" then
// covers frames 5 to 8.
void readSteps(const Reader& at, std::int64_t frame, const std::string& argument, ParseState& p) {
    FrameSteps& steps = p.replay.steps;
    if (frame != steps.frames() + 1)
        at.fail("time steps must follow on from frame " + std::to_string(steps.frames() + 1));
    std::size_t next = 0;
    for (std::string value; !(value = nextWord(argument, next)).empty();) {
        std::size_t times = value.find('x');
        std::int64_t count = 1;
        if (times != std::string::npos) {
            // A count starts at 2, as a single frame is written without one. The declared frame
            // count is the upper bound, so one value cannot claim more than the whole game.
            count = at.integer(value.substr(0, times), 2, p.frames);
            value = value.substr(times + 1);
        }
        float seconds = at.seconds(value);
        // Compared by subtraction, so nothing can overflow. The difference is never negative, as
        // this same test keeps the steps within the declared count.
        if (count > p.frames - steps.frames()) at.fail("more time steps than frames");
        steps.append(seconds, count);
    }
    // A line without values has added nothing, so the steps still end at the frame before its own.
    if (steps.frames() < frame) at.fail("no time step");
}

// Reads a line that begins with a frame number. The number must lie within the declared count,
// which is why the frame count has to come first. Apart from steps, events may name frames in any
// order, as they are stored by frame.
void readEvent(const Reader& at, const std::string& word, const std::string& rest, ParseState& p) {
    if (!p.sawFrames) at.fail("an event before the frame count");
    std::int64_t frame = at.integer(word, 1, p.frames);
    std::size_t verbEnd = rest.find(' ');
    std::string verb = rest.substr(0, verbEnd);
    std::string argument = verbEnd == std::string::npos ? "" : rest.substr(verbEnd + 1);
    if (verb == "steps") return readSteps(at, frame, argument, p);
    const ReplayLimits& limits = p.limits;
    if (verb == "touches") {
        std::vector<TouchPhase>& touches = p.replay.input[frame].touches;
        // An empty list can stand for "not yet given" because a touches line without phases is
        // refused below.
        if (!touches.empty()) at.fail("a second touches line for frame " + word);
        std::size_t next = 0;
        for (std::string phase; !(phase = nextWord(argument, next)).empty();) {
            if (touches.size() == limits.maxTouchesPerFrame)
                at.fail("more than " + std::to_string(limits.maxTouchesPerFrame) +
                        " touches in one frame: no screen reports that many");
            if (phase == "began")
                touches.push_back(TouchPhase::Began);
            else if (phase == "moved")
                touches.push_back(TouchPhase::Moved);
            else if (phase == "stationary")
                touches.push_back(TouchPhase::Stationary);
            else if (phase == "ended")
                touches.push_back(TouchPhase::Ended);
            else
                at.fail("unknown touch phase \"" + phase.substr(0, 20) + "\"");
        }
        if (touches.empty()) at.fail("touches needs at least one phase");
    } else if (verb == "key") {
        std::vector<std::string>& keys = p.replay.input[frame].keys;
        std::string key = at.string(argument);
        // The recorder notes a key once a frame however often the game asks, so a second one
        // cannot come from a recording. Presses below may repeat, and their order is kept for
        // beforeFrame.
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            at.fail("the key \"" + key.substr(0, 20) + "\" twice in frame " + word);
        if (keys.size() == limits.maxKeysPerFrame)
            at.fail("more than " + std::to_string(limits.maxKeysPerFrame) + " keys in one frame");
        keys.push_back(std::move(key));
    } else if (verb == "press") {
        std::vector<std::string>& presses = p.replay.input[frame].presses;
        if (presses.size() == limits.maxPressesPerFrame)
            at.fail("more than " + std::to_string(limits.maxPressesPerFrame) +
                    " presses in one frame");
        presses.push_back(at.string(argument));
    } else {
        at.fail("unknown event \"" + verb.substr(0, 20) + "\"");
    }
}

// Reads the lines between the first and `bodyEnd`, up to the frame count when header only.
void parseLines(const std::string& text, std::size_t bodyEnd, const std::string& fileName,
                ParseState& p) {
    const bool headerOnly = p.headerOnly;
    // checkFirstLine must have run before: it makes sure there is a newline to find here.
    std::size_t begin = text.find('\n') + 1;
    std::int64_t number = 1;
    while (begin < bodyEnd) {
        ++number;
        // For a last line without a newline `find` gives npos, the largest size_t, so the minimum
        // is `bodyEnd`. parseReplay passes the position of the newline before the check line,
        // which ends the last line in the same way.
        std::size_t end = std::min(text.find('\n', begin), bodyEnd);
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        Reader at(fileName, number);
        std::size_t space = line.find(' ');
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        // A line that begins with a space ends up here too, as its first word is empty.
        if (word.empty()) at.fail("empty line");
        if (p.sawEnd) at.fail("nothing but the check may follow the end");
        // The first character decides the kind of line: a digit makes it an event, so no header
        // word may begin with one.
        if (std::isdigit(static_cast<unsigned char>(word[0]))) {
            readEvent(at, word, rest, p);
        } else if (word == "end") {
            if (!p.sawFrames) at.fail("the end before the frame count");
            if (rest.size() != 16 ||
                rest.find_first_not_of("0123456789abcdef") != std::string::npos)
                at.fail("expected the final state's digest, 16 hexadecimal digits");
            p.replay.finalDigest = rest;
            p.sawEnd = true;
        } else {
            readHeaderLine(at, word, rest, p);
            // Stops at the frame count, so the events, by far the longest part of a long game, are
            // not parsed for the header alone.
            if (headerOnly && p.sawFrames) break;
        }
    }
    Reader last(fileName, number);
    for (const HeaderField& field : kHeader)
        if (field.missing && !p.seen.count(field.word))
            last.fail(std::string("missing ") + field.missing);
    if (headerOnly) return;
    if (!p.sawEnd) last.fail("missing the end");
    // With the two equal, every frame from 1 to the declared count has a time step, and
    // stepSeconds does not throw for any of them.
    if (p.replay.frames() != p.frames)
        last.fail("time steps for " + std::to_string(p.replay.frames()) + " of " +
                  std::to_string(p.frames) + " frames");
}

// The first line: this format's name and version.
void checkFirstLine(const std::string& text, const std::string& fileName) {
    Reader first(fileName, 1);
    std::string magic = std::string(kMagic) + ' ';
    if (text.compare(0, magic.size(), magic) != 0)
        first.fail("not a replay (it does not start with \"" + magic + "VERSION\")");
    // Without a newline the length wraps to a huge one and substr takes all that is left, so a
    // wrong version is named before the missing line end is.
    std::string version = text.substr(magic.size(), text.find('\n') - magic.size());
    if (version != std::to_string(kReplayFormatVersion))
        first.fail("a replay of format version " + version.substr(0, 20) +
                   "; this build plays version " + std::to_string(kReplayFormatVersion));
    if (text.find('\n') == std::string::npos) first.fail("damaged: nothing after the first line");
}

// Where the name of the area under a tap is found: the buttons as the screen draws them,
// in scene units relative to the view's centre, in hierarchy order.
struct ButtonRect {
    Object object;
    float x0, y0, x1, y1;
    int order;
};

// The sprite's order counts first, then the text's, then the slider's. A button with none of them
// has order 0 and is ranked against the others by its place in the hierarchy.
int drawOrder(const ObjectData& d) {
    if (d.sprite) return d.sprite->sortingOrder;
    if (d.text) return d.text->sortingOrder;
    if (d.slider) return d.slider->sortingOrder;
    return 0;
}

// The screen shows 9:16 of the camera's view; every window and page letterboxes to it.
constexpr float kViewAspect = 9.0f / 16.0f;

// Collects the rectangles of the active buttons and sets half the size of the view. The first
// object with a camera, in hierarchy order, gives the centre and the height; a view height of 10
// gives halves of 5 and 2.8125. Without a camera the view is 10 high around the origin.
std::vector<ButtonRect> buttonsOnScreen(Engine& engine, float& halfWidth, float& halfHeight) {
    World& world = engine.world();
    Object camera;
    world.forEachInHierarchy([&](Object o, const ObjectData& d) {
        if (!camera && d.camera) camera = o;
    });
    Vec3 centre = camera ? world.worldPosition(camera) : Vec3{};
    halfHeight = (camera ? camera.camera()->viewHeight : 10.0f) * 0.5f;
    halfWidth = halfHeight * kViewAspect;
    std::vector<ButtonRect> rects;
    world.forEachActive(false, [&](std::uint32_t index, ObjectData& d, bool screen) {
        // Only the flag of a root object counts. Others go by the value handed to the callback,
        // which returns it unchanged.
        if (d.parent == ObjectData::kNone) screen = d.screenSpace;
        if (d.button) {
            Object o = world.handle(index);
            Vec3 at = world.worldTransform(o).t;
            Vec3 scale = world.lossyScale(o);
            // Objects in screen space are already placed relative to the centre of the view; the
            // others have to be moved there to be compared with them.
            if (!screen) at = at - centre;
            // A negative scale mirrors a button; without fabs its left and right edges would
            // change places and the rectangle would count as empty.
            float hx = std::fabs(d.button->size.x * scale.x) * 0.5f;
            float hy = std::fabs(d.button->size.y * scale.y) * 0.5f;
            rects.push_back({o, at.x - hx, at.y - hy, at.x + hx, at.y + hy, drawOrder(d)});
        }
        return screen;
    });
    return rects;
}

// Whether some point of the button `k` in view has no button drawn over it: the highest
// sorting order takes a tap, the later of two equal ones.
bool reachable(const std::vector<ButtonRect>& rects, std::size_t k, float halfWidth,
               float halfHeight) {
    const ButtonRect& b = rects[k];
    float x0 = std::max(b.x0, -halfWidth), x1 = std::min(b.x1, halfWidth);
    float y0 = std::max(b.y0, -halfHeight), y1 = std::min(b.y1, halfHeight);
    // Nothing of the button is in view, or it has no area.
    if (!(x0 < x1 && y0 < y1)) return false;
    std::vector<const ButtonRect*> over;
    for (std::size_t j = 0; j < rects.size(); ++j)
        if (j != k && (rects[j].order > b.order || (rects[j].order == b.order && j > k)))
            over.push_back(&rects[j]);
    // The edges of everything over it cut the visible part into cells; one free cell is enough.
    std::vector<float> xs{x0, x1}, ys{y0, y1};
    // Only edges strictly inside the visible part cut it. For a button from 0 to 4 across, with
    // another over its full height from 1 to 3, `xs` becomes 0, 1, 3, 4, and the first cell, with
    // its middle at 0.5, is free.
    for (const ButtonRect* o : over) {
        for (float x : {o->x0, o->x1})
            if (x > x0 && x < x1) xs.push_back(x);
        for (float y : {o->y0, o->y1})
            if (y > y0 && y < y1) ys.push_back(y);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            // Two buttons that share an edge put it into the list twice, which gives a cell
            // without area where no tap can land.
            if (!(xs[i] < xs[i + 1] && ys[j] < ys[j + 1])) continue;
            float cx = (xs[i] + xs[i + 1]) * 0.5f, cy = (ys[j] + ys[j + 1]) * 0.5f;
            // No edge runs through the inside of a cell, so its middle point answers for the whole
            // of it.
            bool covered = std::any_of(over.begin(), over.end(), [&](const ButtonRect* o) {
                return cx >= o->x0 && cx <= o->x1 && cy >= o->y0 && cy <= o->y1;
            });
            if (!covered) return true;
        }
    return false;
}

} // namespace

// A 64-bit FNV-1a hash in hexadecimal. The xor has to stay before the multiplication and the bytes
// unsigned: a change to either gives other digests, and replays already written would fail their
// check.
std::string textDigest(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char buffer[17];
    // The leading zeros are kept, so the text always has the 16 digits that parseLines asks of the
    // final digest.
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

// Noon of the given day in local time, or -1 when the text is not a real date from 1970 on written
// as YYYY-MM-DD. Noon keeps clear of the clock changes around midnight that could move the time to
// a neighbouring day.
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
    // mktime does not refuse a day that does not exist but rolls it over, 2023-02-31 to
    // 2023-03-03. Writing the result out again and comparing shows this, and also catches digits
    // replaced by spaces or signs.
    std::time_t when = std::mktime(&t);
    if (when == -1 || localDate(when) != date) return -1; // 31 February, say
    return when;
}

// Writes the lines in the order the parser demands: header, frame count, events, end, check.
// Values are not checked here; writeReplay finds what the parser would refuse.
std::string formatReplay(const Replay& r) {
    using std::to_string;
    std::string out = std::string(kMagic) + ' ' + to_string(kReplayFormatVersion) + '\n';
    out += "seed " + to_string(r.seed) + '\n';
    if (!r.scene.empty()) out += "scene " + quoted(r.scene) + '\n';
    if (r.autoplay) out += "player autoplay\n"; // a person's replay, as before, says nothing
    out += std::string("sign-in ") + signInName(r.signIn) + '\n';
    if (!r.date.empty()) out += "date " + r.date + '\n';
    out += "settings " + r.settings + '\n';
    for (const auto& [name, content] : r.files) {
        nlohmann::json file = emptyArray();
        file.push_back(name);
        file.push_back(content);
        out += "file " + file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    }
    out += "frames " + to_string(r.frames()) + '\n';
    // Events go in among the steps lines, in frame order, so the file reads as the game went.
    auto inputs = r.input.begin();
    // `inputs` moves on between calls, so each event is written once. This relies on r.input being
    // sorted by frame.
    auto writeInputs = [&](std::int64_t upTo) {
        for (; inputs != r.input.end() && inputs->first <= upTo; ++inputs) {
            const auto& [frame, f] = *inputs;
            // A frame in which the game read no touches may still have an entry. It gets no line,
            // as the parser refuses one without phases.
            if (!f.touches.empty()) {
                out += to_string(frame) + " touches";
                for (TouchPhase p : f.touches) out += std::string(" ") + phaseName(p);
                out += '\n';
            }
            for (const std::string& k : f.keys)
                out += to_string(frame) + " key " + quoted(k) + '\n';
            for (const std::string& p : f.presses)
                out += to_string(frame) + " press " + quoted(p) + '\n';
        }
    };
    // Each steps line gives the steps of the frames from its own on, a value a frame or
    // COUNTxSECONDS for a run of equal ones: both hosts and a headless game step by the
    // scene's fixed frame, so a run a scene.
    constexpr int kValuesPerLine = 12;
    const std::vector<FrameSteps::Run>& runs = r.steps.runs();
    std::size_t run = 0;
    std::int64_t first = 1; // the first frame of `run`
    while (run < runs.size()) {
        // Events of earlier frames go first. Runs of 3 frames at 0.02 and 1 at 0.05 give "1 steps
        // 3x0.02 0.05" and leave `first` at 5; an event of frame 2 then follows that line.
        writeInputs(first - 1);
        out += to_string(first) + " steps";
        for (int values = 0; values < kValuesPerLine && run < runs.size(); ++values, ++run) {
            out += ' ';
            if (runs[run].count > 1) out += to_string(runs[run].count) + 'x';
            out += floatText(runs[run].seconds);
            first += runs[run].count;
        }
        out += '\n';
    }
    // Events of frames past the last time step are left out, since the parser accepts none beyond
    // the frame count.
    writeInputs(r.frames());
    out += "end " + r.finalDigest + '\n';
    // The digest covers everything up to and including the newline of the end line, the same range
    // that parseReplay checks.
    return out + "check " + textDigest(out) + '\n';
}

// Checks the digest over the whole text before any line is parsed, so a damaged file is reported
// as damaged and not as some odd line in its middle.
Replay parseReplay(const std::string& text, const std::string& fileName,
                   const ReplayLimits& limits) {
    checkFirstLine(text, fileName);
    // The check line: the last, ending with a newline, a digest of everything before it.
    std::size_t lastBegin = text.size() >= 2 ? text.rfind('\n', text.size() - 2) + 1 : 0;
    std::int64_t lines = std::count(text.begin(), text.end(), '\n');
    Reader last(fileName, std::max<std::int64_t>(lines, 1));
    // `back` needs a text that is not empty, which checkFirstLine has made sure of.
    if (text.back() != '\n' || text.compare(lastBegin, 6, "check ") != 0)
        last.fail("damaged: the file ends before its check line (cut short?)");
    // The 7 are the six characters of "check " and the final newline.
    std::string_view digest(text.data() + lastBegin + 6, text.size() - lastBegin - 7);
    if (digest != textDigest(std::string_view(text.data(), lastBegin)))
        last.fail("damaged: the check digest does not match the content");
    Replay r;
    ParseState state(r, limits);
    parseLines(text, lastBegin == 0 ? 0 : lastBegin - 1, fileName, state);
    return r;
}

// Reads only as far as the frame count, without looking at the check line, so the text may be cut
// off after that count. Settings and stored files must not be taken from the result: their JSON is
// left unread.
Replay parseReplayHeader(const std::string& text, const std::string& fileName) {
    checkFirstLine(text, fileName);
    Replay r;
    ReplayLimits any;
    any.maxFrames = INT64_MAX / 2; // the count is the whole reader's to judge
    ParseState state(r, any);
    state.headerOnly = true;
    parseLines(text, text.size(), fileName, state);
    return r;
}

Replay readReplay(const std::string& path, const ReplayLimits& limits) {
    std::string text;
    try {
        text = readWholeFile(path, kLargestFile);
    } catch (const std::exception& e) {
        std::string message = e.what(); // "PATH: cannot open the file: why"
        // The search starts after the path, which might itself contain these words.
        std::size_t file = message.find(" the file", path.size());
        if (file != std::string::npos) message.replace(file, 9, " the replay");
        throw std::invalid_argument(message);
    }
    // Outside the try block, so its exceptions, ReplayTooLong among them, reach the caller
    // unchanged.
    return parseReplay(text, path, limits);
}

void writeReplay(const std::string& path, const Replay& replay) {
    std::string text = formatReplay(replay);
    try {
        // Done before the file is touched, so a replay that fails leaves whatever is at the path
        // as it was.
        parseReplay(text, path);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the replay is not written, as it could not be "
                                             "played back: ") +
                                 e.what());
    }
    try {
        writeFileDurably(path, text);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot write the replay: ") + e.what());
    }
}

// Adds `count` frames of the same step, lengthening the last run if it has that step. runs_ and
// ends_ always have equal length, and ends_ holds the last frame of each run: 3 frames of 0.02 and
// then 2 of 0.05 give the ends 3 and 5. A count of zero does nothing, which `set` relies on.
void FrameSteps::append(float seconds, std::int64_t count) {
    if (count <= 0) return;
    // Bitwise, so that 0 and -0 stay apart as the text keeps them.
    if (!runs_.empty() && std::memcmp(&runs_.back().seconds, &seconds, sizeof seconds) == 0) {
        runs_.back().count += count;
        ends_.back() += count;
    } else {
        runs_.push_back({count, seconds});
        ends_.push_back(frames_ + count);
    }
    frames_ += count;
}

// Makes `frame` the last one, with the given step. With runs of 3 and 2 frames, setting frame 3
// drops the whole second run and one frame of the first, then appends the new step.
void FrameSteps::set(std::int64_t frame, float seconds) {
    if (frame < 1) return;
    while (frames_ >= frame) { // the frames from `frame` on are dropped
        std::int64_t drop = std::min(runs_.back().count, frames_ - frame + 1);
        runs_.back().count -= drop;
        ends_.back() -= drop;
        frames_ -= drop;
        if (runs_.back().count == 0) {
            runs_.pop_back();
            ends_.pop_back();
        }
    }
    // Frames that were skipped get a step of 0, so that frame numbers and steps stay in line:
    // after frame 4, setting frame 7 fills 5 and 6.
    append(0.0f, frame - 1 - frames_);
    append(seconds, 1);
    lastRun_ = 0;
}

// Playback asks for frames in order, so the run found last or the one after it nearly always fits;
// otherwise a binary search finds the first run that ends at or after the frame. The const call
// updates lastRun_, so threads must not share one object without a lock.
float FrameSteps::at(std::int64_t frame) const {
    if (frame < 1 || frame > frames_)
        throw std::out_of_range("no time step for frame " + std::to_string(frame));
    auto holds = [&](std::size_t run) {
        return run < runs_.size() && frame <= ends_[run] && frame > ends_[run] - runs_[run].count;
    };
    if (!holds(lastRun_)) {
        if (holds(lastRun_ + 1))
            ++lastRun_;
        else
            lastRun_ = static_cast<std::size_t>(
                std::lower_bound(ends_.begin(), ends_.end(), frame) - ends_.begin());
    }
    return runs_[lastRun_].seconds;
}

void ReplayRecorder::frameStep(std::int64_t frame, float seconds) {
    replay_.steps.set(frame, seconds);
}

void ReplayRecorder::touchesRead(std::int64_t frame, const std::vector<Touch>& touches) {
    std::vector<TouchPhase>& phases = replay_.input[frame].touches;
    // A later reading in the same frame replaces the earlier one. Only the phases are kept, not
    // the positions.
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
    // The replay counts its frames from its own start, so the engine's number is shifted by
    // firstFrame_ before the lookup.
    auto it = replay_.input.find(engine_.frame() - firstFrame_);
    return it == replay_.input.end() ? nullptr : &it->second;
}

const std::vector<Touch>& ReplayInput::touches() const {
    // The list is built once for each engine frame and returned by reference, so its content
    // changes when touches are asked for in a later frame.
    if (touchesFrame_ != engine_.frame()) {
        touchesFrame_ = engine_.frame();
        touches_.clear();
        // A touch gets its place in the list as its identifier and the origin as its position, as
        // the replay holds neither.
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

// Presses the first button of that name that a tap could reach and the engine accepts. `fault` is
// set only when it returns false.
bool pressAsTapped(Engine& engine, const std::string& name, std::string& fault) {
    // The buttons as the screen shows them between the frames, anew for each press: one may
    // open or close what another can reach.
    float halfWidth = 0, halfHeight = 0;
    std::vector<ButtonRect> rects = buttonsOnScreen(engine, halfWidth, halfHeight);
    bool named = false;
    for (std::size_t k = 0; k < rects.size(); ++k) {
        // Several buttons may share a name, so one that is covered or refused does not end the
        // search.
        if (rects[k].object.name() != name) continue;
        named = true;
        if (reachable(rects, k, halfWidth, halfHeight) && engine.pressButton(rects[k].object))
            return true;
    }
    fault = (named ? "no tap on the screen reaches the button \"" : "no pressable button \"") +
            name.substr(0, 40) + "\"";
    return false;
}

std::vector<std::string> ReplayInput::beforeFrame(Engine& engine, std::int64_t frame) {
    std::vector<std::string> faults;
    auto it = replay_.input.find(frame);
    if (it == replay_.input.end()) return faults;
    std::string fault;
    // The presses run in recorded order, and one that fails is noted without holding back the
    // rest.
    for (const std::string& name : it->second.presses)
        if (!pressAsTapped(engine, name, fault))
            faults.push_back("frame " + std::to_string(frame) + ": " + fault);
    return faults;
}

// Throws std::out_of_range for a frame the replay does not have.
float ReplayInput::stepSeconds(std::int64_t frame) const { return replay_.steps.at(frame); }

} // namespace hop
