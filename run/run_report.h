#pragma once
// What the program (the built-in player, a series of runs) reads of the run in play: a
// narrow, read-only view, so the program needs no behaviour's header.

namespace hop {

struct RunReport {
    int score = 0;             // metres so far
    bool canHop = false;       // the hop lock is open
    bool bonus = false;        // a bonus spin or climb is under way
    bool dying = false;        // the death signal is raised and not yet taken up
    bool starArriving = false; // a collected star has reached the gauge this frame
    bool over = false;         // the game-over steps have run and the score has been posted
};

RunReport readRunReport();

} // namespace hop
