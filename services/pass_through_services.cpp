/*
 * Notes calls under a service name and a call name and hands them to the wrapped service. The note
 * comes before the forwarding, so a call made from inside the service is listed after the one that
 * caused it; isReady is the exception, as its note holds the answer. Calls with a callback are
 * noted twice, once when asked and once when answered.
 */
#include "services/pass_through_services.h"

#include <string>

namespace hop {

namespace {

const char* outcome(bool success) { return success ? "success" : "failure"; }

} // namespace

void PassThroughAds::initialize(std::string_view gameId) {
    record_.add("ads", "initialize", gameId);
    inner_.initialize(gameId);
}

bool PassThroughAds::isReady() {
    // Asked once and kept, so that the note and the caller get the same answer.
    bool ready = inner_.isReady();
    record_.add("ads", "isReady", ready ? "true" : "false");
    return ready;
}

void PassThroughAds::show() {
    record_.add("ads", "show");
    inner_.show();
}

void PassThroughGameService::initializeDefault() {
    record_.add("games", "initializeDefault");
    inner_.initializeDefault();
}

void PassThroughGameService::activate() {
    record_.add("games", "activate");
    inner_.activate();
}

// Answers are noted when they come, in the frame they come in.
void PassThroughGameService::authenticate(std::function<void(bool)> done) {
    record_.add("games", "authenticate");
    CallRecord& record = record_;
    // Captures the record by reference and not the wrapper, so an answer that comes late needs the
    // record alive but not this object.
    inner_.authenticate([&record, done = std::move(done)](bool success) {
        record.add("games", "authenticated", outcome(success));
        if (done) done(success);
    });
}

void PassThroughGameService::reportScore(long long score, std::string_view leaderboardId,
                                         std::function<void(bool)> done) {
    record_.add("games", "reportScore", std::to_string(score) + " " + std::string(leaderboardId));
    CallRecord& record = record_;
    inner_.reportScore(score, leaderboardId, [&record, done = std::move(done)](bool success) {
        record.add("games", "reported", outcome(success));
        // The note above is made even when the caller passed no callback.
        if (done) done(success);
    });
}

void PassThroughGameService::showLeaderboard() {
    record_.add("games", "showLeaderboard");
    inner_.showLeaderboard();
}

void PassThroughWeb::open(std::string_view url) {
    record_.add("web", "open", url);
    inner_.open(url);
}

void PassThroughHaptics::vibrate(int milliseconds) {
    record_.add("haptics", "vibrate", std::to_string(milliseconds));
    inner_.vibrate(milliseconds);
}

} // namespace hop
