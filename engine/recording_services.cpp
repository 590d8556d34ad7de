#include "engine/recording_services.h"

#include <algorithm>
#include <iostream>

namespace hop {

void CallRecord::add(std::string service, std::string call, std::string argument) {
    calls_.push_back({frame_, std::move(service), std::move(call), std::move(argument)});
    if (calls_.size() > kKept) {
        calls_.pop_front();
        ++dropped_;
    }
}

void RecordingAds::initialize(std::string_view gameId) {
    record_.add("ads", "initialize", std::string(gameId));
}

bool RecordingAds::isReady() {
    record_.add("ads", "isReady", ready ? "true" : "false");
    return ready;
}

void RecordingAds::show() { record_.add("ads", "show"); }

void RecordingGameService::initializeDefault() { record_.add("games", "initializeDefault"); }

void RecordingGameService::activate() { record_.add("games", "activate"); }

void RecordingGameService::authenticate(std::function<void(bool)> done) {
    record_.add("games", "authenticate", authenticationSucceeds ? "success" : "failure");
    authenticated_ = authenticationSucceeds;
    if (done) done(authenticationSucceeds);
}

void RecordingGameService::reportScore(long long score, std::string_view leaderboardId,
                                       std::function<void(bool)> done) {
    record_.add("games", "reportScore", std::to_string(score) + " " + std::string(leaderboardId));
    if (done) done(authenticated_);
}

void RecordingGameService::showLeaderboard() { record_.add("games", "showLeaderboard"); }

void RecordingWeb::open(std::string_view url) { record_.add("web", "open", std::string(url)); }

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
    if (echo) std::cerr << text << '\n';
}

// ---- Random -----------------------------------------------------------------------------

namespace {
std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
} // namespace

void SeededRandom::reseed(std::uint64_t seed) {
    for (auto& s : state_) s = splitmix64(seed);
}

std::uint64_t SeededRandom::next() {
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
    std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    // Rejection keeps every value equally likely.
    std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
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
    return std::clamp(v, std::min(low, high), std::max(low, high));
}

// ---- Scripted input -----------------------------------------------------------------------

bool ScriptedInput::keyDown(std::string_view name) const {
    return std::find(keys_.begin(), keys_.end(), name) != keys_.end();
}

void ScriptedInput::beginFrame() {
    touches_.clear();
    keys_.clear();
}

void ScriptedInput::tap() { touches_.push_back({0, TouchPhase::Began, {0, 0}}); }

void ScriptedInput::key(std::string name) { keys_.push_back(std::move(name)); }

} // namespace hop
