#!/usr/bin/env python3
"""Runs generated programs under the script runner and as gcc -m32 builds,
and sorts the differences.

    campaign.py RUNNER OUT_DIR --seeds FIRST:COUNT [--jobs 4] [--csmith [--no-pointers]]
                [--rule NAME=MODE ...]

Each program is built by gcc -m32 with the undefined-behaviour sanitizer; one
it reports, or that does not build or run to exit 0, does not count. A
counted program whose runner output, exit code or messages differ is kept in
OUT_DIR (the program, gcc's output and ours) and listed in OUT_DIR/results.tsv
with its class.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GCC = ['gcc', '-m32', '-malign-double', '-msse2', '-mfpmath=sse', '-O0', '-w',
       '-fsanitize=undefined,float-cast-overflow,float-divide-by-zero',
       '-fno-sanitize-recover=all']


def run(cmd, cwd, timeout):
    try:
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode('latin-1'), p.stderr.decode('latin-1')
    except subprocess.TimeoutExpired:
        return 'timeout', '', ''


def qemu_prefix():
    return [] if os.environ.get('PEL_NATIVE32') else ['qemu-i386']


def generate(seed, args, folder):
    if args.csmith:
        return csmith_program(seed, args, folder)
    extra = sum((['--rule', r] for r in args.rule), [])
    base = [sys.executable, os.path.join(HERE, 'typedgen.py'), str(seed)] + extra
    runner = subprocess.run(base, capture_output=True, check=True).stdout.decode()
    gcc = subprocess.run(base + ['--for', 'gcc'], capture_output=True, check=True).stdout.decode()
    return runner, gcc


def csmith_program(seed, args, folder):
    """A csmith program, preprocessed with a stand-in for its runtime
    header (csmith_prelude.h) into text that both compilers take."""
    opts = ['csmith', '--seed', str(seed), '--no-longlong', '--no-bitfields', '--no-packed-struct',
            '--no-math64', '--max-funcs', '4', '--max-block-depth', '3']
    if args.no_pointers:
        opts.append('--no-pointers')
    src = subprocess.run(opts, capture_output=True, check=True).stdout.decode()
    with open(os.path.join(folder, 'csmith.c'), 'w') as f:
        f.write(src)
    pre = subprocess.run(['gcc', '-E', '-P', '-nostdinc', '-I', os.path.join(HERE, 'csmith_include'),
                          '-I', args.csmith_headers, 'csmith.c'], cwd=folder, capture_output=True)
    if pre.returncode != 0:
        raise RuntimeError(pre.stderr.decode())
    # C99's hexadecimal floating constants (in helpers csmith defines
    # whether it uses them or not), written in decimal
    text = re.sub(r'\b0x([0-9a-fA-F.]+)p([-+]?\d+)([fF]?)',
                  lambda m: repr(float.fromhex('0x%sp%s' % (m.group(1), m.group(2)))) + m.group(3),
                  pre.stdout.decode())
    return text, 'int printf(const char *, ...);\n' + text


def classify(ours, gcc_out):
    code, out, err = ours
    if code == 'timeout':
        return 'e-timeout'
    if code not in (0, 1, 2, 5) and code < 0:
        return 'e-crash'
    if code == 1 and 'Error' in err:
        m = re.search(r'Error line \d+: ([^\n]*)', err) or re.search(r'Error[^:]*: ([^\n]*)', err)
        msg = m.group(1) if m else err.strip().split('\n')[0]
        msg = re.sub(r"'[^']*'", "'X'", msg)
        msg = re.sub(r'`[^\']*\'', "`X'", msg)
        msg = re.sub(r'\d+', 'N', msg)
        return 'b-refused: ' + msg[:80]
    if code == 2:
        first = err.strip().split('\n')[0] if err.strip() else 'fault'
        first = re.sub(r'\d+', 'N', first)
        return 'd-fault: ' + first[:80]
    if code not in (0,):
        return 'e-exit %s' % code
    return 'c-wrong'


def one(seed, args):
    folder = tempfile.mkdtemp(prefix='tg_', dir=args.tmp)
    try:
        try:
            runner_text, gcc_text = generate(seed, args, folder)
        except Exception as e:  # noqa: BLE001
            return seed, 'generator', str(e)[:200]
        with open(os.path.join(folder, 'p.c'), 'w') as f:
            f.write(runner_text)
        with open(os.path.join(folder, 'g.c'), 'w') as f:
            f.write(gcc_text)
        code, _, err = run(GCC + ['g.c', '-o', 'g'], folder, 120)
        if code != 0:
            return seed, 'gcc-refused', err[:300]
        ref = run(qemu_prefix() + ['./g'], folder, 30)
        if ref[0] != 0 or ref[2]:
            if args.keep_ub:
                keep = os.path.join(args.out, 'ub', str(seed))
                os.makedirs(keep, exist_ok=True)
                shutil.copy(os.path.join(folder, 'g.c'), keep)
            return seed, 'ub-or-fault', (ref[2] or str(ref[0]))[:300]
        ours = run([args.runner, 'p.c'], folder, 30)
        if ours == ref:
            return seed, 'same', ''
        kind = classify(ours, ref)
        keep = os.path.join(args.out, 'diff', str(seed))
        os.makedirs(keep, exist_ok=True)
        shutil.copy(os.path.join(folder, 'p.c'), keep)
        shutil.copy(os.path.join(folder, 'g.c'), keep)
        with open(os.path.join(keep, 'gcc.out'), 'w') as f:
            f.write(ref[1])
        with open(os.path.join(keep, 'ours.out'), 'w') as f:
            f.write(ours[1])
        with open(os.path.join(keep, 'ours.err'), 'w') as f:
            f.write('%s\n%s' % (ours[0], ours[2]))
        return seed, kind, ours[2].strip().split('\n')[0][:200] if ours[2].strip() else ''
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('runner')
    parser.add_argument('out')
    parser.add_argument('--seeds', default='1:100')
    parser.add_argument('--jobs', type=int, default=4)
    parser.add_argument('--csmith', action='store_true')
    parser.add_argument('--no-pointers', action='store_true')
    parser.add_argument('--rule', action='append', default=[])
    parser.add_argument('--tmp', default=None)
    parser.add_argument('--keep-ub', action='store_true')
    parser.add_argument('--csmith-headers', default='/usr/include/csmith',
                        help="csmith's runtime headers (Debian libcsmith-dev)")
    args = parser.parse_args()
    args.runner = os.path.abspath(args.runner)
    os.makedirs(args.out, exist_ok=True)
    first, count = (int(x) for x in args.seeds.split(':'))
    counts = {}
    with open(os.path.join(args.out, 'results.tsv'), 'a') as log, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for seed, kind, detail in pool.map(lambda s: one(s, args), range(first, first + count)):
            counts[kind] = counts.get(kind, 0) + 1
            log.write('%d\t%s\t%s\n' % (seed, kind, detail.replace('\t', ' ').replace('\n', ' ')))
            log.flush()
    for kind, n in sorted(counts.items(), key=lambda kv: -kv[1]):
        print('%6d  %s' % (n, kind))


if __name__ == '__main__':
    main()
