/*
 * Turns the command line into an Options value, or throws std::invalid_argument with a message for
 * the user at the first fault. parseOptions looks up each argument in the table of switches, then
 * in the table of names, then in readValued's chain of options with a value of their own kind.
 * Values are checked as they are read; rules between options wait for checkTogether at the end, so
 * they hold in whatever order the options come.
 */
#include "app/options.h"

#include "app/deployment.h"

#include <charconv>
#include <stdexcept>
#include <utility>

namespace hop {

namespace {

// from_chars takes no leading blank or plus sign, and no minus for an unsigned type, so "-1" fails
// for --seed. The end pointer must reach the end of the text: "12x" reads 12 but stops early and
// is refused, as are an empty text and a number too large for T.
template <class T> T parseNumber(const std::string& option, const std::string& text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument(option + ": expected a number, got \"" + text + "\"");
    return value;
}

// A failed stod leaves used at 0, which differs from the length of any text but an empty one. The
// empty text has its own test, as v would still be 0 and in range.
double parseFraction(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Written as a negated range so that NaN, which stod accepts and which fails both comparisons,
    // is refused too. "0.5x" reads three characters of four and fails on the length.
    if (used != text.size() || text.empty() || !(v >= 0 && v <= 1))
        throw std::invalid_argument(option + ": expected a number from 0 to 1, got \"" + text +
                                    "\"");
    return v;
}

// A moment of game time: a finite number of seconds, 0 or more.
double parseSeconds(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    double v = -1;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The upper bound also shuts out infinity, which stod accepts. Negative values are refused
    // because checkTogether reads a negative atSeconds as --at not given.
    if (used != text.size() || text.empty() || !(v >= 0 && v <= 1e9))
        throw std::invalid_argument(option + ": expected seconds, 0 or more, got \"" + text + "\"");
    return v;
}

} // namespace

// README.md's table of options lists exactly these; cli_test holds them to it.
std::string usage() {
    return "usage: hoplark [options]\n"
           "  --headless              no window or sound; simulated clock, as fast as it goes\n"
           "  --scene NAME|FILE       first scene (default: the splash scene)\n"
           "  --seed N                seed of the random draws\n"
           "  --frames N              stop after N frames, counted from the first scene: the\n"
           "                          splash runs 600 a second, the game 300, so without\n"
           "                          --scene game a few hundred frames end in the splash;\n"
           "                          with --runs, each run stops at N, reported unfinished\n"
           "  --at SECONDS            stop once the game's clock reaches SECONDS, counted from\n"
           "                          the first scene (the splash's time included)\n"
           "  --data-dir DIR          where stored preferences live\n"
           "  --settings FILE         deployment settings (default settings/deployment.json)\n"
           "  --board URL             the global board, http://HOST[:PORT] or\n"
           "                          https://HOST[:PORT], in place of the settings' boardUrl\n"
           "                          (the web page: ?board=URL)\n"
           "  --input FILE            scripted input: 'FRAME tap', 'FRAME key NAME', 'FRAME press "
           "OBJECT'\n"
           "  --dump FILE|-           write a JSON snapshot of the state at exit\n"
           "  --trace FILE --trace-every K   a snapshot line every K frames\n"
           "  --screenshot FILE       with --frames N or --at SECONDS: save the picture of that\n"
           "                          moment as PNG\n"
           "  --window WxH            window size (default 540x960)\n"
           "  --fullscreen            fill the screen\n"
           "  --autoplay              the built-in player taps by itself\n"
           "  --autoplay-skill P      0..1: how often it hops well (default 1)\n"
           "  --runs N                with --autoplay or --input: play N runs and print a summary\n"
           "  --signed-out            the game service refuses sign-in\n"
           "  --sign-in-pending       the game service never answers a sign-in\n"
           "  --figures               print frame pacing figures at exit\n"
           "  --verbose               also print the game's log lines (always in --dump)\n"
           "  --record FILE           write a replay of the game played\n"
           "  --replay FILE           play a replay back (headless or in a window)\n"
           "  --watch-best PLAYER     watch PLAYER's best run on the board, as a tap on the\n"
           "                          world rankings does; headless, the game ends with it\n"
           "  --help                  this text\n";
}

namespace {

// Options that only switch something on.
struct Switch {
    const char* option;
    // Points to a member of Options, so the same code can set whichever field the table names.
    bool Options::*field;
};
// A new switch needs a field in Options, a line here and its text in usage(). Two spellings may
// share a field, as --help and -h do.
constexpr Switch kSwitches[] = {
    {"--headless", &Options::headless},
    {"--help", &Options::help},
    {"-h", &Options::help},
    {"--fullscreen", &Options::fullscreen},
    {"--autoplay", &Options::autoplay},
    {"--signed-out", &Options::signedOut},
    {"--sign-in-pending", &Options::signInPending},
    {"--figures", &Options::figures},
    {"--verbose", &Options::verbose},
};

// Options that name a scene or a file. An empty name would quietly mean the default (the
// real data directory, say).
struct Name {
    const char* option;
    std::string Options::*field;
};
constexpr Name kNames[] = {
    {"--scene", &Options::scene},           {"--data-dir", &Options::dataDir},
    {"--settings", &Options::settingsFile}, {"--input", &Options::inputScript},
    {"--dump", &Options::dumpFile},         {"--trace", &Options::traceFile},
    {"--screenshot", &Options::screenshot}, {"--watch-best", &Options::watchBest},
};

// N is deduced from the array, so the same search serves both tables. The result points into a
// constant table, or is null when the option is not in it.
template <class Entry, std::size_t N>
const Entry* findOption(const Entry (&table)[N], const std::string& option) {
    for (const Entry& entry : table)
        if (option == entry.option) return &entry;
    return nullptr;
}

// "540x960" splits at the first x into 540 and 960. With a second x the rest, such as "960x2",
// fails in parseNumber, as does an empty side.
void readWindowSize(Options& o, const std::string& a, const std::string& v) {
    auto x = v.find('x');
    if (x == std::string::npos)
        throw std::invalid_argument("--window: expected WxH, got \"" + v + "\"");
    o.windowWidth = parseNumber<int>(a, v.substr(0, x));
    o.windowHeight = parseNumber<int>(a, v.substr(x + 1));
    // Both limits are allowed sizes: 64 and 16384 pass, 63 and 16385 do not.
    if (o.windowWidth < 64 || o.windowHeight < 64 || o.windowWidth > 16384 ||
        o.windowHeight > 16384)
        throw std::invalid_argument("--window: size out of range");
}

// The options with a value of their own kind; false for an option that is none of them.
template <class Value> bool readValued(Options& o, const std::string& a, Value&& value) {
    // value() moves on to the next argument, so it is called only in the branch that matched. An
    // unknown option leaves the position alone, and the false result lets parseOptions report it.
    if (a == "--seed") {
        o.seed = parseNumber<std::uint64_t>(a, value());
        // Any seed is a valid one, 0 included, so a separate flag tells checkTogether that --seed
        // was given.
        o.seedGiven = true;
    } else if (a == "--frames") {
        o.frames = parseNumber<long long>(a, value());
        // 0 is accepted as a limit; checkTogether reads a negative number as --frames not given.
        if (o.frames < 0) throw std::invalid_argument("--frames must be 0 or more");
    } else if (a == "--at") {
        o.atSeconds = parseSeconds(a, value());
    } else if (a == "--trace-every") {
        o.traceEvery = parseNumber<int>(a, value());
        if (o.traceEvery < 1) throw std::invalid_argument("--trace-every must be 1 or more");
    } else if (a == "--window") {
        readWindowSize(o, a, value());
    } else if (a == "--autoplay-skill") {
        o.autoplaySkill = parseFraction(a, value());
    } else if (a == "--runs") {
        o.runs = parseNumber<int>(a, value());
        if (o.runs < 1) throw std::invalid_argument("--runs must be 1 or more");
    } else if (a == "--board") {
        o.boardUrl = value();
        // The settings file's boardUrl goes through the same test, so both places take the same
        // addresses.
        if (!isBoardAddress(o.boardUrl))
            throw std::invalid_argument("--board: the board's address is http://HOST[:PORT] "
                                        "or https://HOST[:PORT], got \"" +
                                        o.boardUrl + "\"");
    } else if (a == "--record") {
        o.recordFile = value();
    } else if (a == "--replay") {
        o.replayFile = value();
    } else {
        return false;
    }
    return true;
}

// Options that each make sense, but not together.
void checkTogether(const Options& o) {
    // Runs once all options are read. A negative frames or atSeconds means not given, and the
    // first broken rule is the one reported.
    if (o.atSeconds >= 0 && o.frames >= 0)
        throw std::invalid_argument("--at and --frames both say when to stop: give one");
    if (!o.screenshot.empty() && o.frames < 0 && o.atSeconds < 0)
        throw std::invalid_argument("--screenshot needs --frames N or --at SECONDS");
    if (o.atSeconds >= 0 && o.runs > 0)
        throw std::invalid_argument("--runs stops each run at --frames N, not at --at");
    if (o.atSeconds >= 0 && !o.replayFile.empty())
        throw std::invalid_argument("--replay is cut short with --frames N, not with --at");
    if (o.signedOut && o.signInPending)
        throw std::invalid_argument("--signed-out and --sign-in-pending exclude each other");
    if (o.runs > 0 && !o.autoplay && o.inputScript.empty())
        throw std::invalid_argument("--runs needs --autoplay or --input");
    // A series loads scenes by itself, which no input of a replay says.
    if (!o.recordFile.empty() && o.runs > 0)
        throw std::invalid_argument("--record plays one game: leave out --runs");
    if (!o.watchBest.empty() && !o.recordFile.empty())
        throw std::invalid_argument(
            "--record plays the game with no board: leave out --watch-best");
    if (!o.watchBest.empty() && (o.runs > 0 || o.autoplay || !o.inputScript.empty()))
        throw std::invalid_argument("--watch-best plays a run of the board's, not the game's own: "
                                    "leave out --runs, --autoplay and --input");
    if (o.replayFile.empty()) return;
    // The replay says what these would.
    const std::pair<bool, const char*> fixed[] = {
        {!o.scene.empty(), "--scene"},         {o.seedGiven, "--seed"},
        {!o.dataDir.empty(), "--data-dir"},    {!o.settingsFile.empty(), "--settings"},
        {!o.inputScript.empty(), "--input"},   {o.autoplay, "--autoplay"},
        {o.signedOut, "--signed-out"},         {o.signInPending, "--sign-in-pending"},
        {!o.recordFile.empty(), "--record"},   {!o.boardUrl.empty(), "--board"},
        {!o.watchBest.empty(), "--watch-best"}};
    // The first match in the table is named, one at a time. --runs needs no entry: it asks for
    // --autoplay or --input above, and both are refused here.
    for (const auto& [given, name] : fixed)
        if (given)
            throw std::invalid_argument(std::string("--replay takes its own ") + name +
                                        " from the replay: leave it out");
}

} // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i onto the value, so the loop's own step then passes it. The next argument is
        // taken whatever it looks like, which lets --dump take "-".
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        if (const Switch* on = findOption(kSwitches, a)) {
            o.*on->field = true;
        } else if (const Name* named = findOption(kNames, a)) {
            const std::string& v = value();
            if (v.empty()) throw std::invalid_argument(a + " needs a name, got an empty one");
            // Assigned, not added: when an option is given twice, the last value stands.
            o.*named->field = v;
        } else if (!readValued(o, a, value)) {
            throw std::invalid_argument("unknown option \"" + a + "\" (see --help)");
        }
    }
    // readValued refuses numbers below 1, so 0 here means --trace-every was not given, and --trace
    // alone then takes a snapshot every frame.
    if (!o.traceFile.empty() && o.traceEvery == 0) o.traceEvery = 1;
    checkTogether(o);
    return o;
}

} // namespace hop
