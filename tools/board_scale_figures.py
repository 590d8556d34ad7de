#!/usr/bin/env python3
"""Measures what docs/board-scale.md builds its capacity model on, and prints the model.

    python3 tools/board_scale_figures.py [--runs 200] [--skill 1.0] [--workers 4]
        [--before-binary PATH] [--daily-players 1000000] [--runs-a-day 20] [--peak 3]

Starts a PostgreSQL of its own (Debian's postgresql package, default settings but for its
socket) and boards on it, on 127.0.0.1 only, and measures:
  - CPU seconds per verified run: the board's verifier processes, the board itself and the
    PostgreSQL server, from /proc, around the sending of N runs of the built-in player;
  - transactions, WAL bytes and database bytes per stored run, from pg_stat_database,
    pg_current_wal_lsn() and pg_database_size() around the same runs;
  - reads per second of one board (top ten and a player's best and rank), and transactions
    per read;
  - PostgreSQL connections of one board under a burst of 200 requests, for this build and,
    with --before-binary, another.
Takes a few minutes (the runs are played here first, as the game would); not part of CI.
Needs a Release build: ninja -C build hoplark-board board_scale.
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system seconds of one process; 0 when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return 0.0
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def children(pid):
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid:
            out.append(int(name))
    return out


class Postgres:
    def __init__(self, work):
        bins = sorted(d for d in os.listdir("/usr/lib/postgresql")
                      if os.path.exists(f"/usr/lib/postgresql/{d}/bin/initdb"))
        if not bins:
            sys.exit("PostgreSQL is not installed (Debian package postgresql)")
        self.bin = f"/usr/lib/postgresql/{bins[-1]}/bin"
        self.dir = os.path.join(work, "pg")
        os.makedirs(self.dir)
        if os.geteuid() == 0:
            shutil.chown(work, "postgres")
            shutil.chown(self.dir, "postgres")
        self.run("initdb", "-D", f"{self.dir}/data", "-A", "trust", "-U", "hoplark", "--no-sync")
        self.run("pg_ctl", "-D", f"{self.dir}/data", "-l", f"{self.dir}/log", "-w", "-o",
                 f"-k {self.dir} -c listen_addresses=''", "start")
        self.databases = 0

    def run(self, program, *args):
        command = [f"{self.bin}/{program}", *args]
        if os.geteuid() == 0:
            command = ["runuser", "-u", "postgres", "--", *command]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

    def fresh(self):
        self.databases += 1
        name = f"scale{self.databases}"
        self.run("createdb", "-h", self.dir, "-U", "hoplark", name)
        return name

    def connection(self, database):
        return f"host={self.dir} user=hoplark dbname={database}"

    def stats(self, database):
        return f"host={self.dir} user=hoplark dbname=postgres|{database}"

    def server_pids(self):
        with open(f"{self.dir}/data/postmaster.pid") as f:
            postmaster = int(f.readline())
        return [postmaster] + children(postmaster)

    def max_connections(self):
        out = subprocess.run(["psql", "-At", "-h", self.dir, "-U", "hoplark", "-d", "postgres",
                              "-c", "SHOW max_connections"], check=True, capture_output=True,
                             text=True).stdout
        return int(out.strip())

    def stop(self):
        self.run("pg_ctl", "-D", f"{self.dir}/data", "-m", "immediate", "-w", "stop")


class Board:
    def __init__(self, binary, work, options):
        self.log = tempfile.NamedTemporaryFile(dir=work, suffix=".log", delete=False)
        self.process = subprocess.Popen(
            [binary, "--port", "0", "--quiet", "--runs-per-player", "1000000",
             "--runs-per-address", "1000000", "--sign-ins-per-address", "1000000", *options],
            stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(300):
            with open(self.log.name) as f:
                m = re.search(r"http://127\.0\.0\.1:\d+", f.read())
            if m:
                self.url = m.group(0)
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        sys.exit(f"the board did not start: {open(self.log.name).read()}")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)


def cpu_of(board, pg):
    """Seconds so far of the board, of its verifiers, of the PostgreSQL server."""
    return (cpu_seconds(board.process.pid),
            sum(cpu_seconds(p) for p in children(board.process.pid)),
            sum(cpu_seconds(p) for p in pg.server_pids()))


def phase(binary, args, board, pg):
    """Runs a board_scale phase; its JSON figures and the CPU seconds spent in its work."""
    helper = subprocess.Popen([binary, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)

    def expect(word):
        line = helper.stdout.readline().strip()
        if line != word:
            sys.exit(f"board_scale {args[0]}: expected {word}, got {line!r}")

    expect("ready")
    before = cpu_of(board, pg)
    helper.stdin.write("\n")
    helper.stdin.flush()
    expect("ready")
    after = cpu_of(board, pg)
    helper.stdin.write("\n")
    helper.stdin.flush()
    figures = json.loads(helper.stdout.readline())
    if helper.wait() != 0:
        sys.exit(f"board_scale {args[0]} failed")
    figures["cpu"] = {"front": after[0] - before[0], "verifiers": after[1] - before[1],
                      "postgres": after[2] - before[2]}
    return figures


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build"))
    p.add_argument("--runs", type=int, default=200)
    p.add_argument("--skill", type=float, default=1.0)
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--clients", type=int, default=16)
    p.add_argument("--read-seconds", type=float, default=10)
    p.add_argument("--read-clients", type=int, default=32)
    p.add_argument("--burst", type=int, default=200)
    p.add_argument("--before-binary", help="another hoplark-board for the burst's before")
    p.add_argument("--daily-players", type=float, default=1e6)
    p.add_argument("--runs-a-day", type=float, default=20)
    p.add_argument("--peak", type=float, default=3, help="peak hour's rate over the day's mean")
    p.add_argument("--reads-a-run", type=float, default=4,
                   help="rankings reads a player makes a run (top ten, own rank, ...)")
    p.add_argument("--json", help="also write the measured figures here")
    a = p.parse_args()
    board_binary = os.path.join(a.build, "hoplark-board")
    helper = os.path.join(a.build, "board_scale")
    for path in (board_binary, helper):
        if not os.path.exists(path):
            sys.exit(f"{path} is missing: ninja -C {a.build} hoplark-board board_scale")

    work = tempfile.mkdtemp(prefix="hoplark-scale-")
    os.chmod(work, 0o777)
    pg = Postgres(work)
    boards = []
    try:
        measured = {"maxConnections": pg.max_connections(), "cores": os.cpu_count()}
        # Runs and reads on one board.
        db = pg.fresh()
        board = Board(board_binary, work, ["--workers", str(a.workers), "--postgres",
                                           pg.connection(db)])
        boards.append(board)
        print(f"== {a.runs} runs at skill {a.skill}, {a.clients} clients, {a.workers} verifiers",
              flush=True)
        measured["runs"] = phase(helper, ["runs", board.url, pg.stats(db), str(a.runs),
                                          str(a.skill), str(a.clients)], board, pg)
        print(json.dumps(measured["runs"]), flush=True)
        print(f"== reads for {a.read_seconds:g} s, {a.read_clients} clients", flush=True)
        measured["reads"] = phase(helper, ["reads", board.url, pg.stats(db),
                                           str(a.read_seconds), str(a.read_clients)], board, pg)
        print(json.dumps(measured["reads"]), flush=True)
        board.stop()
        boards.remove(board)
        # Connections under a burst, each board with its defaults.
        measured["burst"] = {}
        for name, binary in (("before", a.before_binary), ("after", board_binary)):
            if not binary:
                continue
            db = pg.fresh()
            board = Board(binary, work, ["--postgres", pg.connection(db)])
            boards.append(board)
            out = subprocess.run([helper, "burst", board.url, pg.stats(db), str(a.burst)],
                                 check=True, capture_output=True, text=True).stdout
            measured["burst"][name] = json.loads(out)
            print(f"== burst of {a.burst}, {name}: {out.strip()}", flush=True)
            board.stop()
            boards.remove(board)
    finally:
        for b in boards:
            b.stop()
        pg.stop()
        shutil.rmtree(work, ignore_errors=True)
    if a.json:
        with open(a.json, "w") as f:
            json.dump(measured, f, indent=1)
    report(measured, a)


def report(m, a):
    r, rd = m["runs"], m["reads"]
    stored = max(1, r["accepted"])
    verify = r["cpu"]["verifiers"] / stored
    front = r["cpu"]["front"] / stored
    pg_run = r["cpu"]["postgres"] / stored
    per_game_second = verify / r["gameSecondsMean"]
    xacts = r["commits"] / stored
    wal = r["walBytes"] / stored
    size = r["databaseBytes"] / stored
    reads_per_second = rd["perSecond"]
    xacts_read = rd["commits"] / max(1, rd["reads"])
    read_cpu_front = rd["cpu"]["front"] / max(1, rd["reads"])
    read_cpu_pg = rd["cpu"]["postgres"] / max(1, rd["reads"])

    print("\n## Measured")
    print("| Figure | Value |\n|---|---:|")
    rows = [
        ("runs stored / sent", f"{r['accepted']} / {r['runs']} (refused: {r['refused'] or 0})"),
        ("mean game time of a run, s", f"{r['gameSecondsMean']:.1f}"),
        ("mean replay bytes", f"{r['replayBytesMean']:.0f}"),
        ("verifier CPU s per run", f"{verify:.4f}"),
        ("verifier CPU s per game second", f"{per_game_second:.5f}"),
        ("front CPU s per run", f"{front:.5f}"),
        ("PostgreSQL CPU s per run", f"{pg_run:.5f}"),
        ("transactions per stored run", f"{xacts:.2f}"),
        ("WAL bytes per stored run", f"{wal:.0f}"),
        ("database bytes per stored run", f"{size:.0f}"),
        ("runs per second (sending wall time)", f"{r['accepted'] / r['wallSeconds']:.1f}"),
        ("most connections, runs", r["mostConnections"]),
        ("reads per second, one front", f"{reads_per_second:.0f}"),
        ("read p50 / p99 ms", f"{rd['p50ms']:.2f} / {rd['p99ms']:.2f}"),
        ("transactions per read", f"{xacts_read:.2f}"),
        ("front / PostgreSQL CPU ms per read", f"{read_cpu_front * 1e3:.3f} / "
                                               f"{read_cpu_pg * 1e3:.3f}"),
        ("most connections, reads", rd["mostConnections"]),
        ("PostgreSQL max_connections", m["maxConnections"]),
    ]
    for name, b in m["burst"].items():
        rows.append((f"connections under a burst of {b['requests']}, {name} "
                     "(idle, most)", f"{b['idleConnections']}, {b['mostConnections']}"))
        rows.append((f"burst answers, {name}", json.dumps(b["statuses"])))
    for name, value in rows:
        print(f"| {name} | {value} |")

    # The model.
    day = 86400
    runs_day = a.daily_players * a.runs_a_day
    mean_rate = runs_day / day
    peak_rate = mean_rate * a.peak
    busy = 0.7  # a core kept below this, so a queue stays short at the peak
    verifier_cores = peak_rate * verify / busy
    reads_peak = peak_rate * a.reads_a_run
    front_cores = (peak_rate * front + reads_peak * read_cpu_front) / busy
    pg_cores = (peak_rate * pg_run + reads_peak * read_cpu_pg) / busy
    fronts_for_reads = reads_peak / (reads_per_second * 0.5)
    xacts_peak = peak_rate * xacts + reads_peak * xacts_read
    print(f"\n## {a.daily_players:,.0f} daily players x {a.runs_a_day:g} runs, peak {a.peak:g}x "
          f"the mean, {a.reads_a_run:g} reads a run, cores at most {busy:.0%} busy")
    print("| Quantity | Value |\n|---|---:|")
    for name, value in [
        ("runs a day", f"{runs_day:,.0f}"),
        ("runs a second, mean / peak", f"{mean_rate:,.0f} / {peak_rate:,.0f}"),
        ("verifier cores at the peak", f"{verifier_cores:,.1f}"),
        ("front cores at the peak (runs and reads)", f"{front_cores:,.1f}"),
        ("fronts for the peak's reads, each at half its measured rate",
         f"{fronts_for_reads:,.1f}"),
        ("PostgreSQL cores at the peak", f"{pg_cores:,.1f}"),
        ("PostgreSQL transactions a second at the peak", f"{xacts_peak:,.0f}"),
        ("WAL a day, GB", f"{runs_day * wal / 1e9:,.1f}"),
        ("WAL at the peak, MB/s", f"{peak_rate * wal / 1e6:,.1f}"),
        ("database growth a day, GB", f"{runs_day * size / 1e9:,.1f}"),
    ]:
        print(f"| {name} | {value} |")


if __name__ == "__main__":
    main()
