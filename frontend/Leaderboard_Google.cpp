/*
 * Splits its work between instances: the one marked as splash screen signs in, while any running
 * instance can post a score. They share two statics, the board identifier copied in `start` and a
 * flag that `update` polls, so whoever ends a run needs no reference to an instance.
 */
#include "frontend/Leaderboard_Google.h"

#include "run/AppManager.h"

void Leaderboard_Google::start() {
    thisLeaderBoard = leaderBoard;
    if (isSplashScreen) AuthenticateUser();
}

void Leaderboard_Google::update() {
    if (!postScore) return;
    // Lowered before posting, so one raise gives one attempt, whether or not `GameOver` finds the
    // player signed in.
    postScore = false;
    GameOver();
}

void Leaderboard_Google::AuthenticateUser() {
    games().initializeDefault();
    games().activate();
    // The service may answer after this scene has gone, so hold the log, not this.
    hop::Log& out = log();
    games().authenticate(
        [&out](bool success) { out.line(success ? "Login Sucess" : "Login failed"); });
}

void Leaderboard_Google::GameOver() {
    if (!games().isAuthenticated()) return;
    hop::Log& out = log();
    games().reportScore(static_cast<long long>(AppManager::curScre), thisLeaderBoard,
                        [&out](bool) { out.line(""); });
}

void Leaderboard_Google::OnShowLeaderBoard() { games().showLeaderboard(); }

void Leaderboard_Google::describe(hop::Fields& f) {
    f.field("leaderBoard", leaderBoard);
    f.field("isSplashScreen", isSplashScreen);
    f.operation("OnShowLeaderBoard", [this] { OnShowLeaderBoard(); });
}

void Leaderboard_Google::describeStatics(hop::Fields& f) {
    f.field("thisLeaderBoard", thisLeaderBoard, hop::Access::Private);
    f.field("postScore", postScore, hop::Access::Private);
}

HOPLARK_BEHAVIOUR(Leaderboard_Google);
