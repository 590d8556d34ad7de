/*
 * Keeps named counters, gauges and histograms in one map behind one mutex and prints them as
 * Prometheus text. A name must be declared before it is fed: declare() makes or checks the family,
 * family() finds it again, and the feeding calls update a series filed under its printed labels.
 * Label names are checked and values escaped when that key is built, so printing puts it out as it
 * stands. Printing copies the gauge readers under the lock, calls them without it, then locks
 * again to write everything out.
 */
#include "server/metrics.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>

namespace hop {

namespace {

bool validName(const std::string& name, bool label) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (!label && c == ':');
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return !(label && name.rfind("__", 0) == 0); // reserved for Prometheus itself
}

// The size test comes first because the subtraction would wrap around for a string shorter than
// its ending.
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char out[40];
    // Whole numbers below 1e15 print without exponent or fraction, 3 as "3"; the rest get 17
    // significant digits, enough to read the same double back, so 0.1 prints as
    // 0.10000000000000001.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(out, sizeof out, "%.0f", v);
    else
        std::snprintf(out, sizeof out, "%.17g", v);
    return out;
}

// `a="x",b="y"`: the inside of a series' braces.
std::string labelText(const Metrics::Labels& labels) {
    // The result is also the series' key in its family, so the same labels in another order make
    // another series.
    std::string out;
    for (const auto& [name, value] : labels) {
        // le is refused because text() adds that label itself to each histogram bucket.
        if (!validName(name, true) || name == "le")
            throw std::invalid_argument("metrics: bad label name \"" + name + "\"");
        if (!out.empty()) out += ',';
        out += name + "=\"" + escapeLabelValue(value) + '"';
    }
    return out;
}

std::string braced(const std::string& inside) { return inside.empty() ? "" : "{" + inside + "}"; }

} // namespace

std::string escapeLabelValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string escapeHelp(const std::string& help) {
    std::string out;
    for (char c : help) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The caller holds mutex_. The returned reference stays good after later declarations, since
// std::map does not move its nodes and no family is removed here.
Metrics::Family& Metrics::declare(const std::string& name, Kind kind, const std::string& help) {
    if (!validName(name, false)) throw std::invalid_argument("metrics: bad name \"" + name + "\"");
    // The text format names a counter's series NAME_total and a histogram's NAME_bucket,
    // NAME_sum and NAME_count; other names must not take those.
    if ((kind == Kind::Counter) != endsWith(name, "_total"))
        throw std::invalid_argument("metrics: \"" + name +
                                    "\": counters, and only counters, end in _total");
    auto [it, added] = families_.try_emplace(name);
    if (!added && it->second.kind != kind)
        throw std::invalid_argument("metrics: \"" + name + "\" is declared as another kind");
    it->second.kind = kind;
    it->second.help = help;
    return it->second;
}

Metrics::Family& Metrics::family(const std::string& name, Kind kind) {
    auto it = families_.find(name);
    if (it == families_.end() || it->second.kind != kind)
        throw std::invalid_argument("metrics: \"" + name + "\" is not declared as fed");
    return it->second;
}

void Metrics::declareCounter(const std::string& name, const std::string& help) {
    std::lock_guard lock(mutex_);
    declare(name, Kind::Counter, help);
}

void Metrics::declareGauge(const std::string& name, const std::string& help) {
    std::lock_guard lock(mutex_);
    declare(name, Kind::Gauge, help);
}

void Metrics::declareHistogram(const std::string& name, const std::string& help,
                               std::vector<double> bounds) {
    for (std::size_t i = 0; i < bounds.size(); ++i)
        if (!std::isfinite(bounds[i]) || (i > 0 && !(bounds[i] > bounds[i - 1])))
            throw std::invalid_argument("metrics: \"" + name + "\": bounds are finite and rising");
    std::lock_guard lock(mutex_);
    // Looked up before declare(), which adds the name and would make each histogram seem known.
    // Bounds may not change afterwards because the counts of existing series are filed by bound
    // position.
    const bool known = families_.count(name) > 0;
    Family& f = declare(name, Kind::Histogram, help);
    if (known && f.bounds != bounds)
        throw std::invalid_argument("metrics: \"" + name + "\" is declared with other bounds");
    f.bounds = std::move(bounds);
}

void Metrics::gaugeReader(const std::string& name, const std::string& help,
                          std::function<double()> read) {
    std::lock_guard lock(mutex_);
    // Once a reader is set, value() and text() ask it and no longer look at the family's series.
    declare(name, Kind::Gauge, help).read = std::move(read);
}

void Metrics::add(const std::string& name, const Labels& labels, double by) {
    const std::string key = labelText(labels);
    std::lock_guard lock(mutex_);
    Family& f = family(name, Kind::Counter);
    // The negated test also turns away NaN. Adding 0 is allowed and creates the series, which
    // makes it show in text() before its first event.
    if (!(by >= 0)) throw std::invalid_argument("metrics: \"" + name + "\" only goes up");
    f.series[key].value += by;
}

void Metrics::set(const std::string& name, double value, const Labels& labels) {
    const std::string key = labelText(labels);
    std::lock_guard lock(mutex_);
    family(name, Kind::Gauge).series[key].value = value;
}

void Metrics::observe(const std::string& name, double value, const Labels& labels) {
    const std::string key = labelText(labels);
    std::lock_guard lock(mutex_);
    Family& f = family(name, Kind::Histogram);
    Series& s = f.series[key];
    s.counts.resize(f.bounds.size() + 1, 0);
    // Finds the first bound not below the value: with bounds 1 and 5 there are three slots, 5 goes
    // to slot 1 and 7 to slot 2, the one for +Inf. Each slot counts only its own range; text()
    // does the summing.
    std::size_t i = 0;
    while (i < f.bounds.size() && value > f.bounds[i]) ++i;
    s.counts[i] += 1;
    s.value += value;
    s.count += 1;
}

// An unknown name or series gives 0 instead of throwing, and a histogram gives its number of
// observations, not its sum. A reader is copied and called after the lock is released, since it
// may feed this object and one thread cannot lock the mutex twice. What it throws reaches the
// caller, unlike in text().
double Metrics::value(const std::string& name, const Labels& labels) const {
    const std::string key = labelText(labels);
    std::function<double()> read;
    {
        std::lock_guard lock(mutex_);
        auto f = families_.find(name);
        if (f == families_.end()) return 0;
        if (!f->second.read) {
            auto s = f->second.series.find(key);
            if (s == f->second.series.end()) return 0;
            return f->second.kind == Kind::Histogram ? s->second.count : s->second.value;
        }
        read = f->second.read;
    }
    return read();
}

std::string Metrics::text() const {
    // Readers run without the lock: one may well feed other figures.
    std::map<std::string, std::function<double()>> readers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, f] : families_)
            if (f.read) readers[name] = f.read;
    }
    std::map<std::string, double> read;
    for (const auto& [name, reader] : readers) {
        // A figure read from the database is unknown while the database is out of reach;
        // the rest of the scrape still counts.
        try {
            read[name] = reader();
        } catch (const std::exception&) {
            read[name] = std::numeric_limits<double>::quiet_NaN();
        }
    }

    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [name, f] : families_) {
        out += "# HELP " + name + ' ' + escapeHelp(f.help) + '\n';
        out += "# TYPE " + name + ' ' +
               (f.kind == Kind::Counter ? "counter"
                : f.kind == Kind::Gauge ? "gauge"
                                        : "histogram") +
               '\n';
        if (f.read) {
            auto it = read.find(name);
            // A reader registered after the first pass has no figure yet; its family prints just
            // HELP and TYPE this time.
            if (it != read.end()) out += name + ' ' + number(it->second) + '\n';
            continue;
        }
        for (const auto& [key, s] : f.series) {
            if (f.kind != Kind::Histogram) {
                out += name + braced(key) + ' ' + number(s.value) + '\n';
                continue;
            }
            const std::string before = key.empty() ? "" : key + ',';
            double cumulative = 0;
            for (std::size_t i = 0; i <= f.bounds.size(); ++i) {
                // Prometheus buckets include all lower ones: slot counts 2, 0, 1 print as 2, 2, 3,
                // and the +Inf line equals _count.
                cumulative += i < s.counts.size() ? s.counts[i] : 0;
                const std::string le = i < f.bounds.size() ? number(f.bounds[i]) : "+Inf";
                out +=
                    name + "_bucket{" + before + "le=\"" + le + "\"} " + number(cumulative) + '\n';
            }
            out += name + "_sum" + braced(key) + ' ' + number(s.value) + '\n';
            out += name + "_count" + braced(key) + ' ' + number(s.count) + '\n';
        }
        // An unlabelled histogram shows before its first value, so a rate over it starts
        // at once; feeders of other families add 0 to the series they will feed.
        if (f.series.empty() && f.kind == Kind::Histogram) {
            for (double bound : f.bounds) out += name + "_bucket{le=\"" + number(bound) + "\"} 0\n";
            out += name + "_bucket{le=\"+Inf\"} 0\n" + name + "_sum 0\n" + name + "_count 0\n";
        }
    }
    return out;
}

Metrics& boardMetrics() {
    // Built by the first call, with other threads waiting until it is done, so start-up order does
    // not matter to those who feed it.
    static Metrics metrics;
    return metrics;
}

} // namespace hop
