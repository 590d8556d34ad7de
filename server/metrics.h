#pragma once
// The board's figures for an operator, in Prometheus' text format (GET /metrics): counters,
// gauges and histograms by name, each declared once with its help text, fed from anywhere in
// the process. A gauge may instead be read when the figures are asked for (a queue's depth).
// Safe to call from several threads at once.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hop {

class Metrics {
public:
    // Label names and values, in the order they are printed.
    using Labels = std::vector<std::pair<std::string, std::string>>;

    // Declarations: a name is declared once (again with the same kind is allowed and changes
    // nothing), so every part of the board can declare what it feeds. A counter's name ends
    // in _total. Bad names, or a name declared as another kind, throw std::invalid_argument.
    void declareCounter(const std::string& name, const std::string& help);
    void declareGauge(const std::string& name, const std::string& help);
    // Upper bounds, rising; +Inf is added.
    void declareHistogram(const std::string& name, const std::string& help,
                          std::vector<double> bounds);
    // Read at every scrape; replaces an earlier reader of the name.
    void gaugeReader(const std::string& name, const std::string& help,
                     std::function<double()> read);

    // Feeding a name never declared throws std::invalid_argument: a typo shows at once.
    void add(const std::string& name, const Labels& labels = {}, double by = 1);
    void set(const std::string& name, double value, const Labels& labels = {});
    void observe(const std::string& name, double value, const Labels& labels = {});

    // The current value of one series; 0 when it has none yet. For tests and figures.
    double value(const std::string& name, const Labels& labels = {}) const;

    // Everything, in the text exposition format (version 0.0.4).
    std::string text() const;

private:
    enum class Kind { Counter, Gauge, Histogram };
    struct Series {
        double value = 0;           // a counter's or gauge's; a histogram's sum
        std::vector<double> counts; // a histogram's, one a bound and one for +Inf
        double count = 0;
    };
    struct Family {
        Kind kind = Kind::Counter;
        std::string help;
        std::vector<double> bounds;
        std::function<double()> read;
        std::map<std::string, Series> series; // by their printed labels
    };
    Family& declare(const std::string& name, Kind kind, const std::string& help);
    Family& family(const std::string& name, Kind kind);

    mutable std::mutex mutex_;
    std::map<std::string, Family> families_;
};

// The board's own, fed by its service, its store and its verifiers.
Metrics& boardMetrics();

// Escaping of the text format: label values escape \ " and line breaks; help text \ and
// line breaks.
std::string escapeLabelValue(const std::string& value);
std::string escapeHelp(const std::string& help);

} // namespace hop
