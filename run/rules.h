/*
 * Holds compile-time constants that carry their own documentation: a rule turns into a plain
 * number where the game computes with it, while its name, unit and reason travel along for the
 * check made through forEach. Nothing here changes during play. Some rules lean on others: the
 * level scores have to rise in order, each level's two pushes bound one draw, and the speeds
 * quoted in the reasons hold only with the present rowPushScale. A new rule needs both its
 * definition and a visit in forEach.
 */
#pragma once
// The numbers of the game's rules, each with its unit and why it has that value. Values a
// scene sets (masses, jmpGrav, jmpTme, volumes) are the scene's; these are the ones the
// code holds. docs/tuning.md lists every one, and rules_doc_test fails when the two differ.

namespace rules {

// An aggregate, filled in the order value, name, unit, reason. T is the type the game computes in,
// int for counts and points, float for measures.
template <class T> struct Rule {
    T value;
    const char* name;
    const char* unit;
    const char* reason;
    // Implicit on purpose: curScre += rules::bonusStepPoints adds the value without naming it.
    // Where a template deduces its argument's type it sees the Rule, not the number, so .value is
    // needed there.
    constexpr operator T() const { return value; }
};

// ---- The hop
inline constexpr Rule<float> hopForce{
    0.056f, "hopForce", "force, continuous mode",
    "one push that, at the player's mass and jmpGrav, clears the next row and falls short of "
    "the one after"};
inline constexpr Rule<float> hopLockExtra{
    0.1f, "hopLockExtra", "s",
    "jmpTme plus this is the hop lock, which opens just after a good hop has landed"};
inline constexpr Rule<int> cameraStartHop{
    3, "cameraStartHop", "hops",
    "the camera follows from this hop of a life, so the first rows are seen whole"};
// A share of what is left, so the gap shrinks but never closes in one step: after ten steps
// 0.9^10, about 35 %, of it remains.
inline constexpr Rule<float> cameraCatchUp{
    0.1f, "cameraCatchUp", "of the gap per physics step",
    "the camera trails a rising player, so the hazard never meets a landing"};
// Being half the spacing, 0.5 goes with rows 1 unit apart; a change to the row spacing calls for a
// new value here.
inline constexpr Rule<float> rowAbove{
    0.5f, "rowAbove", "units above the last row scored",
    "half the row spacing: only a higher row can be landed on, so a miss falls past the row "
    "it left"};

// ---- Scoring
inline constexpr Rule<int> landingPoints{1, "landingPoints", "points",
                                         "every landing on a new row"};
inline constexpr Rule<float> perfectDistance{
    0.05f, "perfectDistance", "units from the platform's centre",
    "below it a landing is perfect: rare by eye, reachable by timing"};
inline constexpr Rule<int> perfectExtraPoints{2, "perfectExtraPoints", "points",
                                              "added to a perfect landing's point, three in all"};

// ---- Levels: the score from which a level holds (level 0 from the start)
inline constexpr Rule<int> level1Score{10, "level1Score", "points",
                                       "each level pushes the platforms faster"};
// Has to stay above level1Score and below level3Score, because updateLevel walks the scores
// upwards and keeps the last one reached: 30 points pass 10 and 25 but not 40, so level 2 holds.
inline constexpr Rule<int> level2Score{25, "level2Score", "points",
                                       "each level pushes the platforms faster"};
inline constexpr Rule<int> level3Score{40, "level3Score", "points",
                                       "each level pushes the platforms faster"};
inline constexpr Rule<int> level4Score{55, "level4Score", "points",
                                       "each level pushes the platforms faster"};
inline constexpr Rule<int> level5Score{75, "level5Score", "points", "the last and fastest level"};

// ---- Platform speed: each row draws a push between its level's low and high, then scales
// it by rowPushScale. With a platform's mass (0.0001) and the 0.02 s step, a push p glides
// at 200 * rowPushScale * p = 160 p units/s.
inline constexpr Rule<float> rowPushLow0{0.0025f, "rowPushLow0", "force, continuous mode",
                                         "level 0's slowest row: 0.40 units/s"};
// The 200 comes from one physics step: a push p on mass 0.0001 for 0.02 s adds 0.02 * p / 0.0001 =
// 200 p units/s. Here 200 * 0.8 * 0.0055 = 0.88.
inline constexpr Rule<float> rowPushHigh0{0.0055f, "rowPushHigh0", "force, continuous mode",
                                          "level 0's fastest row: 0.88 units/s"};
// Neighbouring levels overlap: this 0.56 units/s lies below level 0's top of 0.88, so a single row
// may be slower after a level-up although the range as a whole has risen.
inline constexpr Rule<float> rowPushLow1{0.0035f, "rowPushLow1", "force, continuous mode",
                                         "level 1's slowest row: 0.56 units/s"};
inline constexpr Rule<float> rowPushHigh1{0.0065f, "rowPushHigh1", "force, continuous mode",
                                          "level 1's fastest row: 1.04 units/s"};
inline constexpr Rule<float> rowPushLow2{0.0045f, "rowPushLow2", "force, continuous mode",
                                         "level 2's slowest row: 0.72 units/s"};
inline constexpr Rule<float> rowPushHigh2{0.0075f, "rowPushHigh2", "force, continuous mode",
                                          "level 2's fastest row: 1.20 units/s"};
// The same low as level 2: this level raises only the top, which widens the range from 0.48 to
// 0.64 units/s.
inline constexpr Rule<float> rowPushLow3{0.0045f, "rowPushLow3", "force, continuous mode",
                                         "level 3's slowest row: 0.72 units/s"};
inline constexpr Rule<float> rowPushHigh3{0.0085f, "rowPushHigh3", "force, continuous mode",
                                          "level 3's fastest row: 1.36 units/s"};
inline constexpr Rule<float> rowPushLow4{0.0055f, "rowPushLow4", "force, continuous mode",
                                         "level 4's slowest row: 0.88 units/s"};
inline constexpr Rule<float> rowPushHigh4{0.0095f, "rowPushHigh4", "force, continuous mode",
                                          "level 4's fastest row: 1.52 units/s"};
inline constexpr Rule<float> rowPushLow5{0.0075f, "rowPushLow5", "force, continuous mode",
                                         "level 5's slowest row: 1.20 units/s"};
// The widest range of all, 0.0055 between low and high against 0.004 at level 4.
inline constexpr Rule<float> rowPushHigh5{0.013f, "rowPushHigh5", "force, continuous mode",
                                          "level 5's fastest row: 2.08 units/s"};
// The speeds quoted in the reasons above already include this factor (0.0025 * 200 = 0.50, times
// 0.8 = 0.40), so changing it makes each of them out of date.
inline constexpr Rule<float> rowPushScale{
    0.8f, "rowPushScale", "of the push drawn",
    "all levels a fifth slower than the pushes drawn, kept as one factor"};

// ---- Stars, the gauge and the bonus
inline constexpr Rule<int> starLastDraw{
    34, "starLastDraw", "of a draw from 0 to 99",
    "draws up to it show a star: 35 platforms in 100 carry one"};
// Six stars give 0.90 and seven 1.05, so the seventh leaves just 0.05 to cover what the drain has
// taken meanwhile.
inline constexpr Rule<float> gaugeRaise{
    0.15f, "gaugeRaise", "of the gauge per star",
    "seven stars fill it; the drain makes them come close together"};
// At 300 frames a second this is 0.0225 of the gauge per second, about 44 s from full to empty. It
// is counted in frames, so the leak per second follows the frame rate.
inline constexpr Rule<float> gaugeDrain{
    0.000075f, "gaugeDrain", "of the gauge per frame",
    "a slow leak at 300 frames a second, so a full gauge needs a steady run of stars"};
// The reward has to be in bnsMveCnt before the climb begins: BnsStep compares its count with it on
// the first step, and at 0 the climb ends without moving.
inline constexpr Rule<float> bonusDelay{
    4, "bonusDelay", "s",
    "from a full gauge to the climb: the spin shows its reward first, at 2 s"};
inline constexpr Rule<int> bonusStepPoints{1, "bonusStepPoints", "points",
                                           "each row the bonus climbs scores as a plain landing"};
inline constexpr Rule<int> bonusRowsLow{10, "bonusRowsLow", "rows", "the spin's smallest reward"};
inline constexpr Rule<int> bonusRowsMid{15, "bonusRowsMid", "rows", "the spin's middle reward"};
// At kStepWait, 0.201 s a step, 20 rows take about 4 s and add 20 points through bonusStepPoints,
// enough to cross a level on the way.
inline constexpr Rule<int> bonusRowsHigh{20, "bonusRowsHigh", "rows", "the spin's largest reward"};

// ---- Between runs
inline constexpr Rule<int> runsPerAd{4, "runsPerAd", "runs",
                                     "an advertisement at most once in this many runs"};

// ---- Vibration, where the player has switched it on
inline constexpr Rule<int> landingBuzz{
    15, "landingBuzz", "ms", "a tick under the thumb, over before the 0.1 s squash it goes with"};
inline constexpr Rule<int> deathBuzz{
    200, "deathBuzz", "ms", "long enough to tell a death from any landing without looking"};

// Every rule above, for the check against docs/tuning.md.
template <class Visit> constexpr void forEach(Visit&& visit) {
    // The visitor meets both Rule<int> and Rule<float>, so it needs a generic call operator. The
    // compiler does not notice a rule left out of this list, and the check would then pass it by.
    visit(hopForce);
    visit(hopLockExtra);
    visit(cameraStartHop);
    visit(cameraCatchUp);
    visit(rowAbove);
    visit(landingPoints);
    visit(perfectDistance);
    visit(perfectExtraPoints);
    visit(level1Score);
    visit(level2Score);
    visit(level3Score);
    visit(level4Score);
    visit(level5Score);
    visit(rowPushLow0);
    visit(rowPushHigh0);
    visit(rowPushLow1);
    visit(rowPushHigh1);
    visit(rowPushLow2);
    visit(rowPushHigh2);
    visit(rowPushLow3);
    visit(rowPushHigh3);
    visit(rowPushLow4);
    visit(rowPushHigh4);
    visit(rowPushLow5);
    visit(rowPushHigh5);
    visit(rowPushScale);
    visit(starLastDraw);
    visit(gaugeRaise);
    visit(gaugeDrain);
    visit(bonusDelay);
    visit(bonusStepPoints);
    visit(bonusRowsLow);
    visit(bonusRowsMid);
    visit(bonusRowsHigh);
    visit(runsPerAd);
    visit(landingBuzz);
    visit(deathBuzz);
}

} // namespace rules
