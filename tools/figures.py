#!/usr/bin/env python3
"""Measures the figures of docs/figures.md that a script can measure again, and checks the
doc's against them, so that a figure cannot go stale without a failing check.

    python3 tools/figures.py --check series page   # measure, print, compare (as CI does)
    python3 tools/figures.py --write scores        # measure and write the block into the doc
    python3 tools/figures.py --list

Each such figure sits in docs/figures.md between
    <!-- figures NAME: COMMAND; within TOLERANCE % -->
    ...
    <!-- end figures NAME -->
A check fails when the block's text differs from what the command writes other than in its
numbers, or when a number differs by more than the tolerance: a share of the larger of the
two, or (`within 2 % or 1000`) that many units, whichever allows more.
Figures of speed depend on the machine and are not checked; their commands stand beside them.
"""
import argparse
import gzip
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
DOC = os.path.join(ROOT, "docs", "figures.md")
GAME = os.path.join(ROOT, "build", "hoplark")
PAGE = os.path.join(ROOT, "build-web", "page")


def thousands(n):
    return f"{n:,}"


def play_series(*args):
    """The built-in player's series: its runs as (score, frames), its summary and speed lines."""
    if not os.access(GAME, os.X_OK):
        sys.exit(f"figures: {GAME} is missing: build it first (ninja -C build hoplark)")
    with tempfile.TemporaryDirectory(prefix="hoplark-figures-") as data:
        done = subprocess.run([GAME, "--headless", "--autoplay", "--data-dir", data, *args],
                              capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"figures: {GAME} {' '.join(args)} failed:\n{done.stderr}")
    runs = [(int(m[1]), int(m[2]))
            for m in re.finditer(r"^run \d+: score (\d+),.*frames (\d+)$", done.stdout, re.M)]
    summary = [line for line in done.stdout.splitlines() if line.startswith("summary:")]
    speed = [line for line in done.stderr.splitlines() if line.startswith("speed:")]
    return runs, (summary or [""])[0], (speed or [""])[0]


def series():
    runs, summary, speed = play_series("--runs", "100", "--seed", "1")
    print(summary)
    print(speed, "(the machine's figure: not checked)")
    scores = sorted(score for score, _ in runs)
    frames = sum(f for _, f in runs)
    return ("| Series | Runs | Frames | Mean score | Median score | Best score |\n"
            "|---|---:|---:|---:|---:|---:|\n"
            f"| `--runs 100 --seed 1` | {len(runs)} | {thousands(frames)} | "
            f"{statistics.mean(scores):.2f} | {statistics.median(scores):.1f} | {scores[-1]} |\n")


def percentile(sorted_values, share):
    """The value below which `share` of the values lie (nearest rank)."""
    rank = max(1, round(share * len(sorted_values)))
    return sorted_values[rank - 1]


def scores():
    rows = []
    for skill in ("1", "0.8"):
        runs, summary, speed = play_series("--autoplay-skill", skill, "--runs", "1000", "--seed",
                                           "1", "--scene", "game")
        print(f"skill {skill}: {summary}\n{speed}")
        s = sorted(score for score, _ in runs)
        cells = [f"{statistics.mean(s):.1f}", f"{statistics.median(s):g}"]
        cells += [str(percentile(s, p)) for p in (0.10, 0.25, 0.75, 0.90)]
        cells += [str(s[-1]), str(sum(1 for v in s if v < 10))]
        rows.append(f"| {skill} | " + " | ".join(cells) + " |\n")
    return ("| Skill | Mean | Median | 10 % | 25 % | 75 % | 90 % | Best | Under 10 m |\n"
            "|---|---|---|---|---|---|---|---|---|\n" + "".join(rows))


def page():
    """What the first visit loads: each file of the page as tools/serve_web.py sends it (the
    build's zopfli NAME.gz, else gzip level 9), by part. The icons count only as far as
    Chromium asks for them on a visit (the tab's icon, `<link rel="icon">`); the others it
    fetches only when the page is installed, and the service worker leaves them all to the
    network."""
    if not os.path.isfile(os.path.join(PAGE, "hoplark.wasm")):
        sys.exit(f"figures: {PAGE} has no page: build it first (bash tools/web_build.sh page)")
    parts = {}
    for name in sorted(os.listdir(PAGE)):
        if name.endswith(".gz"):
            continue
        with open(os.path.join(PAGE, name), "rb") as f:
            data = f.read()
        zipped = gzip.compress(data, 9, mtime=0)
        packed = os.path.join(PAGE, name + ".gz")
        if os.path.isfile(packed):
            with open(packed, "rb") as f:
                precompressed = f.read()
            # The server sends it only while it holds the file as it is.
            if gzip.decompress(precompressed) == data:
                zipped = precompressed
        parts[name] = (len(data), len(zipped))
    named = ["hoplark.wasm", "hoplark.data", "hoplark.js", "hoplark-later.data",
             "hoplark-later.js", "music.ogg", "manifest.webmanifest", "sw.js"]
    # Fetched once the first picture is up (page.js, webhost/web_host.cpp).
    later = ["hoplark-later.data", "hoplark-later.js", "music.ogg"]
    icons = [n for n in parts if n.endswith(".png")]
    with open(os.path.join(PAGE, "index.html"), encoding="utf-8") as f:
        head = f.read()
    tab = [n for n in re.findall(r'<link rel="icon"[^>]*href="([^"]+)"', head) if n in icons]
    installed = [n for n in icons if n not in tab]
    rest = [n for n in parts if n not in named and n not in icons]
    groups = [(f"`{n}`" + (" (after the first picture)" if n in later else ""), [n])
              for n in named if n in parts]
    groups += [("the tab's icon: " + ", ".join(f"`{n}`" for n in tab), tab),
               ("the shell: " + ", ".join(f"`{n}`" for n in rest), rest)]
    rows = []
    for label, members in groups:
        raw = sum(parts[n][0] for n in members)
        zipped = sum(parts[n][1] for n in members)
        rows.append(f"| {label} | {thousands(raw)} | {thousands(zipped)} |\n")
    counted = [parts[n] for n in parts if n not in installed]
    raw = sum(r for r, _ in counted)
    zipped = sum(z for _, z in counted)
    after = [parts[n] for n in later if n in parts]
    if after:
        rows.append(f"| all but what comes after the first picture | "
                    f"{thousands(raw - sum(r for r, _ in after))} | "
                    f"{thousands(zipped - sum(z for _, z in after))} |\n")
    rows.append(f"| **everything** | **{thousands(raw)}** | **{thousands(zipped)} "
                f"({zipped / 1e3:.0f} kB; goal 600 kB)** |\n")
    if installed:
        rows.append("| fetched only when the page is installed (not counted): " +
                    ", ".join(f"`{n}`" for n in installed) +
                    f" | {thousands(sum(parts[n][0] for n in installed))} | "
                    f"{thousands(sum(parts[n][1] for n in installed))} |\n")
    return "| Part | Bytes | Gzipped (on the wire) |\n|---|---:|---:|\n" + "".join(rows)


def verify():
    """The board's verification of three recorded runs: what each run is (checked) and how
    fast one core plays it again (printed, the machine's)."""
    tool = os.path.join(ROOT, "build", "board_figures")
    if not os.access(tool, os.X_OK):
        sys.exit(f"figures: {tool} is missing: build it first (ninja -C build board_figures)")
    done = subprocess.run([tool, "verify"], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"figures: {tool} verify failed:\n{done.stderr}")
    rows = []
    row = re.compile(r"^\| (\d+) s \(score (\d+), (\d+) bytes\) \| (\d+) \| ([\d.]+) \| "
                     r"([\d.]+) \|$")
    for line in done.stdout.splitlines():
        m = row.match(line)
        if not m:
            continue
        seconds, score, size, frames, rate, each = m.groups()
        print(f"{seconds} s of game: {rate} verifications per second, {each} s each "
              "(the machine's figure: not checked)")
        rows.append(f"| {seconds} s | {score} | {thousands(int(size))} | "
                    f"{thousands(int(frames))} |\n")
    if len(rows) != 3:
        sys.exit(f"figures: {tool} verify printed no three runs:\n{done.stdout}")
    return ("| Run (game time) | Score | Replay bytes | Frames |\n|---|---:|---:|---:|\n" +
            "".join(rows))


def callgrind(command, out_dir):
    """Starts `command` under callgrind, its profiles in `out_dir`; returns the process."""
    if not shutil.which("valgrind"):
        sys.exit("figures: valgrind is missing (apt-get install valgrind)")
    return subprocess.Popen(["valgrind", "--tool=callgrind",
                             f"--callgrind-out-file={os.path.join(out_dir, 'callgrind.out')}",
                             *command], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finished(process, what):
    out, err = process.communicate()
    if process.returncode != 0:
        sys.exit(f"figures: {what} failed under callgrind:\n{err}")
    return out, err


def frames():
    """Instructions a frame, counted by callgrind: the built-in player's series at skills 1
    and 0.5 (the whole program over its frames), and one long run's 10,000-frame windows
    (build/midrun_bench's MidRunWindow, each window's count dumped apart)."""
    bench = os.path.join(ROOT, "build", "midrun_bench")
    for tool in (GAME, bench):
        if not os.access(tool, os.X_OK):
            sys.exit(f"figures: {tool} is missing: build it first (ninja -C build)")
    series_args = {"1": ["--runs", "3"], "0.5": ["--runs", "5"]}
    with tempfile.TemporaryDirectory(prefix="hoplark-frames-") as work:
        running = {}
        for skill, runs in series_args.items():
            out_dir = os.path.join(work, f"skill-{skill}")
            os.mkdir(out_dir)
            running[skill] = callgrind([GAME, "--headless", "--autoplay", *runs, "--seed", "1",
                                        "--autoplay-skill", skill, "--data-dir", out_dir],
                                       out_dir)
        window_dir = os.path.join(work, "windows")
        os.mkdir(window_dir)
        windows = callgrind([bench, "--benchmark_filter=MidRunWindow",
                             "--benchmark_format=json"], window_dir)
        series_rows = []
        for skill, process in running.items():
            _, err = finished(process, f"the series at skill {skill}")
            count = int(re.search(r"I\s+refs:\s+([\d,]+)", err)[1].replace(",", ""))
            played = int(re.search(r"\((\d+) frames in", err)[1])
            series_rows.append(f"| {skill} | `{' '.join(series_args[skill])} --seed 1` | "
                               f"{thousands(played)} | {thousands(round(count / played))} |\n")
        out, _ = finished(windows, "build/midrun_bench")
        live = {int(b["name"].split("/")[1]): int(b["live_objects"])
                for b in json.loads(out)["benchmarks"]}
        counts = {}
        for name in os.listdir(window_dir):
            with open(os.path.join(window_dir, name), encoding="utf-8") as f:
                profile = f.read()
            trigger = re.search(r"^desc: Trigger: Client Request: window (\d+)$", profile, re.M)
            if trigger:
                counts[int(trigger[1])] = int(re.search(r"^summary: (\d+)$", profile, re.M)[1])
    if sorted(counts) != sorted(live):
        sys.exit(f"figures: midrun_bench dumped windows {sorted(counts)}, ran {sorted(live)}")
    per_frame = {start: round(count / 10000) for start, count in counts.items()}
    window_rows = [f"| {thousands(start)}-{thousands(start + 10000)} | {live[start]} | "
                   f"{thousands(per_frame[start])} |\n" for start in sorted(per_frame)]
    spread = max(per_frame.values()) / min(per_frame.values()) - 1
    return ("| Skill | Series | Frames | Instructions a frame |\n|---|---|---:|---:|\n" +
            "".join(series_rows) +
            "\nOne run's windows (seed " + str(seed_of_windows(out)) + ", skill 1):\n\n"
            "| Frames | Live objects at the start | Instructions a frame |\n|---|---:|---:|\n" +
            "".join(window_rows) +
            f"\nThe costliest window is {spread * 100:.1f} % above the cheapest.\n")


def seed_of_windows(bench_json):
    return int(json.loads(bench_json)["benchmarks"][0]["seed"])


MEASURES = {
    "series": (series, "the tests' seeded series, 100 runs (about half a minute)"),
    "page": (page, "the web page's files, from build-web/page (tools/web_build.sh page)"),
    "scores": (scores, "1,000 runs at skills 1 and 0.8 (some minutes)"),
    "verify": (verify, "the board's three verified runs (half a minute)"),
    "frames": (frames, "instructions a frame under callgrind, series and windows (2 minutes)"),
}

BLOCK = re.compile(r"<!-- figures (?P<name>[a-z-]+): (?P<command>[^;]*); within "
                   r"(?P<tolerance>[0-9.]+) %(?: or (?P<slack>[0-9]+))? -->\n"
                   r"(?P<body>.*?)<!-- end figures (?P=name) -->", re.S)
NUMBER = re.compile(r"\d[\d,]*(?:\.\d+)?")


def numbers_and_text(text):
    values = [float(n.replace(",", "")) for n in NUMBER.findall(text)]
    return values, NUMBER.sub("#", text)


def shown(value):
    return f"{value:,.0f}" if value.is_integer() else f"{value:g}"


def compare(name, documented, measured, tolerance, slack):
    """The faults of the doc's block against the measured one; empty when it holds."""
    doc_values, doc_text = numbers_and_text(documented)
    new_values, new_text = numbers_and_text(measured)
    if doc_text != new_text or len(doc_values) != len(new_values):
        return [f"{name}: the block's text is not what the command writes now:\n"
                f"--- docs/figures.md\n{documented}--- measured\n{measured}"]
    faults = []
    for old, new in zip(doc_values, new_values):
        if abs(old - new) > max(slack, tolerance / 100 * max(abs(old), abs(new))):
            faults.append(f"{name}: {shown(old)} in docs/figures.md, {shown(new)} measured "
                          f"(more than {tolerance:g} % and {slack:g} apart)")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    action = parser.add_mutually_exclusive_group(required=True)
    action.add_argument("--check", nargs="+", metavar="NAME")
    action.add_argument("--write", nargs="+", metavar="NAME")
    action.add_argument("--list", action="store_true")
    args = parser.parse_args()
    with open(DOC, encoding="utf-8") as f:
        doc = f.read()
    blocks = {m["name"]: m for m in BLOCK.finditer(doc)}
    if args.list:
        for name, (_, what) in MEASURES.items():
            block = blocks.get(name)
            where = f"within {block['tolerance']} %" if block else "not in the doc"
            if block and block["slack"]:
                where += f" or {block['slack']}"
            print(f"{name}: {what}; {where}")
        return 0
    names = args.check or args.write
    for name in names:
        if name not in MEASURES:
            sys.exit(f"figures: no figure \"{name}\" (known: {', '.join(MEASURES)})")
        if name not in blocks:
            sys.exit(f"figures: docs/figures.md has no block <!-- figures {name}: ... -->")
    faults = []
    for name in names:
        block = blocks[name]
        print(f"== {name}: {block['command'].strip()}", flush=True)
        measured = MEASURES[name][0]()
        print(measured, end="")
        if args.write:
            doc = doc[:block.start("body")] + measured + doc[block.end("body"):]
            blocks = {m["name"]: m for m in BLOCK.finditer(doc)}
        else:
            faults += compare(name, block["body"], measured, float(block["tolerance"]),
                              float(block["slack"] or 0))
    if args.write:
        with open(DOC, "w", encoding="utf-8") as f:
            f.write(doc)
        print("wrote docs/figures.md")
        return 0
    for fault in faults:
        print("error: " + fault, file=sys.stderr)
    if faults:
        print("figures: docs/figures.md is stale; write the measured figures with "
              f"python3 tools/figures.py --write {' '.join(names)}", file=sys.stderr)
        return 1
    print(f"figures: docs/figures.md holds {', '.join(names)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
