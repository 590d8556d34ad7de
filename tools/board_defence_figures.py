#!/usr/bin/env python3
"""The board's defences, measured on a local board: a series of the built-in player through
the game's own client, the built-in player's runs sent by hand, and runs sent sooner after
their start than they last. Prints a line per figure.

Usage: python3 tools/board_defence_figures.py [--game build/hoplark] [--board build/hoplark-board]
       [--runs 20]
An older build (one without the defences) answers the same questions for the figure before.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fnv(text):
    h = 14695981039346656037
    for b in text.encode():
        h ^= b
        h = (h * 1099511628211) % (1 << 64)
    return "%016x" % h


def unmarked(replay):
    """The replay as a modified client would send it: no `player autoplay`, a fresh check."""
    body = replay[: replay.rindex("check ")]
    body = body.replace("player autoplay\n", "")
    return body + "check " + fnv(body) + "\n"


class Board:
    def __init__(self, binary, work):
        self.log = os.path.join(work, "board.log")
        self.process = subprocess.Popen(
            [binary, "--port", "0", "--data", os.path.join(work, "board"), "--workers", "4",
             "--runs-per-player", "1000", "--runs-per-address", "10000"],
            stdout=open(self.log, "w"), stderr=subprocess.STDOUT)
        for _ in range(500):
            m = re.search(r"listening on (http://127\.0\.0\.1:\d+)", open(self.log).read())
            if m:
                self.url = m.group(1)
                return
            time.sleep(0.02)
        raise RuntimeError("the board did not start")

    def ask(self, method, path, body=None, who=None):
        request = urllib.request.Request(self.url + path, method=method,
                                         data=None if body is None else json.dumps(body).encode())
        request.add_header("Content-Type", "application/json")
        if who:
            request.add_header("Authorization", "Bearer %s:%s" % who)
        try:
            with urllib.request.urlopen(request, timeout=120) as r:
                return r.status, json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"{}")

    def sign_in(self):
        _, j = self.ask("POST", "/v1/players")
        return j["player"], j["token"]

    def statuses(self, path):
        counts = collections.Counter()
        for line in open(self.log):
            parts = line.split()
            if len(parts) == 4 and parts[1] == "POST" and parts[2] == path:
                counts[parts[3]] += 1
        return dict(counts)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", default=os.path.join(ROOT, "build/hoplark"))
    parser.add_argument("--board", default=os.path.join(ROOT, "build/hoplark-board"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--skill", type=float, default=1.0)
    a = parser.parse_args()
    board_id = json.load(open(os.path.join(ROOT, "settings/deployment.json")))["leaderboardId"]
    runs_path = "/v1/boards/%s/runs" % board_id
    with tempfile.TemporaryDirectory() as work:
        board = Board(a.board, work)
        try:
            # The game's own client, a series of the built-in player.
            settings = json.load(open(os.path.join(ROOT, "settings/deployment.json")))
            settings["boardUrl"] = board.url
            with open(os.path.join(work, "settings.json"), "w") as f:
                json.dump(settings, f)
            out = subprocess.run(
                [a.game, "--headless", "--autoplay", "--autoplay-skill", str(a.skill), "--runs",
                 str(a.runs), "--seed", "1", "--settings", os.path.join(work, "settings.json"),
                 "--data-dir", os.path.join(work, "game")],
                capture_output=True, text=True, check=True).stdout
            played = len(re.findall(r"^run \d+:", out, re.M))
            print("client series: %d runs of the built-in player at skill %g; the board got %s"
                  % (played, a.skill, board.statuses(runs_path) or "no run"))

            # The built-in player's runs, recorded and sent by hand on issued seeds, each sent
            # as soon as the run's start was reported (where the board knows a start).
            who = board.sign_in()
            _, j = board.ask("POST", "/v1/seeds", who=who)
            results = collections.Counter()
            unmarked_results = collections.Counter()
            for seed in j["seeds"]:
                score, frames = play_run(a, seed)
                path = record(a, seed, frames, work)
                replay = open(path).read()
                body = {"score": score, "contentVersion": None, "replay": replay}
                _, info = board.ask("GET", "/v1/board")
                body["contentVersion"] = info["contentVersion"]
                status, answer = board.ask("POST", runs_path, body, who)
                results["%d %s" % (status, answer.get("error", "stored"))] += 1
                if status == 201:
                    continue
                # The mark taken off, on the same seed: the refusal spent it.
                body["replay"] = unmarked(replay)
                status, answer = board.ask("POST", runs_path, body, who)
                unmarked_results["%d %s" % (status, answer.get("error", "stored"))] += 1
            print("built-in player's replays sent by hand: %s" % dict(results))
            if unmarked_results:
                print("  then the same runs with the mark taken off: %s" % dict(unmarked_results))
        finally:
            board.stop()
    fast(a, board_id)
    review(a, board_id)


def play_run(a, seed):
    """The built-in player's run on `seed`: its score and its frames."""
    line = subprocess.run(
        [a.game, "--headless", "--scene", "game", "--autoplay", "--autoplay-skill", str(a.skill),
         "--runs", "1", "--seed", str(seed)],
        capture_output=True, text=True, check=True).stdout
    m = re.search(r"^run 1: score (\d+), .* frames (\d+)", line, re.M)
    return int(m.group(1)), int(m.group(2))


def record(a, seed, frames, work):
    """The same run recorded over `frames` into WORK/SEED.replay; returns that path."""
    path = os.path.join(work, "%d.replay" % seed)
    subprocess.run(
        [a.game, "--headless", "--scene", "game", "--autoplay", "--autoplay-skill", str(a.skill),
         "--seed", str(seed), "--frames", str(frames), "--record", path,
         "--data-dir", os.path.join(work, "rec")],
        capture_output=True, check=True)
    return path


def fast(a, board_id):
    """The built-in player's runs, unmarked, sent at once after their start."""
    with tempfile.TemporaryDirectory() as work:
        board = Board(a.board, work)
        try:
            runs_path = "/v1/boards/%s/runs" % board_id
            who = board.sign_in()
            _, info = board.ask("GET", "/v1/board")
            _, j = board.ask("POST", "/v1/seeds", who=who)
            results = collections.Counter()
            early = 0
            lines = []
            for seed in j["seeds"]:
                score, frames = play_run(a, seed)
                started = time.time()
                board.ask("POST", "/v1/seeds/%d/start" % seed, who=who)
                path = record(a, seed, frames, work)
                replay = unmarked(open(path).read())
                if "player autoplay" not in open(path).read():
                    replay = open(path).read()  # an older build: nothing to take off
                body = {"score": score, "contentVersion": info["contentVersion"], "replay": replay}
                status, answer = board.ask("POST", runs_path, body, who)
                wall = time.time() - started
                game = frames / 300
                early += wall < game
                results["%d %s" % (status, answer.get("error", "stored"))] += 1
                lines.append("  %.0f s of game time sent %.1f s after its start: %d %s" %
                             (game, wall, status, answer.get("error", "stored")))
            print("runs sent sooner after their start than they last: %d of %d; answers %s" %
                  (early, len(j["seeds"]), dict(results)))
            print("\n".join(lines))
        finally:
            board.stop()


def review(a, board_id):
    """The review's signals: the built-in player (its mark taken off) beside a tap script."""
    with tempfile.TemporaryDirectory() as work:
        board = Board(a.board, work)
        taps = os.path.join(work, "taps.txt")
        with open(taps, "w") as f:
            f.writelines("%d tap\n" % frame for frame in range(200, 400000, 97))
        try:
            _, info = board.ask("GET", "/v1/board")
            for kind in ("autoplay", "script", "autoplay", "script"):
                who = board.sign_in()
                _, j = board.ask("POST", "/v1/seeds", who=who)
                seed = j["seeds"][0]
                player = (["--autoplay", "--autoplay-skill", str(a.skill)] if kind == "autoplay"
                          else ["--input", taps])
                line = subprocess.run([a.game, "--headless", "--scene", "game", "--runs", "1",
                                       "--seed", str(seed)] + player,
                                      capture_output=True, text=True, check=True).stdout
                m = re.search(r"^run 1: score (\d+), .* frames (\d+)", line, re.M)
                path = os.path.join(work, "%d.replay" % seed)
                subprocess.run([a.game, "--headless", "--scene", "game", "--seed", str(seed),
                                "--frames", m.group(2), "--record", path, "--data-dir",
                                os.path.join(work, "rec")] + player, capture_output=True,
                               check=True)
                body = {"score": int(m.group(1)), "contentVersion": info["contentVersion"],
                        "replay": unmarked(open(path).read())}
                status, answer = board.ask("POST", "/v1/boards/%s/runs" % board_id, body, who)
                print("review: %s run as %s: %d %s" % (kind, who[0], status,
                                                      answer.get("error", "stored")))
        finally:
            board.stop()
        out = subprocess.run([a.board, "review", "--data", os.path.join(work, "board")],
                             capture_output=True, text=True)
        print(out.stdout + out.stderr, end="")


if __name__ == "__main__":
    main()
