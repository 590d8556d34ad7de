#pragma once
// An operator's look at the top of the board: each run played again to see how it was
// played. A person lands perfectly now and then and taps with a reaction time that varies;
// a bot lands perfectly more often and taps on a steadier beat.

#include "server/store.h"
#include "server/verify.h"

#include <iosfwd>
#include <string>

namespace hop {

struct RunSignals {
    bool played = false; // false: no replay kept, or it did not play (`fault` says why)
    std::string fault;
    long long score = 0;
    int landings = 0, perfect = 0;
    int taps = 0;           // taps while the hop lock was open
    double tapMedianMs = 0; // from the hop lock opening to the tap
    double tapSpreadMs = 0; // the standard deviation of that
    double perfectShare() const { return landings ? static_cast<double>(perfect) / landings : 0; }
};

RunSignals runSignals(const VerifyContext& context, const std::string& replayText);

// The top `count` players of the board, a line each with their signals.
void listForReview(BoardStore& store, const VerifyContext& context, const std::string& board,
                   int count, std::int64_t expiredBefore, std::ostream& out);

} // namespace hop
