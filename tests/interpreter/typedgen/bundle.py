#!/usr/bin/env python3
"""Writes several generated programs as one, so that gcc builds and runs
them all at once and the runner compiles and runs them all at once.

    bundle.py OUT_DIR SEED... [--rule NAME=MODE ...]
    bundle.py --cover FIRST:COUNT [--times K]   (a few seeds that use every feature)

Writes OUT_DIR/gcc.c, every seed's program with its file-scope names
prefixed by the preprocessor (seed 7's g3 is s7_g3, its main s7_main) and a
main that runs them in turn, each after the line "== seed N"; for the runner,
OUT_DIR/part_N.c, each program so renamed, to be joined with a main of the
same form (OUT_DIR/runner.c joins them all), and OUT_DIR/seed_N.c, each
program alone (the text typedgen.py SEED writes). Exits 3 when the seeds
together leave a feature of the generator unused, naming it.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from typedgen import FEATURES, GCC_PRELUDE, RULES, Generator  # noqa: E402


def renamed(seed, names, text):
    """The program's text with its names (and main) renamed by macros that
    hold only over it."""
    names = names + ['main']
    head = ''.join('#define %s s%d_%s\n' % (n, seed, n) for n in names)
    tail = ''.join('#undef %s\n' % n for n in names)
    return head + text + tail


def header(seeds):
    return 'int main(void) {\n' + ''.join('  printf("== seed %d\\n");\n  s%d_main();\n' % (s, s) for s in seeds) \
        + '  return 0;\n}\n'


def write_bundle(out, seeds, rules):
    used = set()
    run_parts, gcc_parts = [], [GCC_PRELUDE]
    for seed in seeds:
        gen = Generator(seed, rules)
        run, gcc = gen.program()
        used |= gen.used
        with open(os.path.join(out, 'seed_%d.c' % seed), 'w') as f:
            f.write(run)
        run_parts.append(renamed(seed, gen.names, run))
        with open(os.path.join(out, 'part_%d.c' % seed), 'w') as f:
            f.write(run_parts[-1])
        gcc_parts.append(renamed(seed, gen.names, gcc))
    with open(os.path.join(out, 'runner.c'), 'w') as f:
        f.write(''.join(run_parts) + header(seeds))
    with open(os.path.join(out, 'gcc.c'), 'w') as f:
        f.write(''.join(gcc_parts) + header(seeds))
    return set(FEATURES) - used


def cover(first, count, rules, times):
    """Seeds, chosen greedily from the range, that together use every
    feature the range uses, each in as many programs as times asks (or as
    the range has); each seed is the one adding the most, the smallest
    program among equals."""
    found = {}
    for seed in range(first, first + count):
        gen = Generator(seed, rules)
        run, _ = gen.program()
        found[seed] = (gen.used, len(run))
    need = {}
    for used, _ in found.values():
        for f in used:
            need[f] = min(need.get(f, 0) + 1, times)
    missing = set(FEATURES) - set(need)
    chosen = []
    while any(need.values()):
        seed = max((s for s in found if s not in chosen),
                   key=lambda s: (sum(1 for f in found[s][0] if need.get(f)), -found[s][1]))
        chosen.append(seed)
        for f in found[seed][0]:
            if need.get(f):
                need[f] -= 1
    return chosen, missing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('out', nargs='?')
    parser.add_argument('seeds', nargs='*', type=int)
    parser.add_argument('--rule', action='append', default=[], help='NAME=avoid|model|c')
    parser.add_argument('--cover', help='FIRST:COUNT')
    parser.add_argument('--times', type=int, default=1, help='with --cover: programs a feature must be in')
    args = parser.parse_args()
    rules = dict(item.split('=') for item in args.rule)
    if any(name not in RULES for name in rules):
        parser.error('unknown rule')
    if args.cover:
        first, count = (int(x) for x in args.cover.split(':'))
        chosen, missing = cover(first, count, rules, args.times)
        print(' '.join(map(str, chosen)))
        if missing:
            print('never used: ' + ' '.join(sorted(missing)))
        return 0
    os.makedirs(args.out, exist_ok=True)
    missing = write_bundle(args.out, args.seeds, rules)
    if missing:
        sys.stderr.write('the seeds leave these features unused: %s\n' % ' '.join(sorted(missing)))
        return 3
    return 0


if __name__ == '__main__':
    sys.exit(main())
