#!/usr/bin/env python3
"""Evaluates Kochanek-Bartels paths for the path tests, independently of the
player: the cubic Hermite polynomial in its textbook form with the tangent
factors of each key. Input on stdin: a line "n", n lines "frame x y tension
continuity bias linear", a line "m" and m frames (floats). Output: one line
"x y" per frame, as exact hexadecimal floats."""
import sys


def hermite(p0, m0, p1, m1, t):
    t2 = t * t
    t3 = t2 * t
    return ((2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0
            + (-2 * t3 + 3 * t2) * p1 + (t3 - t2) * m1)


def evaluate(keys, f):
    n = len(keys)
    if n == 1:
        return keys[0][1], keys[0][2]
    i = 0
    while f > keys[i + 1][0]:
        i += 1
    fa, fb = keys[i][0], keys[i + 1][0]
    span = fb - fa
    t = (f - fa) / span
    a, b = keys[i], keys[i + 1]
    out = []
    for c in (1, 2):
        pa, pb = a[c], b[c]
        if b[6]:
            out.append(pa + (pb - pa) * t)
            continue
        ta, ca, ba = a[3], a[4], a[5]
        tb, cb, bb = b[3], b[4], b[5]
        d = pb - pa
        # Outgoing tangent at key i, incoming at key i + 1, per frame span.
        if i == 0:
            m0 = 0.5 * ((1 - ta) * (1 + ba) * (1 + ca) + (1 - ta) * (1 - ba) * (1 - ca)) * d
        else:
            prev = keys[i - 1]
            m0 = ((1 - ta) * (1 + ba) * (1 + ca) * (pa - prev[c]) + (1 - ta) * (1 - ba) * (1 - ca) * d) \
                * span / (fb - prev[0])
        if i + 1 == n - 1:
            m1 = 0.5 * ((1 - tb) * (1 + bb) * (1 - cb) + (1 - tb) * (1 + cb) * (1 - bb)) * d
        else:
            nxt = keys[i + 2]
            m1 = ((1 - tb) * (1 + cb) * (1 - bb) * (nxt[c] - pb) + (1 - tb) * (1 + bb) * (1 - cb) * d) \
                * span / (nxt[0] - fa)
        out.append(hermite(pa, m0, pb, m1, t))
    return out[0], out[1]


def number(text):
    return float.fromhex(text) if "x" in text else float(text)


def main():
    data = sys.stdin.read().split()
    pos = 0
    n = int(data[pos]); pos += 1
    keys = []
    for _ in range(n):
        row = [number(v) for v in data[pos:pos + 7]]
        pos += 7
        keys.append(row)
    m = int(data[pos]); pos += 1
    lines = []
    for _ in range(m):
        f = number(data[pos]); pos += 1
        x, y = evaluate(keys, f)
        lines.append(f"{x.hex()} {y.hex()}")
    print("\n".join(lines))


main()
