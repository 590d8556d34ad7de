#!/usr/bin/env bash
# Measures the board and prints the tables for docs/figures.md: verifications per second on
# one core, submissions per second with SQLite and with PostgreSQL before the board answers
# 503, 64 clients connecting at once, and top-ten and rank latency with a million stored
# scores.
#   bash tools/board_figures.sh [WORKERS] [SCORES] [PARTS]
# (defaults 4, 1000000 and "verify load burst latency"; "pg-latency" adds the latency on
# PostgreSQL, whose filling through the store takes long: three transactions per score;
# "queue" measures one front of --external-verifiers with one and two verifier processes of
# one worker each, beside one in-process front of one worker and a queue of 2)
set -euo pipefail
cd "$(dirname "$0")/.."
workers="${1:-4}"
scores="${2:-1000000}"
parts="${3:-verify load burst latency}"
want() { [[ " $parts " == *" $1 "* ]]; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build -j3 hoplark-board board_figures >/dev/null
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${pg_bin:-}" ] && [ -d "$work/pg" ]; then
    as_pg "$pg_bin/pg_ctl" -D "$work/pg/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
as_pg() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

# Starts a board with the given store options; sets $url.
start_board() {
  local log="$work/board-$RANDOM.log"
  build/hoplark-board --port 0 --quiet --workers "$workers" --runs-per-player 1000000 \
    --runs-per-address 1000000 --sign-ins-per-address 1000000 "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q listening "$log" && break; sleep 0.1; done
  url="$(grep -o 'http://127.0.0.1:[0-9]*' "$log")"
}

if want verify; then
  echo "== verification, one core"
  build/board_figures verify
fi

if want load; then
  echo "== submissions, SQLite, $workers verifiers"
  start_board --data "$work/sqlite-load"
  build/board_figures load "$url"
fi

if want burst; then
  echo "== 64 clients connecting at once"
  start_board --data "$work/sqlite-burst"
  build/board_figures burst "$url"
fi

pg_bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -1 || true)"
if [ -z "$pg_bin" ]; then
  echo "== PostgreSQL is not installed (Debian package postgresql): its figures are left out"
elif want load || want pg-latency || want queue; then
  mkdir -p "$work/pg" && chmod 777 "$work" && [ "$(id -u)" != 0 ] || chown postgres "$work/pg"
  as_pg "$pg_bin/initdb" -D "$work/pg/data" -A trust -U hoplark --no-sync >/dev/null
  as_pg "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-k $work/pg -c listen_addresses=''" start >/dev/null
  if want load; then
    "$pg_bin/createdb" -h "$work/pg" -U hoplark load
    echo "== submissions, PostgreSQL, $workers verifiers"
    start_board --postgres "host=$work/pg user=hoplark dbname=load"
    build/board_figures load "$url"
  fi
fi

if [ -n "$pg_bin" ] && want queue; then
  echo "== submissions, one in-process front of one verifier and a queue of 2 (no queue in PostgreSQL)"
  start_board --data "$work/sqlite-small" --workers 1 --queue 2
  build/board_figures load "$url"
  for n in 1 2; do
    "$pg_bin/createdb" -h "$work/pg" -U hoplark "queue$n"
    conn="host=$work/pg user=hoplark dbname=queue$n"
    for _ in $(seq "$n"); do
      build/hoplark-board verifier --postgres "$conn" --workers 1 --quiet >"$work/verifier-$n-$RANDOM.log" 2>&1 &
      pids+=($!)
    done
    echo "== submissions through the queue in PostgreSQL, one front, $n verifiers of one worker"
    start_board --postgres "$conn" --external-verifiers --queue 1000
    build/board_figures load "$url"
  done
fi

if want latency; then
  echo "== top ten and rank with $scores stored scores, SQLite"
  build/board_figures fill "$work/sqlite-big" "$scores"
  start_board --data "$work/sqlite-big"
  build/board_figures latency "$url" "$scores"
fi
if [ -n "$pg_bin" ] && want pg-latency; then
  echo "== top ten and rank with $scores stored scores, PostgreSQL"
  "$pg_bin/createdb" -h "$work/pg" -U hoplark big
  build/board_figures fill "postgres:host=$work/pg user=hoplark dbname=big options='-c synchronous_commit=off'" "$scores"
  start_board --postgres "host=$work/pg user=hoplark dbname=big"
  build/board_figures latency "$url" "$scores"
fi
