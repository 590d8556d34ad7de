// docs/tuning.md lists every rule of run/rules.h with its value, unit and reason; these tests
// fail when the two drift apart.
#include "run/rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A path that cannot be opened gives an empty string rather than an error, so callers check for
// emptiness before using the text.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Row {
    std::string value, unit, reason;
    int line = 0;
};

// Strips spaces only, not tabs or carriage returns. The early return matters because substr would
// throw if started at npos.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The rows "| `name` | value | unit | reason |" of the document's table of rules.
std::map<std::string, Row> ruleRows(const std::string& doc) {
    std::map<std::string, Row> rows;
    std::istringstream in(doc);
    std::string line;
    bool inSection = false;
    for (int number = 1; std::getline(in, line); ++number) {
        // Any second-level heading opens or closes the section, while a "### " heading leaves it
        // as it is. The title must match exactly; otherwise no row is read and every rule is
        // reported missing.
        if (line.rfind("## ", 0) == 0) inSection = line == "## The rules' numbers";
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        // Dropping the leading bar makes the name the first cell. The closing bar ends the fourth
        // cell and yields no fifth, but a bar inside a reason would, and that row is then skipped.
        std::istringstream cellsIn(line.substr(1));
        for (std::string cell; std::getline(cellsIn, cell, '|');) cells.push_back(trim(cell));
        if (cells.size() != 4 || cells[0].size() < 3) continue;
        // Cutting one character from each end removes the backticks. If a name appears twice, the
        // later row replaces the earlier one.
        rows[cells[0].substr(1, cells[0].size() - 2)] = {cells[1], cells[2], cells[3], number};
    }
    return rows;
}

// The parsed double is narrowed to the rule's own type before comparing, because 0.15 as a double
// differs from 0.15f. The whole text must be a number: "0.05 units" stops at the space and fails.
template <class T> bool sameValue(const std::string& text, T value) {
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && static_cast<T>(parsed) == value;
}

// Every disagreement between the document and the header, one line each.
std::vector<std::string> drift(const std::string& doc) {
    std::map<std::string, Row> rows = ruleRows(doc);
    std::vector<std::string> faults;
    rules::forEach([&](const auto& rule) {
        std::ostringstream expected;
        // This text serves only the messages; values are compared by sameValue. Default stream
        // formatting would print 0.000075 as 7.5e-05, so the expected row may look different from
        // the document's.
        expected << "| `" << rule.name << "` | " << rule.value << " | " << rule.unit << " | "
                 << rule.reason << " |";
        const auto row = rows.find(rule.name);
        if (row == rows.end()) {
            faults.push_back(std::string("missing: ") + expected.str());
            return;
        }
        const Row& r = row->second;
        if (!sameValue(r.value, rule.value) || r.unit != rule.unit || r.reason != rule.reason)
            faults.push_back("docs/tuning.md:" + std::to_string(r.line) + ": expected " +
                             expected.str());
        // A row is removed even when it was reported as wrong, so what remains names no rule. It
        // comes last because r refers into the erased entry.
        rows.erase(row);
    });
    for (const auto& [name, row] : rows)
        faults.push_back("docs/tuning.md:" + std::to_string(row.line) + ": `" + name +
                         "` is no rule of run/rules.h");
    return faults;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

TEST(RulesDoc, TheTuningNotesListEveryRuleAsTheCodeHoldsIt) {
    const std::string doc = readFile("docs/tuning.md");
    ASSERT_FALSE(doc.empty()) << "docs/tuning.md not found from " << std::getenv("PWD");
    EXPECT_EQ(joined(drift(doc)), "");
}

// A rule left out of the list that the check walks would escape it.
TEST(RulesDoc, EveryRuleOfTheHeaderIsWalked) {
    const std::string header = readFile("run/rules.h");
    ASSERT_FALSE(header.empty());
    int declared = 0;
    // Counts occurrences in the text of the header, so a rule declared with other wording would
    // not be counted. Resuming at + 1 keeps the search from finding the same spot again.
    for (auto at = header.find("inline constexpr Rule<"); at != std::string::npos;
         at = header.find("inline constexpr Rule<", at + 1))
        ++declared;
    int walked = 0;
    rules::forEach([&](const auto&) { ++walked; });
    EXPECT_EQ(walked, declared);
}

struct DriftCase {
    const char* what;
    std::string from, to; // the first `from` in the document becomes `to`
    const char* reported;
};

class RulesDocDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(RulesDocDrift, IsReportedAtItsLine) {
    std::string doc = readFile("docs/tuning.md");
    const DriftCase& c = GetParam();
    const auto at = doc.find(c.from);
    // Without this stop, replace would throw on npos. It also shows which planted text needs
    // updating after the document changes.
    ASSERT_NE(at, std::string::npos) << c.from;
    doc.replace(at, c.from.size(), c.to);
    const std::string faults = joined(drift(doc));
    EXPECT_NE(faults.find(c.reported), std::string::npos) << faults;
}

INSTANTIATE_TEST_SUITE_P(
    Planted, RulesDocDrift,
    ::testing::Values(
        DriftCase{"value", "| `gaugeRaise` | 0.15 |", "| `gaugeRaise` | 0.16 |",
                  "expected | `gaugeRaise` | 0.15 |"},
        DriftCase{"float's last digit", "| `gaugeDrain` | 0.000075 |",
                  "| `gaugeDrain` | 0.000076 |", "expected | `gaugeDrain` |"},
        DriftCase{"unit", "| `bonusDelay` | 4 | s |", "| `bonusDelay` | 4 | frames |",
                  "expected | `bonusDelay` | 4 | s |"},
        DriftCase{"reason", "the spin's largest reward", "the largest",
                  "expected | `bonusRowsHigh`"},
        DriftCase{"a row gone", "| `level5Score` |", "| level5Score |", "missing: | `level5Score`"},
        DriftCase{"a row of no rule", "| `runsPerAd` |", "| `runsPerAdd` |",
                  "`runsPerAdd` is no rule"},
        DriftCase{"trailing text", "| `perfectDistance` | 0.05 |",
                  "| `perfectDistance` | 0.05 units |", "expected | `perfectDistance`"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "float's last digit"
        // becomes "floatslastdigit". Names must still differ once stripped.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

} // namespace
