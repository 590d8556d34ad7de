#!/usr/bin/env python3
"""Records the golden replays in tests/replays/ with build/hoplark.

Run it when a change of the game's behaviour is intended: every golden replay then fails
its test, since its game no longer ends in the recorded state. Each game is looked for
anew (a seed, a tap's frame), so that it still shows what it is there for: a short game, a
bonus, a death at the side, a perfect landing. Usage: python3 tools/record_replays.py
[--binary build/hoplark]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "replays")


def play(binary, args, record=None):
    """Plays a headless game from nothing stored; returns its final snapshot."""
    with tempfile.TemporaryDirectory() as data:
        dump = os.path.join(data, "dump.json")
        command = [binary, "--headless", "--data-dir", os.path.join(data, "d"), "--dump", dump]
        command += args + (["--record", record] if record else [])
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       cwd=ROOT)
        with open(dump) as f:
            return json.load(f)


def score(state):
    return state["statics"]["AppManager"]["curScre"]


def death_frame(state):
    """The frame the death sound played in, or None."""
    return next((c["frame"] for c in state["services"] if c["call"] == "play" and
                 os.path.splitext(os.path.basename(c["argument"]))[0] == "death"), None)


def position_of(state, name):
    return next(o["position"] for o in state["objects"] if o["name"] == name)


def died_at_side(binary, options, state):
    """Whether the frame before the death had the player at a side boundary."""
    frame = death_frame(state)
    if frame is None:
        return False
    shorter = list(options)
    shorter[shorter.index("--frames") + 1] = str(frame - 1)
    before = play(binary, shorter)
    lark = next(o for o in before["objects"] if o["tag"] == "Player")
    fields = next(b["fields"] for b in lark["components"]["behaviours"] if b["type"] == "FrgContr")
    x = lark["position"][0]
    bounds = [position_of(before, fields[side])[0] for side in ("dethBnd_LH", "dethBnd_RH")]
    return min(abs(x - b) for b in bounds) < 0.1


def one_tap(frames):
    """Games of a single tap, at each frame in turn, then nothing."""
    return [(["--scene", "game", "--frames", str(frames)], f"{tap} tap\n")
            for tap in range(60, 1200, 3)]


# name: (what it shows, candidate games as (options, input script), the test of the end)
GAMES = {
    "short": ("a few hops and a key from the input script",
              [(["--scene", "game", "--input", "tests/input/hops.txt", "--frames", "1000"], None)],
              lambda binary, options, s: score(s) > 0),
    "bonus": ("the built-in player in a bonus climb",
              [(["--scene", "game", "--autoplay", "--seed", str(seed), "--frames", str(frames)],
                None) for seed in range(1, 40) for frames in (3000, 4500, 6000, 8000, 10000)],
              lambda binary, options, s: s["statics"]["AppManager"]["bnsIsActv"]),
    "side_death": ("one hop, then carried past a side boundary", one_tap(3000), died_at_side),
    "perfect_landing": ("one hop that lands on a platform's centre", one_tap(900),
                        lambda binary, options, s: score(s) == 3),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "hoplark"))
    binary = os.path.abspath(parser.parse_args().binary)
    os.makedirs(OUT, exist_ok=True)
    for name, (what, games, shows) in GAMES.items():
        found = None
        for options, script in games:
            if script is not None:  # kept beside the replay: it is the game's input
                path = os.path.join(OUT, name + ".txt")
                with open(path, "w") as f:
                    f.write(script)
                options = options + ["--input", os.path.relpath(path, ROOT)]
            if shows(binary, options, play(binary, options)):
                found = options
                break
        if not found:
            sys.exit(f"error: no game shows {what} any more; widen the search in {__file__}")
        play(binary, found, record=os.path.join(OUT, name + ".replay"))
        print(f"{name}: {what}: hoplark --headless {' '.join(found)}")


if __name__ == "__main__":
    main()
