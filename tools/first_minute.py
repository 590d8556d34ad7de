#!/usr/bin/env python3
"""The first minute of a new player, measured headless on the simulated clock.

    python3 tools/first_minute.py [--binary build/hoplark] [--seed N]

Prints a table: launch to first picture and to the first hop (for a player who waits, and
for one who taps at once); death to the next run playable, on a plain run and on an ad run
(the player closes the ad and presses Play as soon as each is taken); and how many presses
were refused while nothing the player could see was in the way. Every figure comes from
the game's own record of its service calls (`--dump`), each game played from nothing
stored in a data directory of its own. HOPLARK_CONTENT_DIR points the game at other
content, to measure an older tree.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

REFUSED = 'input: no pressable button on "UI_Ply"'


class Game:
    def __init__(self, binary, seed):
        self.binary = binary
        self.seed = seed

    def play(self, frames, events, autoplay=None, ad_due=False):
        """Plays `frames` frames headless with the scripted `events`; returns the dump."""
        with tempfile.TemporaryDirectory(prefix="hoplark-first-minute-") as d:
            data = os.path.join(d, "data")
            os.mkdir(data)
            if ad_due:  # three runs ended since the last ad: the next game over shows one
                with open(os.path.join(data, "preferences.json"), "w") as f:
                    json.dump({"AdCntr": 3}, f)
            script = os.path.join(d, "input.txt")
            with open(script, "w") as f:
                f.write("".join(f"{frame} {what}\n" for frame, what in sorted(events)))
            dump = os.path.join(d, "dump.json")
            command = [self.binary, "--headless", "--seed", str(self.seed), "--frames",
                       str(frames), "--data-dir", data, "--input", script, "--dump", dump]
            if autoplay is not None:
                command += ["--autoplay", "--autoplay-skill", str(autoplay)]
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            with open(dump) as f:
                return json.load(f)

    def time_at(self, frame, events, **kw):
        return self.play(frame, events, **kw)["time"]


def calls(dump, service, call, argument=None):
    return [c["frame"] for c in dump["services"]
            if c["service"] == service and c["call"] == call
            and (argument is None or c.get("argument") == argument)]


def first_true(lo, hi, test):
    """The smallest n in [lo, hi] for which test(n) holds (test is monotonic), or None."""
    if not test(hi):
        return None
    while lo < hi:
        mid = (lo + hi) // 2
        if test(mid):
            hi = mid
        else:
            lo = mid + 1
    return lo


def first_hop(game, before):
    """The first frame at which a tap hops, after the taps in `before`."""
    start = max([f for f, _ in before], default=0) + 1

    def hops(n):
        dump = game.play(n + 2, before + [(n, "tap")])
        return n in calls(dump, "sound", "play", "sounds/hop.ogg")

    return first_true(start, 6000, hops)


def after_death(game, skill, ad_due):
    """Death to the next run playable, with Play pressed (and the ad tapped) every frame."""
    probe = game.play(40000, [], autoplay=skill, ad_due=ad_due)
    deaths = calls(probe, "sound", "play", "sounds/death.ogg")
    if not deaths:
        sys.exit("error: the built-in player did not die; try another --seed")
    death = deaths[0]
    over = death + 1  # the game-over steps run in the next frame
    shows = calls(probe, "ads", "show")
    ad_shown = bool(shows) and shows[0] == over
    if ad_due and not ad_shown:
        sys.exit("error: no ad at the first game over; try another --seed")
    # From the frame after the game over on, the player presses Play and taps (which closes
    # an ad) every frame: presses are made between frames, and the game over's own frame
    # comes first.
    window = 3000
    events = [(f, "press UI_Ply") for f in range(over + 1, over + window)]
    events += [(f, "tap") for f in range(over + 1, over + window)]
    dump = game.play(over + window, events, autoplay=skill, ad_due=ad_due)
    starts = [f for f in calls(dump, "ads", "initialize") if f > death]
    if not starts:
        sys.exit("error: no new run after the death")
    playable = starts[0]  # the new run's first frame takes a hop
    refused = sum(1 for line in dump["log"] if line == REFUSED)
    unseen = 0
    if ad_shown and refused:
        # The card is seen from the first frame its root is active.
        def card_seen(n):
            d = game.play(n, events, autoplay=skill, ad_due=ad_due)
            return any(o["name"] == "Ad_Card" and o["active"] for o in d["objects"])

        first = over + 1  # the first press
        seen_from = first_true(first, first + refused - 1, card_seen)
        unseen = (seen_from if seen_from is not None else first + refused) - first
    t_death = game.time_at(death, events, autoplay=skill, ad_due=ad_due)
    t_play = game.time_at(playable, events, autoplay=skill, ad_due=ad_due)
    return t_play - t_death, refused, unseen, ad_shown


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--binary", default="build/hoplark")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--skill", type=float, default=0.9, help="the built-in player's skill")
    o = ap.parse_args()
    game = Game(o.binary, o.seed)

    t_picture = game.time_at(1, [])
    waits = first_hop(game, [])
    t_wait = game.time_at(waits, [(waits, "tap")])
    eager = first_hop(game, [(2, "tap")])
    t_eager = game.time_at(eager, [(2, "tap"), (eager, "tap")])
    plain = after_death(game, o.skill, False)
    ad = after_death(game, o.skill, True)

    rows = [
        ("launch → first picture", f"{t_picture:.3f} s"),
        ("first picture → first hop, waiting for the game", f"{t_wait - t_picture:.2f} s"),
        ("first picture → first hop, tapping at once", f"{t_eager - t_picture:.3f} s"),
        ("death → next run playable, plain run", f"{plain[0]:.2f} s"),
        ("death → next run playable, ad run", f"{ad[0]:.2f} s"),
        ("presses refused, plain run / ad run", f"{plain[1]} / {ad[1]}"),
        ("of them while nothing seen blocks them", f"{plain[2]} / {ad[2]}"),
    ]
    print(f"first minute: {o.binary}, seed {o.seed}, headless (simulated clock)")
    print("| Moment | Time |")
    print("|---|---|")
    for name, value in rows:
        print(f"| {name} | {value} |")


if __name__ == "__main__":
    main()
