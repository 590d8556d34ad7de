// What an operator sees of a board: its figures at GET /metrics, read by a strict parser of
// Prometheus' text format, moving as runs are stored and refused; who may read them; and on
// PostgreSQL, a burst of requests served within the board's connection limit.

#include "board/board_process.h"
#include "board/postgres_server.h"
#include "board/run_fixture.h"
#include "server/metrics.h"
#include "server/verifier_pool.h"

#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace hop {
namespace {

using Json = nlohmann::json;

// ---- A strict reader of the text exposition format, version 0.0.4 ----

struct Scrape {
    std::map<std::string, std::string> types; // family name: counter, gauge, histogram
    std::map<std::string, std::string> help;
    // "name{a=\"x\",le=\"1\"}" (labels unescaped, in order) to value
    std::map<std::string, double> samples;
    // Each histogram series' buckets in the order they came: (le, count).
    std::map<std::string, std::vector<std::pair<double, double>>> buckets;

    // For a figure that has to be there: an absent series throws, which fails the test with the
    // series' name instead of passing for a zero.
    double at(const std::string& series) const {
        auto it = samples.find(series);
        if (it == samples.end()) throw std::runtime_error("no series " + series);
        return it->second;
    }
    double get(const std::string& series) const { // 0 when absent: a series not yet fed
        auto it = samples.find(series);
        return it == samples.end() ? 0 : it->second;
    }
};

// Letters and underscores may stand anywhere, digits anywhere but first, and a colon in metric
// names but not in label names: "a1" passes, "1a" and "" do not. The casts are needed because the
// character tests are undefined for a negative char.
bool metricName(const std::string& s, bool label) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool ok = std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
                        (!label && c == ':') ||
                        (i > 0 && std::isdigit(static_cast<unsigned char>(c)));
        if (!ok) return false;
    }
    return true;
}

// The three special spellings are matched by hand; the rest goes to std::stod, which stops quietly
// at the first character it cannot use. Comparing used with the length turns that into a refusal:
// "12x" uses 2 of 3 characters and throws. Text that is no number, or one out of range, throws
// from std::stod itself, so callers catch std::exception.
double sampleValue(const std::string& text) {
    if (text == "+Inf") return INFINITY;
    if (text == "-Inf") return -INFINITY;
    if (text == "NaN") return NAN;
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    if (used != text.size() || text.empty()) throw std::runtime_error("bad value " + text);
    return v;
}

// Throws std::runtime_error naming the line at the first departure from the format.
Scrape parseScrape(const std::string& text) {
    Scrape out;
    // An empty text passes and gives an empty Scrape. For the rest, the final line break
    // guarantees that the search for '\n' below succeeds for each line, so end is never npos and
    // at always moves forward.
    if (!text.empty() && text.back() != '\n') throw std::runtime_error("no final line break");
    // Set by HELP and TYPE lines and checked by each sample. As neither line may come twice for a
    // name, nor after its samples, a family's samples have to stand in one block: once another
    // family is declared, the earlier one cannot be taken up again.
    std::string family; // the family whose samples may follow
    std::set<std::string> seenFamilies;
    std::size_t lineNo = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        // Builds the exception and leaves the throwing to the caller, so that each check below
        // reads as a throw. It captures by reference, and line and lineNo are those of the current
        // pass.
        auto bad = [&](const std::string& why) {
            return std::runtime_error("line " + std::to_string(lineNo) + " \"" + line +
                                      "\": " + why);
        };
        if (line.empty()) throw bad("empty line");
        if (line[0] == '#') {
            // For "# HELP demo_depth Depth." sp1 is 6 and sp2 is 17, which gives the word "HELP",
            // the name "demo_depth" and the rest "Depth.". Without a second space sp2 is npos: the
            // name then runs to the end of the line and the rest is empty.
            std::size_t sp1 = line.find(' ', 2), sp2 = line.find(' ', sp1 + 1);
            const std::string word = line.substr(2, sp1 - 2);
            if (line.compare(0, 2, "# ") != 0 || sp1 == std::string::npos) throw bad("comment");
            const std::string name = line.substr(sp1 + 1, sp2 - sp1 - 1);
            if (!metricName(name, false)) throw bad("family name");
            const std::string rest = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
            if (word == "HELP") {
                if (out.help.count(name)) throw bad("second HELP");
                std::string help;
                // HELP text knows two escapes, a doubled backslash and \n. A quote stands there as
                // it is, unlike in a label value, so an escaped quote is refused here.
                for (std::size_t i = 0; i < rest.size(); ++i) {
                    if (rest[i] != '\\') {
                        help += rest[i];
                        continue;
                    }
                    if (++i >= rest.size()) throw bad("escape at the end");
                    if (rest[i] == '\\')
                        help += '\\';
                    else if (rest[i] == 'n')
                        help += '\n';
                    else
                        throw bad("unknown escape in HELP");
                }
                // Help and type have to be known before the first sample, because the sample
                // checks below depend on both.
                if (seenFamilies.count(name)) throw bad("HELP after samples");
                out.help[name] = help;
            } else if (word == "TYPE") {
                if (out.types.count(name)) throw bad("second TYPE");
                if (rest != "counter" && rest != "gauge" && rest != "histogram" &&
                    rest != "summary" && rest != "untyped")
                    throw bad("unknown type");
                out.types[name] = rest;
                if (seenFamilies.count(name)) throw bad("TYPE after samples");
            } else
                throw bad("a comment that is neither HELP nor TYPE");
            family = name;
            continue;
        }
        // name{label="value",...} value
        std::size_t i = 0;
        while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
        const std::string name = line.substr(0, i);
        if (!metricName(name, false)) throw bad("sample name");
        // Three texts grow side by side: series with its full labels for samples, withoutLe to
        // group a histogram's buckets, and le for the bucket's bound. For
        // demo_seconds_bucket{le="1"} the labels are le="1", withoutLe stays empty and le is "1".
        std::string series = name, labelsText, withoutLe, le;
        std::set<std::string> labelNames;
        if (i < line.size() && line[i] == '{') {
            ++i;
            while (i < line.size() && line[i] != '}') {
                std::size_t eq = line.find('=', i);
                if (eq == std::string::npos) throw bad("label without =");
                const std::string label = line.substr(i, eq - i);
                // The insert does double duty: it remembers the name and reports a label given
                // twice on one sample.
                if (!metricName(label, true) || !labelNames.insert(label).second)
                    throw bad("label name " + label);
                if (eq + 1 >= line.size() || line[eq + 1] != '"') throw bad("unquoted label");
                std::string value;
                // Read character by character, not searched for the next quote, since a value may
                // hold an escaped quote as well as commas, equals signs and braces. The loop
                // leaves i on the closing quote.
                for (i = eq + 2;; ++i) {
                    if (i >= line.size()) throw bad("unterminated label value");
                    const char c = line[i];
                    if (c == '"') break;
                    if (c != '\\') {
                        value += c;
                        continue;
                    }
                    if (++i >= line.size()) throw bad("escape at the end");
                    if (line[i] == '\\' || line[i] == '"')
                        value += line[i];
                    else if (line[i] == 'n')
                        value += '\n';
                    else
                        throw bad("unknown escape in a label value");
                }
                ++i; // past the closing quote
                // The value goes in unescaped, so a test can look a series up by the string it
                // passed to Metrics, without repeating the escaping.
                const std::string pair = label + "=\"" + value + "\"";
                labelsText += (labelsText.empty() ? "" : ",") + pair;
                if (label == "le")
                    le = value;
                else
                    withoutLe += (withoutLe.empty() ? "" : ",") + pair;
                // A comma may be followed by another label or by the closing brace, as the format
                // allows a trailing comma. With neither a comma nor a brace after the quote, the
                // line is refused.
                if (i < line.size() && line[i] == ',')
                    ++i;
                else if (i >= line.size() || line[i] != '}')
                    throw bad("labels run on");
            }
            if (i >= line.size()) throw bad("unterminated labels");
            ++i;
            series += "{" + labelsText + "}";
        }
        if (i >= line.size() || line[i] != ' ') throw bad("no value");
        const std::string value = line.substr(i + 1);
        if (value.find(' ') != std::string::npos) throw bad("a timestamp or more");
        // Checked before the value is stored, since assigning through the map would silently
        // replace the earlier figure.
        if (out.samples.count(series)) throw bad("a series twice");
        try {
            out.samples[series] = sampleValue(value);
        } catch (const std::exception&) {
            throw bad("value");
        }
        // The sample belongs to the family just declared, as its type names its series.
        const std::string& type = out.types.count(family) ? out.types[family] : "";
        bool ours = name == family;
        // A histogram writes no series under its bare name, so the plain comparison above is
        // replaced, not widened: demo_seconds itself would be refused, demo_seconds_sum is taken.
        if (type == "histogram")
            ours =
                name == family + "_bucket" || name == family + "_sum" || name == family + "_count";
        if (!ours || !out.help.count(family)) throw bad("a sample outside its family");
        // This length check must come first: in the next one name.size() - 6 would wrap round for
        // a shorter name.
        if (type == "counter" && name.size() < 6) throw bad("counter name");
        if (type == "counter" && name.compare(name.size() - 6, 6, "_total") != 0)
            throw bad("a counter's name ends in _total");
        // Gauges may fall below zero. For the other types a negative figure is refused, a
        // histogram's sum included.
        if (type != "gauge" && out.samples[series] < 0) throw bad("a negative count");
        if (name == family + "_bucket") {
            if (!labelNames.count("le")) throw bad("bucket without le");
            try {
                out.buckets[family + "{" + withoutLe + "}"].push_back(
                    {sampleValue(le), out.samples[series]});
            } catch (const std::exception&) {
                throw bad("le is no number");
            }
        }
        seenFamilies.insert(family);
    }
    // Each histogram's buckets rise with their bounds to +Inf, which equals its count.
    for (const auto& [series, list] : out.buckets) {
        // Bounds must rise strictly, while counts may stay level, as an empty bucket adds nothing
        // to the one before. Writing the first test as "not greater" also refuses a NaN bound, for
        // which each comparison is false.
        for (std::size_t i = 1; i < list.size(); ++i)
            if (!(list[i].first > list[i - 1].first) || list[i].second < list[i - 1].second)
                throw std::runtime_error(series + ": buckets rise and are cumulative");
        if (list.empty() || !std::isinf(list.back().first))
            throw std::runtime_error(series + ": the last bucket is not +Inf");
        // Turns the bucket key back into the name of the count series. "demo_seconds{}" has
        // nothing between its braces and becomes "demo_seconds_count"; with labels inside, the
        // braces are kept. If that series is missing, at() throws.
        const std::size_t brace = series.find('{');
        const std::string inside = series.substr(brace + 1, series.size() - brace - 2);
        const std::string count =
            series.substr(0, brace) + "_count" + (inside.empty() ? "" : "{" + inside + "}");
        if (out.at(count) != list.back().second)
            throw std::runtime_error(series + ": the +Inf bucket is not the count");
    }
    // The loop above sees a histogram only through its buckets. This one catches a family declared
    // as a histogram that wrote none of them and no count either.
    for (const auto& [name, type] : out.types)
        if (type == "histogram" && !out.samples.count(name + "_count"))
            throw std::runtime_error(name + ": a histogram without its count");
    return out;
}

// ---- The figures on their own ----

TEST(Metrics, TextParsesStrictlyWithEscapesHistogramAndReaders) {
    Metrics m;
    m.declareCounter("demo_runs_total", "Runs \\ \"quoted\"\nsecond line.");
    m.declareGauge("demo_depth", "Depth.");
    m.declareHistogram("demo_seconds", "Seconds.", {0.5, 1, 2});
    double depth = 3;
    // The lambda holds depth by reference, so a later change to the variable shows without another
    // call to Metrics.
    m.gaugeReader("demo_read", "Read at scrape.", [&depth] { return depth; });
    // One value with a backslash, quotes and a line break needs all three label escapes at once,
    // and must come back from the parser unchanged.
    const std::string awkward = "back\\slash \"quote\"\nbreak";
    m.add("demo_runs_total", {{"result", awkward}});
    m.add("demo_runs_total", {{"result", "stored"}}, 2);
    m.set("demo_depth", 7);
    // A value on a bound belongs in that bound's bucket: le is "at most".
    for (double v : {0.1, 0.5, 0.75, 2.0, 9.0}) m.observe("demo_seconds", v);

    Scrape s = parseScrape(m.text());
    EXPECT_EQ(s.help.at("demo_runs_total"), "Runs \\ \"quoted\"\nsecond line.");
    EXPECT_EQ(s.types.at("demo_seconds"), "histogram");
    EXPECT_EQ(s.at("demo_runs_total{result=\"" + awkward + "\"}"), 1);
    EXPECT_EQ(s.at("demo_runs_total{result=\"stored\"}"), 2);
    EXPECT_EQ(s.at("demo_depth"), 7);
    EXPECT_EQ(s.at("demo_read"), 3);
    // Buckets are cumulative. Of 0.1, 0.5, 0.75, 2 and 9, two are at most 0.5, three at most 1,
    // four at most 2, and the 9 is counted under +Inf alone. Their sum is 12.35.
    const std::map<std::string, double> buckets = {{"0.5", 2}, {"1", 3}, {"2", 4}, {"+Inf", 5}};
    for (const auto& [le, count] : buckets)
        EXPECT_EQ(s.at("demo_seconds_bucket{le=\"" + le + "\"}"), count) << "le " << le;
    EXPECT_DOUBLE_EQ(s.at("demo_seconds_sum"), 12.35);
    EXPECT_EQ(s.at("demo_seconds_count"), 5);
    depth = 11; // read again at the next scrape
    EXPECT_EQ(parseScrape(m.text()).at("demo_read"), 11);
    EXPECT_EQ(m.value("demo_read"), 11);
    EXPECT_EQ(m.value("demo_seconds"), 5) << "a histogram's value is its count";
    // Asking for a label value that was never fed gives 0 and does not throw, though the family
    // has other series.
    EXPECT_EQ(m.value("demo_runs_total", {{"result", "never"}}), 0);
}

TEST(Metrics, MisuseIsRefusedAtOnce) {
    // Each case gets a fresh Metrics, so a name declared in one cannot make another fail. Where a
    // case has two calls, the first is a valid declaration and the second is the misuse under
    // test.
    struct Case {
        const char* what;
        std::function<void(Metrics&)> act;
    };
    const std::vector<Case> cases = {
        {"a counter not ending in _total", [](Metrics& m) { m.declareCounter("runs", "x"); }},
        {"a gauge ending in _total", [](Metrics& m) { m.declareGauge("depth_total", "x"); }},
        {"a name with a dash", [](Metrics& m) { m.declareGauge("queue-depth", "x"); }},
        {"a name declared as two kinds",
         [](Metrics& m) {
             m.declareGauge("depth", "x");
             m.declareHistogram("depth", "x", {1});
         }},
        {"falling bounds",
         [](Metrics& m) {
             m.declareHistogram("s", "x", {2, 1});
         }},
        {"feeding an undeclared name", [](Metrics& m) { m.add("nobody_total"); }},
        {"a counter going down",
         [](Metrics& m) {
             m.declareCounter("runs_total", "x");
             m.add("runs_total", {}, -1);
         }},
        {"a label named le",
         [](Metrics& m) {
             m.declareCounter("runs_total", "x");
             m.add("runs_total", {{"le", "1"}});
         }},
        {"a label name with a space",
         [](Metrics& m) {
             m.declareCounter("runs_total", "x");
             m.add("runs_total", {{"a b", "1"}});
         }},
    };
    for (const Case& c : cases) {
        Metrics m;
        EXPECT_THROW(c.act(m), std::invalid_argument) << c.what;
        // A refusal must leave the object usable: no half-made family or series may remain that
        // would spoil the text for the reader.
        EXPECT_NO_THROW(parseScrape(m.text())) << c.what << ": what was declared still parses";
    }
}

// ---- A board's figures over HTTP ----

Scrape scrape(httplib::Client& c) {
    auto res = c.Get("/metrics");
    if (!res || res->status != 200) throw std::runtime_error("GET /metrics failed");
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    return parseScrape(res->body);
}

TEST(BoardMetrics, CountersMoveWithAStoredAndARefusedRun) {
    test::RunFixture f;
    test::BoardProcess board({"--workers", "1", "--quiet"});
    ASSERT_TRUE(board.started());
    auto c = board.client();
    const test::SignedIn who = test::signIn(*c);
    // Two runs need two seeds, one for each. Playing them before the first scrape leaves nothing
    // but the submissions between the two scrapes.
    const std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 2u);
    long long score = 0, other = 0;
    const Replay good = f.play(seeds[0], score);
    const Replay forged = f.play(seeds[1], other);

    const Scrape before = scrape(*c);
    // The families must be declared before a run has been judged, so that an operator finds them
    // on a fresh board. at() on types throws if one is missing.
    for (const char* name : {"hoplark_board_runs_total", "hoplark_board_verifications_total",
                             "hoplark_board_store_errors_total", "hoplark_board_requests_total"})
        EXPECT_EQ(before.types.at(name), "counter") << name;
    EXPECT_EQ(before.types.at("hoplark_board_verification_seconds"), "histogram");
    EXPECT_EQ(before.types.at("hoplark_board_queue_depth"), "gauge");
    EXPECT_EQ(before.at("hoplark_board_queue_depth"), 0);
    EXPECT_EQ(before.at("hoplark_board_store_errors_total"), 0);

    auto stored = f.submit(*c, who, f.body(good, score));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 201) << stored->body;
    auto refused = f.submit(*c, who, f.body(forged, other + 1)); // a score it did not reach
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422) << refused->body;
    // The body is no valid run either, but the answer expected is 401: the missing token has to be
    // noticed before the body is judged.
    auto unsigned_ = c->Post(("/v1/boards/" + f.board + "/runs").c_str(), "{}", "application/json");
    ASSERT_TRUE(unsigned_);
    EXPECT_EQ(unsigned_->status, 401);

    const Scrape after = scrape(*c);
    // Compares differences, since signing in and taking seeds have already moved some counters.
    // get() lets a series that first appears after the submissions count from 0.
    auto moved = [&](const std::string& series) { return after.get(series) - before.get(series); };
    EXPECT_EQ(moved("hoplark_board_runs_total{result=\"stored\"}"), 1);
    EXPECT_EQ(moved("hoplark_board_runs_total{result=\"score-mismatch\"}"), 1);
    EXPECT_EQ(moved("hoplark_board_runs_total{result=\"bad-token\"}"), 1);
    // A judged run moves two counters: its verdict here and its result above. The forged run is
    // "mismatch" in one and "score-mismatch" in the other; the unsigned run has a result but no
    // verdict.
    EXPECT_EQ(moved("hoplark_board_verifications_total{verdict=\"accepted\"}"), 1);
    EXPECT_EQ(moved("hoplark_board_verifications_total{verdict=\"mismatch\"}"), 1);
    EXPECT_EQ(moved("hoplark_board_verification_seconds_count"), 2)
        << "the unsigned run never reached a verifier";
    EXPECT_GT(moved("hoplark_board_verification_seconds_sum"), 0);
    // The first scrape and the two runs before it were 2xx; the runs' answers and this
    // scrape's own line come after it is read.
    EXPECT_GE(moved("hoplark_board_requests_total{code=\"2xx\"}"), 2);
    EXPECT_EQ(moved("hoplark_board_requests_total{code=\"4xx\"}"), 2);
    EXPECT_EQ(moved("hoplark_board_store_errors_total"), 0);
}

// The queue's depth is read at each scrape: runs held behind a stopped verifier show in it.
TEST(BoardMetrics, QueueDepthIsReadAtEachScrape) {
    test::RunFixture f;
    test::BoardProcess board({"--workers", "1", "--queue", "4", "--quiet"});
    ASSERT_TRUE(board.started());
    auto c = board.client();
    const test::SignedIn who = test::signIn(*c);
    const std::vector<std::uint64_t> seeds = test::takeSeeds(*c, who);
    ASSERT_GE(seeds.size(), 4u);
    std::vector<Json> bodies;
    for (std::size_t i = 0; i < 4; ++i) {
        long long score = 0;
        const Replay run = f.play(seeds[i], score);
        bodies.push_back(f.body(run, score));
    }
    // The run has to be finished before the next step, which needs the verifier's process in
    // verifiers() in order to stop it.
    auto first = f.submit(*c, who, bodies[0]); // starts the verifier
    ASSERT_TRUE(first && first->status == 201);
    ASSERT_EQ(board.verifiers().size(), 1u);

    std::vector<std::thread> senders;
    std::atomic<int> stored{0};
    int deepest = 0; // the last depth read while the verifier stood still
    {
        // The inner scope sets how long the verifier stands still. It must end before the senders
        // are joined, because they wait for answers that a stopped verifier cannot give.
        test::Stalled stopped(board.verifiers()[0]);
        for (std::size_t i = 1; i < 4; ++i)
            senders.emplace_back([&, i] {
                auto mine = board.client();
                auto res = f.submit(*mine, who, bodies[i]);
                if (res && res->status == 201) ++stored;
            });
        // One run in the stopped verifier's hands, two waiting behind it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The senders reach the board at their own pace, so the depth is polled until it reads 2,
        // for at most 30 seconds. On a timeout the last depth read is what the check below
        // reports.
        while (deepest != 2 && std::chrono::steady_clock::now() < until) {
            deepest = static_cast<int>(scrape(*c).at("hoplark_board_queue_depth"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(deepest, 2);
    EXPECT_EQ(stored.load(), 3);
    const Scrape after = scrape(*c);
    EXPECT_EQ(after.at("hoplark_board_queue_depth"), 0);
    // The run that started the verifier and the three that were held: none was lost or judged
    // twice.
    EXPECT_EQ(after.at("hoplark_board_verification_seconds_count"), 4);
}

// The forwarded address counts only when the peer is a trusted proxy. In the second case the
// header is sent without one, so the request is still taken as loopback's and answered 200; with
// the proxy trusted the same header leads to 403, unless --metrics-from covers the address.
TEST(BoardMetrics, OnlyLoopbackAndNamedAddressesReadThem) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* forwardedFor; // as a trusted proxy on loopback says
        int status;
    };
    const std::vector<Case> cases = {
        {"loopback", {}, nullptr, 200},
        {"loopback naming another client, not a trusted proxy", {}, "203.0.113.9", 200},
        {"a client behind a trusted proxy", {"--trusted-proxy", "127.0.0.1"}, "203.0.113.9", 403},
        {"a named client behind a trusted proxy",
         {"--trusted-proxy", "127.0.0.1", "--metrics-from", "203.0.113.0/24"},
         "203.0.113.9",
         200},
        {"another client behind a trusted proxy",
         {"--trusted-proxy", "127.0.0.1", "--metrics-from", "203.0.113.0/24"},
         "198.51.100.1",
         403},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> options = {"--workers", "1", "--quiet"};
        options.insert(options.end(), k.options.begin(), k.options.end());
        test::BoardProcess board(options);
        ASSERT_TRUE(board.started());
        httplib::Headers headers;
        if (k.forwardedFor) headers.emplace("X-Forwarded-For", k.forwardedFor);
        auto res = board.client()->Get("/metrics", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, k.status) << res->body;
        if (k.status == 200)
            EXPECT_NO_THROW(parseScrape(res->body));
        else
            EXPECT_EQ(res->body.find("hoplark_board"), std::string::npos);
    }
    // The temporary board lives to the end of this full expression, so it is still running while
    // the request is answered. Keeping the client and posting in a later statement would find the
    // board gone.
    auto res = test::BoardProcess({"--workers", "1", "--quiet"})
                   .client()
                   ->Post("/metrics", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405);
}

// ---- PostgreSQL connections ----

// The most connections of the board's application name on `database` seen while `during`
// runs, sampled from a connection of the test's own.
struct Sampled {
    int most = 0;
    int samples = 0;
};
// The peak is taken from samples about 2 ms apart, so a shorter one can be missed: most is a lower
// bound on the true peak.
Sampled sampleConnections(const std::string& database, const std::function<void()>& during) {
    // Its own application name keeps the watcher out of the count it takes.
    pqxx::connection watcher(database + " application_name=hoplark-test");
    std::atomic<bool> done{false};
    Sampled s;
    std::thread sampler([&] {
        while (!done.load()) {
            // Opened anew for each sample, because PostgreSQL may keep showing one transaction the
            // same view of pg_stat_activity.
            pqxx::nontransaction w(watcher);
            const int n = w.exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                 "'hoplark-board' AND datname = current_database()")[0][0]
                              .as<int>();
            s.most = std::max(s.most, n);
            ++s.samples;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    during();
    done = true;
    // The sampler alone writes s while it runs. Joining it first is what lets s be read here
    // without a lock.
    sampler.join();
    return s;
}

TEST(BoardConnections, ABurstStaysWithinTheLimitAndIsServed) {
    test::PostgresServer& server = test::sharedPostgres();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    constexpr int kLimit = 3, kBurst = 200;
    const std::string database = server.freshDatabase();
    ASSERT_FALSE(database.empty());
    // Enough HTTP threads (a worker and its queue of 40, and 8) that far more requests
    // than connections are in the board at once.
    test::BoardProcess board({"--workers", "1", "--queue", "40", "--quiet", "--postgres", database,
                              "--postgres-connections", std::to_string(kLimit),
                              "--sign-ins-per-address", "100000"});
    ASSERT_TRUE(board.started());
    const test::SignedIn who = test::signIn(*board.client());

    // One slot per request, written by its own thread alone, so no lock is needed. -1 stands for
    // no answer and matches none of the expected codes.
    std::vector<int> status(kBurst, -1);
    const Sampled seen = sampleConnections(database, [&] {
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (int i = 0; i < kBurst; ++i)
            threads.emplace_back([&, i] {
                auto c = board.client();
                // A starting gate: each thread makes its client, reports ready and spins until all
                // 200 have done so. Started one by one, the requests might be served in turn and
                // never compete for a connection.
                ++ready;
                while (ready.load() < kBurst) std::this_thread::yield();
                // Sign-ins, top-ups and reads: two to four transactions each.
                httplib::Result res =
                    i % 3 == 0   ? c->Post("/v1/players", "", "application/json")
                    : i % 3 == 1 ? c->Post("/v1/seeds", {{"Authorization", who.authorization()}},
                                           "", "application/json")
                                 : c->Get(("/v1/boards/" + test::RunFixture().board + "/players/" +
                                           who.player)
                                              .c_str());
                status[static_cast<std::size_t>(i)] = res ? res->status : -1;
            });
        for (auto& t : threads) t.join();
    });
    // Each as its kind answers when served: 201 signed in, 200 seeds, 404 no score yet.
    for (int i = 0; i < kBurst; ++i)
        EXPECT_EQ(status[static_cast<std::size_t>(i)], i % 3 == 0   ? 201
                                                       : i % 3 == 1 ? 200
                                                                    : 404)
            << "request " << i;
    // Guards the two checks after it: a peak drawn from a handful of samples would say little.
    EXPECT_GT(seen.samples, 5);
    EXPECT_LE(seen.most, kLimit) << "connections of one board at once";
    EXPECT_GE(seen.most, 2) << "the burst needed more than the one connection an idle board keeps";

    const Scrape s = scrape(*board.client());
    EXPECT_EQ(s.at("hoplark_board_db_connection_limit"), kLimit);
    EXPECT_LE(s.at("hoplark_board_db_connections"), kLimit);
    EXPECT_GT(s.at("hoplark_board_db_waits_total"), 0) << "requests waited for a connection";
    EXPECT_EQ(s.at("hoplark_board_db_wait_timeouts_total"), 0);
}

TEST(BoardConnections, AWaitPastItsLimitAnswersBusyAndCountsAStoreError) {
    test::PostgresServer& server = test::sharedPostgres();
    if (!server.running()) GTEST_SKIP() << server.whyNot();
    const std::string database = server.freshDatabase();
    ASSERT_FALSE(database.empty());
    test::BoardProcess board({"--workers", "1", "--quiet", "--postgres", database,
                              "--postgres-connections", "1", "--postgres-wait", "0.2"});
    ASSERT_TRUE(board.started());
    auto c = board.client();
    // Signing in comes before the lock is taken: it needs the board's one connection, and it makes
    // the player whose row is locked below.
    const test::SignedIn who = test::signIn(*c);
    // The board's one connection waits on a row this test holds locked.
    pqxx::connection holder(database + " application_name=hoplark-test");
    pqxx::work hold(holder);
    hold.exec_params("SELECT 1 FROM players WHERE id = $1 FOR UPDATE", who.player);
    // Sent from a thread and a client of its own, because it blocks until the row is released
    // while c sends the second request.
    std::thread stuck([&] {
        auto mine = board.client();
        auto res = mine->Post("/v1/seeds", {{"Authorization", who.authorization()}}, "",
                              "application/json");
        EXPECT_TRUE(res && res->status == 200) << "served once the row is free";
    });
    // Until the board's connection waits on the lock.
    pqxx::connection watcher(database + " application_name=hoplark-test");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Sending the second request too early could let it take the connection first and be served.
    // The lock wait seen in pg_stat_activity shows that the connection is already held.
    for (bool waiting = false; !waiting && std::chrono::steady_clock::now() < until;) {
        pqxx::nontransaction w(watcher);
        waiting = w.exec("SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                         "'hoplark-board' AND wait_event_type = 'Lock'")[0][0]
                      .as<int>() == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This read does not touch the locked row; what it lacks is a connection. After 0.2 seconds of
    // waiting it is answered 503.
    auto busy = c->Get(("/v1/boards/" + test::RunFixture().board + "/top").c_str());
    // Releasing the row has to come before the join, or the stuck request would never finish. The
    // check on busy waits until after the join, since returning early with a joinable thread would
    // end the whole test program.
    hold.abort();
    stuck.join();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503) << busy->body;
    EXPECT_EQ(busy->get_header_value("Retry-After"), "1");
    const Scrape s = scrape(*c);
    EXPECT_EQ(s.at("hoplark_board_db_wait_timeouts_total"), 1);
    EXPECT_EQ(s.at("hoplark_board_store_errors_total"), 1);
    EXPECT_EQ(s.at("hoplark_board_requests_total{code=\"5xx\"}"), 1);
}

// A verifier that fails is named with how it ended, so that an operator tells a crash from an
// exit; each next run gets a fresh one.
TEST(VerifierWorkers, AFailedVerifierIsNamedWithHowItEndedAndReplaced) {
    struct Case {
        const char* script; // the worker: it reads the run's first line, then fails
        const char* message;
    };
    const Case cases[] = {
        {"head -n 1 >/dev/null; kill -ABRT $$",
         "the verifier died playing the run: killed by signal 6 (Aborted)"},
        {"head -n 1 >/dev/null; exit 3", "the verifier died playing the run: it exited with 3"},
        {"head -n 1 >/dev/null; echo nonsense; exec sleep 60", "the verifier answered nonsense"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        PoolConfig config;
        config.program = "/bin/sh";
        config.workerArguments = {"-c", c.script};
        VerifierPool pool(config);
        // The second run can fail with the same message only if a new worker was started for it,
        // as the first one is no longer of use.
        for (int run = 0; run < 2; ++run) {
            auto result = pool.submit("x", 1);
            ASSERT_TRUE(result);
            const VerifyResult r = result->get();
            EXPECT_EQ(r.verdict, Verdict::Crashed);
            EXPECT_EQ(r.message, c.message);
        }
        EXPECT_EQ(pool.health().running, 0) << "each failed verifier is gone";
    }
}

} // namespace
} // namespace hop
