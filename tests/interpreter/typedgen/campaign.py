#!/usr/bin/env python3
"""Runs generated programs under the script runner and as gcc -m32 builds,
and sorts the differences.

    campaign.py RUNNER OUT_DIR --seeds FIRST:COUNT [--jobs 4] [--bundle 25] [--rule NAME=MODE ...]
    campaign.py RUNNER OUT_DIR --seeds FIRST:COUNT --csmith [--no-pointers] [--ref-timeout 5]

For example, from the repository's root, after ./scripts/build.sh:

    tests/interpreter/typedgen/campaign.py build/release/tools/pelmora-script \\
        /tmp/typed --seeds 1:2000 --jobs 4

RUNNER is pelmora-script (or a copy of it beside its pelmora-script-runner).
The programs are typedgen.py's (a seed each), or csmith's (--csmith, with the
Debian packages csmith and libcsmith-dev, which scripts/setup.sh installs;
csmith's runtime header reaches the runner through the stand-in in
csmith_include/; its functions of a char or short type return in the
reference's form for C's value unless --rule narrow_on_store=c). gcc -m32
builds each with the undefined-behaviour sanitizer, and it runs directly or
under qemu-i386 (PEL_NATIVE32=1 where the kernel runs 32-bit programs); a
program that does not build, or that the sanitizer reports, or that does not
exit 0, does not count. A counted program whose runner output, exit code or
messages differ is kept in OUT_DIR/diff/SEED (the program, gcc's output and
ours, and for typedgen's programs the two traces, whose first different line is
the first statement of main where the two parted), and every seed is listed in
OUT_DIR/results.tsv with its class; the counts of the classes are printed at
the end.

--bundle K has gcc build and run K typed programs as one, which halves a
program's processor time; the results are those of one program a build.
--ref-timeout drops the programs (csmith's loop long) whose gcc build runs
longer than that under qemu: they count as ub-or-fault, as a fault does.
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
sys.path.insert(0, HERE)
from bundle import renamed  # noqa: E402
from typedgen import GCC_PRELUDE, Generator  # noqa: E402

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


def generate(seed, args, folder, trace=False):
    if args.csmith:
        return csmith_program(seed, args, folder)
    rules = dict(r.split('=') for r in args.rule)
    run_text, gcc_text = Generator(seed, rules, trace).program()
    return run_text, GCC_PRELUDE + gcc_text


def csmith_program(seed, args, folder):
    """A csmith program, preprocessed with a stand-in for its runtime
    header (csmith_include/) into text that both compilers take."""
    opts = ['csmith', '--seed', str(seed), '--no-longlong', '--no-bitfields', '--no-packed-struct',
            '--no-math64', '--max-funcs', '4', '--max-block-depth', '3']
    if args.no_pointers:
        opts.append('--no-pointers')
    # (csmith leaves a platform.info in the folder it runs in)
    src = subprocess.run(opts, cwd=folder, capture_output=True, check=True).stdout.decode()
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
    if dict(r.split('=') for r in args.rule).get('narrow_on_store') != 'c':
        text = narrow_returns(text)
    return text, GCC_PRELUDE + text


def narrow_returns(text):
    """csmith's functions of a char or short type (its helpers, and the
    func_N it generates) return an int they compute (a product, a sum, a
    wider parameter), which C narrows on return and the dialect keeps whole
    (its rule: narrowing only on store): each such return is written in the
    reference's form for C's value, stored in a local of the type."""
    out, pos = [], 0
    for m in re.finditer(r'^static ((?:u?int(?:8|16)_t))\n?\s*(\(safe_\w+\)|func_\d+)\([^)]*\)\n\{', text, re.M):
        if m.start() < pos:
            continue
        body = m.end() - 1
        depth, end = 0, body
        for end in range(body, len(text)):
            depth += {'{': 1, '}': -1}.get(text[end], 0)
            if depth == 0:
                break
        out.append(text[pos:body])
        out.append(re.sub(r'\breturn\b([^;]*);',
                          lambda r: '{ %s r_ = %s; return r_; }' % (m.group(1), r.group(1).strip()),
                          text[body:end]))
        pos = end
    out.append(text[pos:])
    return ''.join(out)


def classify(ours):
    code, out, err = ours
    if code == 'timeout':
        return 'e-timeout'
    if code < 0 or code > 128:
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
    if code != 0:
        return 'e-exit %s' % code
    return 'c-wrong'


def first_parting(folder, seed, args):
    """The first line of main's trace where the two builds part."""
    run_text, gcc_text = generate(seed, args, folder, trace=True)
    for name, text in (('pt.c', run_text), ('gt.c', gcc_text)):
        with open(os.path.join(folder, name), 'w') as f:
            f.write(text)
    if run(GCC[:-2] + ['gt.c', '-o', 'gt'], folder, 120)[0] != 0:
        return ''
    ref = run(qemu_prefix() + ['./gt'], folder, 30)[1].split('\n')
    ours = run([args.runner, 'pt.c'], folder, 30)[1].split('\n')
    for name, lines in (('gcc.trace', ref), ('ours.trace', ours)):
        with open(os.path.join(folder, name), 'w') as f:
            f.write('\n'.join(lines))
    for a, b in zip(ref, ours):
        if a != b:
            return a
    return ''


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
        ref = run(qemu_prefix() + ['./g'], folder, args.ref_timeout)
        if ref[0] != 0 or ref[2]:
            if args.keep_ub:
                keep = os.path.join(args.out, 'ub', str(seed))
                os.makedirs(keep, exist_ok=True)
                shutil.copy(os.path.join(folder, 'g.c'), keep)
            return seed, 'ub-or-fault', (ref[2] or str(ref[0]))[:300]
        return compare(seed, args, folder, ref)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def group(seeds, args):
    """The typed programs of seeds built by gcc as one program (bundle.py's
    form: each program's names renamed, a main that runs each in turn after
    a line naming it) and run once, each then compared alone with the
    runner's. A bundle that does not build, or that stops, reports or
    returns other than 0 anywhere, is taken apart: each seed goes alone."""
    folder = tempfile.mkdtemp(prefix='tgb_', dir=args.tmp)
    try:
        rules = dict(r.split('=') for r in args.rule)
        texts, parts = {}, [GCC_PRELUDE]
        for seed in seeds:
            gen = Generator(seed, rules)
            texts[seed] = gen.program()
            parts.append(renamed(seed, gen.names, texts[seed][1]))
        parts.append('int main(void) {\n  int r = 0;\n' + ''.join(
            '  printf("== seed %d\\n");\n  if ((r = s%d_main()) != 0) printf("== exit %%d\\n", r);\n' % (s, s)
            for s in seeds) + '  return 0;\n}\n')
        with open(os.path.join(folder, 'bundle.c'), 'w') as f:
            f.write(''.join(parts))
        code = run(GCC + ['bundle.c', '-o', 'bundle'], folder, 600)[0]
        ref = run(qemu_prefix() + ['./bundle'], folder, args.ref_timeout * len(seeds)) if code == 0 else None
        outs = re.split(r'^== seed (\d+)\n', ref[1], flags=re.M) if ref else []
        if not ref or ref[0] != 0 or ref[2] or '\n== exit ' in '\n' + ref[1] \
                or [int(x) for x in outs[1::2]] != list(seeds) or outs[0]:
            return [one(seed, args) for seed in seeds]
        results = []
        for seed, out in zip(seeds, outs[2::2]):
            sub = os.path.join(folder, str(seed))
            os.makedirs(sub)
            runner_text, gcc_text = texts[seed]
            for name, text in (('p.c', runner_text), ('g.c', GCC_PRELUDE + gcc_text)):
                with open(os.path.join(sub, name), 'w') as f:
                    f.write(text)
            results.append(compare(seed, args, sub, (0, out, '')))
        return results
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def compare(seed, args, folder, ref):
    """The runner's run of folder's p.c against gcc's output ref, a
    difference kept."""
    ours = run([args.runner, 'p.c'], folder, 30)
    if ours == ref:
        return seed, 'same', ''
    kind = classify(ours)
    keep = os.path.join(args.out, 'diff', str(seed))
    os.makedirs(keep, exist_ok=True)
    for name in ('p.c', 'g.c'):
        shutil.copy(os.path.join(folder, name), keep)
    for name, text in (('gcc.out', ref[1]), ('ours.out', ours[1]), ('ours.err', '%s\n%s' % (ours[0], ours[2]))):
        with open(os.path.join(keep, name), 'w') as f:
            f.write(text)
    detail = ours[2].strip().split('\n')[0][:200] if ours[2].strip() else ''
    if kind == 'c-wrong' and not args.csmith:
        detail = 'parts at: ' + first_parting(folder, seed, args)
        for name in ('pt.c', 'gcc.trace', 'ours.trace'):
            if os.path.exists(os.path.join(folder, name)):
                shutil.copy(os.path.join(folder, name), keep)
    return seed, kind, detail


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('runner')
    parser.add_argument('out')
    parser.add_argument('--seeds', default='1:100', help='FIRST:COUNT')
    parser.add_argument('--jobs', type=int, default=4)
    parser.add_argument('--csmith', action='store_true')
    parser.add_argument('--no-pointers', action='store_true')
    parser.add_argument('--rule', action='append', default=[], help='NAME=avoid|model|c')
    parser.add_argument('--tmp', default=None)
    parser.add_argument('--keep-ub', action='store_true')
    parser.add_argument('--bundle', type=int, default=1,
                        help="typed programs gcc builds and runs as one (fewer starts of gcc's driver, linker and qemu)")
    parser.add_argument('--ref-timeout', type=float, default=30,
                        help="seconds gcc's build may run; a program that runs longer does not count")
    parser.add_argument('--csmith-headers', default='/usr/include/csmith',
                        help="csmith's runtime headers (Debian libcsmith-dev)")
    args = parser.parse_args()
    args.runner = os.path.abspath(args.runner)
    os.makedirs(args.out, exist_ok=True)
    first, count = (int(x) for x in args.seeds.split(':'))
    counts = {}
    with open(os.path.join(args.out, 'results.tsv'), 'a') as log, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        seeds = range(first, first + count)
        if args.bundle > 1 and not args.csmith:
            groups = pool.map(lambda i: group(seeds[i:i + args.bundle], args), range(0, count, args.bundle))
        else:
            groups = pool.map(lambda s: [one(s, args)], seeds)
        for results in groups:
            for seed, kind, detail in results:
                counts[kind] = counts.get(kind, 0) + 1
                log.write('%d\t%s\t%s\n' % (seed, kind, detail.replace('\t', ' ').replace('\n', ' ')))
            log.flush()
    for kind, n in sorted(counts.items(), key=lambda kv: -kv[1]):
        print('%6d  %s' % (n, kind))


if __name__ == '__main__':
    main()
