#!/usr/bin/env python3
"""Times the programs of bench/programs under pelmora-script against their
Lua 5.4 peers (each .c file names its peer at its top), alternating project
and peer runs on one pinned core, both as whole processes, and prints the
median, minimum and maximum over the runs of each side's CPU time (user +
system, which other work on the machine disturbs less than wall time) and
the ratio of the medians Lua / pelmora-script (above 1: the script runner
is faster). Every run's output must equal its peer's.

    bench/compare_programs.py RUNNER [--runs N] [--core C] [PROGRAM...]

Measured with 7 runs a side on an 8-core AMD EPYC virtual machine at a load
average of 3 to 5, with the run limit's checks in the machine and the
library; CPU seconds, median [min - max], and x Lua:
    fib      0.307 [0.275 - 0.427]  Lua 0.351 [0.323 - 0.365]  1.14
    nbody    0.481 [0.391 - 0.491]  Lua 0.651 [0.620 - 0.687]  1.35
    sieve    0.251 [0.235 - 0.304]  Lua 1.031 [0.963 - 1.152]  4.11
    strings  0.188 [0.169 - 0.209]  Lua 0.234 [0.232 - 0.243]  1.25
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ["fib", "nbody", "sieve", "strings"]


def timed(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.decode()}")
    return seconds, done.stdout


def spread(times):
    return f"{statistics.median(times):.3f} [{min(times):.3f}-{max(times):.3f}]"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runner")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--core", default="2")
    parser.add_argument("--lua", default="lua5.4")
    parser.add_argument("programs", nargs="*", default=PROGRAMS)
    options = parser.parse_intermixed_args()
    pin = ["taskset", "-c", options.core]
    print(f"{'program':10} {'pelmora-script s [min-max]':>27} {'Lua 5.4 s [min-max]':>27} {'x Lua':>7}")
    for name in options.programs:
        ours, theirs = [], []
        for _ in range(options.runs):
            t, out = timed(pin + [options.runner, os.path.join(HERE, "programs", name + ".c")])
            ours.append(t)
            t, expected = timed(pin + [options.lua, os.path.join(HERE, "programs", name + ".lua")])
            theirs.append(t)
            if out != expected:
                sys.exit(f"{name}: output differs from the peer's:\n{out.decode()}\n{expected.decode()}")
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"{name:10} {spread(ours):>27} {spread(theirs):>27} {b / a:7.2f}")


if __name__ == "__main__":
    main()
