#!/usr/bin/env python3
"""Sorts kept csmith differences (campaign.py's OUT/diff/SEED) into the scripting
reference's stated rules. Each transform writes, at every place of one rule's
form in the runner's text, the form the reference gives for C's value (a narrow
function's return stored in a local first; an assignment's or a prefix step's
value read back from its object; ~ cast back to int; a cast to a char or short
type made by a parameter's store); it explains a difference when gcc's output
of the transformed text is still the kept one and the runner's becomes it. For
~, each place alone is tried too, and named when it explains the difference by
itself. Where no transform explains it, the global whose checksum parts first
is named.

    triage.py RUNNER OUT/diff/SEED...
"""
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from campaign import GCC, qemu_prefix, run  # noqa: E402

LV = r'(?:\(\*+[glp]_\d+\)|\*+[glp]_\d+|[glp]_\d+)(?:\[[^\[\]()]*\])*(?:\.f\d+(?:\[[^\[\]()]*\])*)*'


def close_of(text, i):
    """Index of the ')' closing the '(' at i."""
    depth = 0
    for j in range(i, len(text)):
        c = text[j]
        if c == '(':
            depth += 1
        elif c == ')':
            depth -= 1
            if depth == 0:
                return j
    return -1


def body_start(text):
    """Where csmith's own code starts: after the last of its helpers."""
    idx = [m.end() for m in re.finditer(r'^\(safe_\w+\)\([^)]*\)\n\{.*?\n\}', text, re.M | re.S)]
    return idx[-1] if idx else 0


def assign_value(text):
    """(lv OP= e) used as a value -> (lv OP= e, lv): C's value of the
    assignment is the object's after it (the dialect's is e unnarrowed)."""
    start = body_start(text)
    pat = re.compile(r'\((' + LV + r') (?:[-+*/%&|^]|<<|>>)?= ')
    edits = []
    for m in pat.finditer(text, start):
        j = close_of(text, m.start())
        if j > 0:
            edits.append((j, ', ' + m.group(1)))
    return apply(text, edits)


def prefix_step(text):
    start = body_start(text)
    edits = []
    for m in re.finditer(r'(?<![\w)\]])(\+\+|--)(' + LV + r')', text[start:]):
        s, e = m.start() + start, m.end() + start
        edits.append((s, '('))
        edits.append((e, ', ' + m.group(2) + ')'))
    return apply(text, edits)


def complement(text, cast='(int)', only=None):
    start = body_start(text)
    edits = [(m.start() + start, cast) for m in re.finditer(r'~', text[start:])]
    if only is not None:
        edits = [edits[only]]
    return apply(text, edits)


def complement_sites(text):
    start = body_start(text)
    return [text[m.start() + start:m.start() + start + 50].replace('\n', ' ') for m in re.finditer(r'~', text[start:])]


NARROW = ('int8_t', 'uint8_t', 'int16_t', 'uint16_t')


def narrow_cast(text):
    """(T)x for a char or short T -> n_T(x), a function whose parameter
    stores (and so narrows) x: C's value of the cast, as an int."""
    start = body_start(text)
    edits = []
    for m in re.finditer(r'\((u?int(?:8|16)_t)\)\s*', text[start:]):
        s, e = m.start() + start, m.end() + start
        if e < len(text) and text[e] == '(':
            j = close_of(text, e)
            if j < 0:
                continue
            edits.append((s, e, 'n_%s(' % m.group(1), j + 1, ')'))
        else:
            mm = re.match(r'[-+~!]*[\w]+(?:\[[^\[\]]*\])*(?:\.f\d+)*', text[e:])
            if not mm:
                continue
            edits.append((s, e, 'n_%s(' % m.group(1), e + mm.end(), ')'))
    # innermost last: apply from the right, an edit's span not crossing another's start
    out = text
    for s, e, pre, j, post in sorted(edits, key=lambda x: -x[0]):
        out = out[:s] + pre + out[e:j] + post + out[j:]
    helpers = ''.join('static int n_%s(%s v) { return v; }\n' % (t, t) for t in NARROW)
    return out[:start] + '\n' + helpers + out[start:]


def narrow_return(text):
    """return e; in a function of a char or short type -> the reference's
    form, e stored in a local of that type first (C narrows on return)."""
    start = body_start(text)
    edits = []
    for m in re.finditer(r'^static (?:const )?(?:volatile )?(u?int(?:8|16)_t) (func_\d+)\([^)]*\)\n\{', text[start:], re.M):
        t = m.group(1)
        b = m.end() + start - 1
        depth, j = 0, b
        while j < len(text):
            if text[j] == '{':
                depth += 1
            elif text[j] == '}':
                depth -= 1
                if depth == 0:
                    break
            j += 1
        for r in re.finditer(r'\breturn ([^;]*);', text[b:j]):
            if r.group(1).strip() == 'r_':  # campaign.py wrote it so already
                continue
            edits.append((b + r.start(), b + r.end(), '{ %s r_ = %s; return r_; }' % (t, r.group(1))))
    out = text
    for s0, e0, rep in sorted(edits, key=lambda x: -x[0]):
        out = out[:s0] + rep + out[e0:]
    return out


def apply(text, edits):
    for pos, ins in sorted(edits, key=lambda e: -e[0]):
        text = text[:pos] + ins + text[pos:]
    return text


def outputs(text, runner, folder):
    with open(os.path.join(folder, 'p.c'), 'w') as f:
        f.write(text)
    with open(os.path.join(folder, 'g.c'), 'w') as f:
        f.write('int printf(const char *, ...);\n' + text)
    code, _, err = run(GCC + ['g.c', '-o', 'g'], folder, 120)
    ref = run(qemu_prefix() + ['./g'], folder, 30) if code == 0 else ('gcc-refused', '', err[:200])
    ours = run([runner, 'p.c'], folder, 30)
    return ref, ours


TRANSFORMS = [
    ('narrow return', lambda t: narrow_return(t)),
    ('assignment value', lambda t: assign_value(t)),
    ('prefix step', lambda t: prefix_step(t)),
    ('complement (int)', lambda t: complement(t)),
    ('narrow cast', lambda t: narrow_cast(t)),
]


def first_global(text, runner, folder):
    t = text.replace('int print_hash_value = 0;', 'int print_hash_value = 1;')
    ref, ours = outputs(t, runner, folder)
    for a, b in zip(ref[1].split('\n'), ours[1].split('\n')):
        if a != b:
            return 'first differing: ' + a[:60]
    return 'no differing global line'


def main():
    runner = os.path.abspath(sys.argv[1])
    for d in sys.argv[2:]:
        text = open(os.path.join(d, 'p.c')).read()
        gout = open(os.path.join(d, 'gcc.out')).read()
        folder = tempfile.mkdtemp(prefix='tri_')
        found = []
        try:
            combo = text
            for name, t in TRANSFORMS:
                new = t(text)
                if new == text:
                    continue
                ref, ours = outputs(new, runner, folder)
                if ref[0] == 0 and ref[1] == gout and not ref[2]:
                    if ours[0] == 0 and ours[1] == gout:
                        found.append(name + ': explains alone')
                        if name.startswith('complement'):
                            for k, site in enumerate(complement_sites(text)):
                                r2, o2 = outputs(complement(text, only=k), runner, folder)
                                if r2[0] == 0 and r2[1] == gout and o2[0] == 0 and o2[1] == gout:
                                    found.append('site alone: ' + site)
                    else:
                        found.append(name + ': C kept, still differs')
                    combo = t(combo)
                else:
                    found.append(name + ': changes gcc')
            ref, ours = outputs(combo, runner, folder)
            if not (ref[0] == 0 and ref[1] == gout and ours[0] == 0 and ours[1] == gout):
                found.append(first_global(text, runner, folder))
            found.append('combined (C-keeping ones): ' + ('same' if ref[0] == 0 and ref[1] == gout and ours[0] == 0 and ours[1] == gout else 'differs'))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        print(os.path.basename(d.rstrip('/')), ' | '.join(found), flush=True)


if __name__ == '__main__':
    main()
