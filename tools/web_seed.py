#!/usr/bin/env python3
"""Writes a CMake initial cache (for `cmake -C`) holding the results of a configure's checks.

Usage: web_seed.py CMakeCache.txt TRACE KEY COMPILER SOURCE  (prints the file)

TRACE is the configure's `--trace-expand --trace-format=json-v1` output. A check's result is
the cache entry named by a try_compile of CMake's check macros (check_include_file,
check_symbol_exists, check_c_source_compiles and the like, which all keep their result in the
one variable they compile for and skip the compile when it is defined). tools/web_deps.sh
uses the file only for a configure of the same KEY (source, options, compiler).
"""
import json
import re
import sys

# Macros that keep more than the one variable (check_type_size's sizes, try_run's exit
# codes): seeding only part of what they keep would not skip them, or would skip them wrong.
UNHANDLED = {"try_run", "check_type_size", "check_c_source_runs", "check_cxx_source_runs"}


def fail(message):
    sys.exit(f"web_seed.py: {message}")


def checked_variables(trace_path):
    names, unhandled = [], set()
    with open(trace_path, encoding="utf-8") as trace:
        for number, line in enumerate(trace, 1):
            if not line.startswith("{"):
                continue
            try:
                call = json.loads(line)
            except json.JSONDecodeError as error:
                fail(f"{trace_path}:{number}: not a trace line: {error}")
            command = call.get("cmd", "").lower()
            if command in UNHANDLED:
                unhandled.add(f"{command} at {call.get('file')}:{call.get('line')}")
            elif command == "try_compile" and call.get("args"):
                names.append(call["args"][0])
    if unhandled:
        fail(f"{trace_path}: checks this seed cannot keep: {', '.join(sorted(unhandled))}")
    return names


def cache_entries(cache_path):
    entries = {}
    entry = re.compile(r"^([A-Za-z_][A-Za-z0-9_.+-]*):([A-Z]+)=(.*)$")
    with open(cache_path, encoding="utf-8") as cache:
        for line in cache:
            match = entry.match(line.rstrip("\n"))
            if match:
                entries[match.group(1)] = (match.group(2), match.group(3))
    return entries


def main():
    if len(sys.argv) != 6:
        fail("usage: web_seed.py CMakeCache.txt TRACE KEY COMPILER SOURCE")
    cache_path, trace_path, key, compiler, source = sys.argv[1:]
    entries = cache_entries(cache_path)
    # The compiler's own probes (CMAKE_*) are not cache entries kept across configures.
    names = sorted({n for n in checked_variables(trace_path) if n in entries and not n.startswith("CMAKE_")})
    if not names:
        fail(f"{trace_path}: no check results in {cache_path}")
    print(f"# The results of {len(names)} configure checks of {source}, for tools/web_deps.sh.")
    print("# Written by tools/web_seed.sh from a real configure; used only for this key.")
    print(f"# key: {key}")
    print(f"# compiler: {compiler}")
    for name in names:
        kind, value = entries[name]
        if "]=]" in value:
            fail(f"{cache_path}: {name}'s value cannot be quoted: {value!r}")
        print(f'set({name} [=[{value}]=] CACHE {kind} "")')


if __name__ == "__main__":
    main()
