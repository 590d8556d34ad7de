/*
 * Wraps the ads, game and web services so that what the game asks of them ends up in the call
 * record. A request is written down first and then passed on with its arguments unchanged, except
 * that isReady has to ask before it can write. For authenticate and reportScore the caller's
 * callback is wrapped as well, which adds a second note with the result.
 */
#include "services/recorded_services.h"

namespace hop {

namespace {

const char* outcome(bool success) { return success ? "success" : "failure"; }

} // namespace

void RecordedAds::initialize(std::string_view gameId) {
    record_.add("ads", "initialize", gameId);
    inner_.initialize(gameId);
}

bool RecordedAds::isReady() {
    bool ready = inner_.isReady();
    record_.add("ads", "isReady", ready ? "true" : "false");
    return ready;
}

void RecordedAds::show() {
    record_.add("ads", "show");
    inner_.show();
}

void RecordedGameService::initializeDefault() {
    record_.add("games", "initializeDefault");
    inner_.initializeDefault();
}

void RecordedGameService::activate() {
    record_.add("games", "activate");
    inner_.activate();
}

// Answers are noted when they come, in the frame they come in.
void RecordedGameService::authenticate(std::function<void(bool)> done) {
    record_.add("games", "authenticate");
    CallRecord& record = record_;
    // The callback moves into the wrapper, while the record is held by reference and must live
    // until the answer comes.
    inner_.authenticate([&record, done = std::move(done)](bool success) {
        record.add("games", "authenticated", outcome(success));
        if (done) done(success);
    });
}

void RecordedGameService::reportScore(long long score, std::string_view leaderboardId,
                                      std::function<void(bool)> done) {
    // Score and board share one argument: 120 on board abc is noted as "120 abc".
    record_.add("games", "reportScore", std::to_string(score) + " " + std::string(leaderboardId));
    CallRecord& record = record_;
    inner_.reportScore(score, leaderboardId, [&record, done = std::move(done)](bool success) {
        record.add("games", "reported", outcome(success));
        if (done) done(success);
    });
}

void RecordedGameService::showLeaderboard() {
    record_.add("games", "showLeaderboard");
    inner_.showLeaderboard();
}

void RecordedWeb::open(std::string_view url) {
    record_.add("web", "open", url);
    inner_.open(url);
}

} // namespace hop
