#pragma once
// Signs in to the game service on the splash scene, posts the score of each finished run and
// shows the leaderboard screen from the title panel.

#include "platform/behaviour.h"

#include <string>

class Leaderboard_Google : public hop::Behaviour {
public:
    std::string leaderBoard;
    bool isSplashScreen = false;

    // The identifier in use; every instance overwrites it when it starts.
    static inline std::string thisLeaderBoard;
    // Raised by the run manager when a run ends; the first instance to see it posts.
    static inline bool postScore = false;

    void start() override;
    void update() override;
    void describe(hop::Fields& f) override;
    static void describeStatics(hop::Fields& f);

    void OnShowLeaderBoard();

private:
    void AuthenticateUser();
    void GameOver();
};
