#include "engine/recording_services.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace hop {

void CallRecord::add(std::string_view service, std::string_view call, std::string_view argument) {
    // The separators keep calls apart that would otherwise join to the same text, such as "ab" +
    // "c" and "a" + "bc".
    key_.assign(service).append(1, '\0').append(call).append(1, '\0').append(argument);
    auto texts = texts_.find(key_);
    if (texts == texts_.end()) texts = texts_.emplace(key_, 0).first;
    // Counted before the oldest call is released below. If both share a text used once, its count
    // goes 1, 2, 1 and the entry survives; the other order would erase the entry that texts points
    // to.
    ++texts->second;
    if (ring_.size() < kKept) {
        if (ring_.empty()) ring_.reserve(kKept); // once: the full record's size is known
        ring_.push_back({frame_, texts});
        return;
    }
    Kept& oldest = ring_[oldest_];
    // Erasing one map entry leaves iterators to the others valid, which is what lets the ring hold
    // them.
    if (--oldest.texts->second == 0) texts_.erase(oldest.texts);
    oldest = {frame_, texts};
    oldest_ = (oldest_ + 1) % kKept;
    ++dropped_;
}

// oldestFirst must be below size(). Until the ring is full oldest_ is 0 and the index is used as
// it is; in a full ring with oldest_ 3, index 0 reads slot 3 and index 19999 reads slot 2.
ServiceCall CallRecord::operator[](std::size_t oldestFirst) const {
    const Kept& kept = ring_[(oldest_ + oldestFirst) % ring_.size()];
    std::string_view key = kept.texts->first;
    std::size_t afterService = key.find('\0');
    std::size_t afterCall = key.find('\0', afterService + 1);
    // The views point into the map's key, so they last only until that text is dropped or the
    // record cleared. The argument is all that follows the second '\0' and may hold one itself.
    return {kept.frame, key.substr(0, afterService),
            key.substr(afterService + 1, afterCall - afterService - 1), key.substr(afterCall + 1)};
}

// The current frame number is kept.
void CallRecord::clear() {
    texts_.clear();
    ring_.clear();
    oldest_ = 0;
    dropped_ = 0;
}

void RecordingAds::initialize(std::string_view gameId) { record_.add("ads", "initialize", gameId); }

bool RecordingAds::isReady() {
    record_.add("ads", "isReady", ready ? "true" : "false");
    return ready;
}

void RecordingAds::show() { record_.add("ads", "show"); }

void RecordingGameService::initializeDefault() { record_.add("games", "initializeDefault"); }

void RecordingGameService::activate() { record_.add("games", "activate"); }

void RecordingGameService::authenticate(std::function<void(bool)> done) {
    record_.add("games", "authenticate", authenticationSucceeds ? "success" : "failure");
    // Set before done runs, so a callback that asks isAuthenticated or reports a score sees the
    // new state.
    authenticated_ = authenticationSucceeds;
    if (done) done(authenticationSucceeds);
}

void RecordingGameService::reportScore(long long score, std::string_view leaderboardId,
                                       std::function<void(bool)> done) {
    record_.add("games", "reportScore", std::to_string(score) + " " + std::string(leaderboardId));
    // Success follows the last authenticate, and is false before the first.
    if (done) done(authenticated_);
}

void RecordingGameService::showLeaderboard() { record_.add("games", "showLeaderboard"); }

void RecordingWeb::open(std::string_view url) { record_.add("web", "open", url); }

void RecordingHaptics::vibrate(int milliseconds) {
    record_.add("haptics", "vibrate", std::to_string(milliseconds));
}

int MemoryPreferences::getInt(std::string_view key) const {
    auto it = values_.find(key);
    return it == values_.end() ? 0 : it->second;
}

void MemoryPreferences::setInt(std::string_view key, int value) {
    values_[std::string(key)] = value;
}

bool MemoryPreferences::hasKey(std::string_view key) const { return values_.count(key) > 0; }

void LineLog::line(std::string_view text) {
    lines_.emplace_back(text);
    if (lines_.size() > kKept) lines_.pop_front();
    // The length is passed because a string_view need not end in a null character.
    if (echo) std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

// ---- Random -----------------------------------------------------------------------------

namespace {
// Advances x as well as returning a value, so repeated calls on one variable give a sequence.
std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
// k must be 1 to 63; with 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
} // namespace

void SeededRandom::reseed(std::uint64_t seed) {
    // seed is a local copy that moves on with each call, so the four words differ. Even seed 0
    // avoids the all-zero state, from which the generator would never leave.
    for (auto& s : state_) s = splitmix64(seed);
}

std::uint64_t SeededRandom::next() {
    // Taken from the state before it is stirred; the order of the steps below fixes the sequence a
    // seed gives.
    std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
}

int SeededRandom::range(int low, int high) {
    if (high < low) std::swap(low, high);
    // Both ends count, so range(1, 6) has span 6. The 64-bit arithmetic holds the full int range,
    // whose span is 2^32.
    std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    // Rejection keeps every value equally likely.
    std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
    // limit is a multiple of span. For span 6, UINT64_MAX % 6 is 3, so the top four values are
    // drawn again.
    std::uint64_t r;
    do r = next();
    while (r >= limit);
    return static_cast<int>(low + static_cast<std::int64_t>(r % span));
}

float SeededRandom::range(float low, float high) {
    // 24 random bits over [0, 2^24] inclusive, so both bounds can come up.
    std::uint64_t r = next() % ((1ull << 24) + 1);
    float t = static_cast<float>(r) / static_cast<float>(1u << 24);
    float v = low + (high - low) * t;
    // Rounding could carry v just past a bound. The bounds may come in either order, but
    // std::clamp needs the lower first.
    return std::clamp(v, std::min(low, high), std::max(low, high));
}

// ---- Scripted input -----------------------------------------------------------------------

bool ScriptedInput::keyDown(std::string_view name) const {
    return std::find(keys_.begin(), keys_.end(), name) != keys_.end();
}

// Call before setting the frame's input, since it also clears touches given through setTouches.
void ScriptedInput::beginFrame() {
    touches_.clear();
    keys_.clear();
}

void ScriptedInput::tap() { touches_.push_back({0, TouchPhase::Began, {0, 0}}); }

void ScriptedInput::key(std::string name) { keys_.push_back(std::move(name)); }

} // namespace hop
