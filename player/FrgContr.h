#pragma once
// The player character: the hop, the side bounds and what happens when it meets platforms,
// hazards, stars and background sections.

#include "platform/behaviour.h"
#include "run/rules.h"

class FrgContr : public hop::Behaviour {
public:
    // The push of one hop, in the continuous force mode: velocity change = force * step / mass.
    // Tuned with the scene's body mass, jmpGrav and jmpTme: docs/tuning.md has the hop it gives.
    static constexpr hop::Vec2 jmpFrce{0, rules::hopForce};
    static constexpr float perfDist = rules::perfectDistance; // a closer landing is perfect

    float jmpTme = 0; // hop lock: the next hop is allowed jmpTme + rules::hopLockExtra after one
    static inline bool cnJmp = false; // a hop may start (one player at a time)
    hop::Object rigBdy; // the object whose body every velocity, force and gravity change acts on
    float jmpGrav = 0;  // gravity scale during a hop
    int jmpCntr = 0;    // hops of this life, stops at rules::cameraStartHop
    hop::Object SFX_FrgJmp;
    hop::Object SFX_Deth;
    hop::Object SFX_FrgLnd;
    float origXscal = 0; // local scale of the platform last landed on
    float origYscal = 0;
    hop::Object Txt_1pt; // the text of a plain landing's point
    hop::Object Prf_StrObj;
    hop::Object Prf_StaAdd;
    hop::Object dethBnd_LH; // only x is used
    hop::Object dethBnd_RH;
    hop::Object Txt_Perf;     // the text of a perfect landing
    hop::Object Part_DethSwp; // a side death's picture: the bird carried off past the edge
    hop::Object strRng;       // the ring of the last star picked up, while it shows
    float hitXpositDiff = 0;  // |player x - platform x| at the last landing
    // A hop starts only from a standing player and ends in at most one landing, so a tap in
    // mid-air cannot rescue a missed hop and one landing cannot score twice.
    bool isStndng = false; // on the start platform, or landed since the last hop
    bool cnLnd = false;    // no landing since the last hop (or since start-up)
    bool isDed = false;    // this player has died: nothing it meets counts any more
    // Height of the row last scored. Only a row above it can be landed on: a hop that misses
    // falls past the row it left, into the hazard, before and after the camera follows.
    float lstRwY = 0;

    void AllwJmp();

    void start() override;
    void update() override;
    void onTriggerEnter(hop::Object other) override;
    void onTriggerStay(hop::Object other) override;

    void describe(hop::Fields& f) override;
    static void describeStatics(hop::Fields& f);

private:
    bool hopPressed() const;
    void hop();
    void showTrail(bool on);
    void holdForBonus();
    void testSideBounds();
    void die();
    void buzz(int milliseconds); // where the player has switched vibration on
    void dieAtSide();
    bool aboveLastRow(hop::Object platform) const;
    void sweepOff();
    void land(hop::Object platform);
    void dieInHazard();
    void pickStar(hop::Object star);
};
