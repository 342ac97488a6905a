#!/usr/bin/env python3
"""Reduces a program that the script runner and gcc -m32 disagree on, line
by line, to one that still shows the difference.

    reduce.py RUNNER PROGRAM.c OUT.c [--gcc GCC.c] [--refusal TEXT] [--jobs N]

PROGRAM.c is the runner's text: a generated program, or any text of the
dialect that gcc builds. gcc's text is the same after its declarations,
unless GCC.c gives it (a program with a rule modelled, whose lines stand
line for line with the runner's after the declarations gcc needs). A
candidate counts while gcc -m32 builds it with the undefined-behaviour
sanitizer and it runs silently to exit 0, and the runner reports TEXT in the
first error it reports (--refusal) or, without --refusal, runs it to exit 0
silently with another output. Whole definitions at file scope (a function,
a struct, a global) are dropped first, then chunks of lines and single
lines, while the difference stays, but no return statement alone (a
function that falls off its end returns garbage); the smallest text is
written to OUT.c with gcc's output and ours beside it (OUT.c.gcc,
OUT.c.ours).
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from campaign import GCC, qemu_prefix  # noqa: E402
from typedgen import GCC_PRELUDE  # noqa: E402


def outcome(lines, args):
    """(counts, gcc's output, ours) for the text of these lines, each a pair
    (the runner's line, gcc's)."""
    folder = tempfile.mkdtemp(prefix='red_', dir=args.tmp)
    try:
        with open(os.path.join(folder, 'p.c'), 'w') as f:
            f.write('\n'.join(line[0] for line in lines) + '\n')
        with open(os.path.join(folder, 'g.c'), 'w') as f:
            f.write(GCC_PRELUDE + '\n'.join(line[1] for line in lines) + '\n')
        try:
            built = subprocess.run(GCC + ['g.c', '-o', 'g'], cwd=folder, capture_output=True, timeout=60)
            if built.returncode != 0:
                return False, '', ''
            ref = subprocess.run(qemu_prefix() + ['./g'], cwd=folder, capture_output=True, timeout=20)
            if ref.returncode != 0 or ref.stderr:
                return False, '', ''
            ours = subprocess.run([args.runner, 'p.c'], cwd=folder, capture_output=True, timeout=20)
        except subprocess.TimeoutExpired:
            return False, '', ''
        gcc_out = ref.stdout.decode('latin-1')
        our_out = ours.stdout.decode('latin-1') + ours.stderr.decode('latin-1')
        if args.refusal:
            # the first error, so that no cascade of a cut stands for it
            errors = [line for line in ours.stderr.decode('latin-1').split('\n') if line.startswith('Error')]
            return bool(errors) and args.refusal in errors[0], gcc_out, our_out
        return (ours.stdout != ref.stdout and ours.returncode == 0 and not ours.stderr), gcc_out, our_out
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def units(lines):
    """The definitions at file scope: [first, end) ranges of lines, each
    starting at a line that starts in column 0 with neither '{' nor '}'."""
    starts = [i for i, line in enumerate(lines) if line[0][:1] not in ('', ' ', '{', '}', '#')]
    return [(a, b) for a, b in zip(starts, starts[1:] + [len(lines)])]


def drop_units(lines, args):
    changed = True
    while changed:
        changed = False
        for a, b in reversed(units(lines)):
            trial = lines[:a] + lines[b:]
            if outcome(trial, args)[0]:
                lines, changed = trial, True
    return lines


def reduce(lines, args):
    """ddmin over lines: drop chunks of a shrinking size while the
    difference stays; candidates of one pass are tried in parallel."""
    size = max(len(lines) // 4, 1)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        while True:
            changed = False
            start = 0
            while start < len(lines):
                starts = [s for s in range(start, len(lines), size)
                          if not any(line[0].lstrip().startswith('return') for line in lines[s:s + size])]
                starts = starts[:args.jobs]
                if not starts:
                    break
                trials = [lines[:s] + lines[s + size:] for s in starts]
                results = list(pool.map(lambda t: outcome(t, args)[0], trials))
                for s, t, ok in zip(starts, trials, results):
                    if ok:
                        lines = t
                        changed = True
                        start = s
                        break
                else:
                    start = starts[-1] + size
            if size == 1 and not changed:
                return lines
            if not changed:
                size = max(size // 2, 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('runner')
    parser.add_argument('program')
    parser.add_argument('out')
    parser.add_argument('--gcc', help="gcc's text, where it differs from the runner's")
    parser.add_argument('--refusal', help='the message the runner must keep reporting')
    parser.add_argument('--jobs', type=int, default=2)
    parser.add_argument('--tmp', default=None)
    args = parser.parse_args()
    args.runner = os.path.abspath(args.runner)
    lines = open(args.program).read().split('\n')
    gcc_lines = lines
    if args.gcc:
        gcc_lines = open(args.gcc).read().split('\n')
        if gcc_lines[:GCC_PRELUDE.count('\n')] == GCC_PRELUDE.split('\n')[:-1]:
            gcc_lines = gcc_lines[GCC_PRELUDE.count('\n'):]
        if len(gcc_lines) != len(lines):
            sys.exit("gcc's text does not stand line for line with the runner's")
    lines = list(zip(lines, gcc_lines))
    ok, _, _ = outcome(lines, args)
    if not ok:
        sys.exit('the program shows no difference')
    lines = drop_units(lines, args)
    lines = reduce(lines, args)
    lines = drop_units(lines, args)
    _, gcc_out, our_out = outcome(lines, args)
    with open(args.out, 'w') as f:
        f.write('\n'.join(line[0] for line in lines) + '\n')
    for suffix, text in (('.gcc', gcc_out), ('.ours', our_out)):
        with open(args.out + suffix, 'w') as f:
            f.write(text)
    print('%d lines' % len(lines))


if __name__ == '__main__':
    main()
