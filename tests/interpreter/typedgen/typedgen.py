#!/usr/bin/env python3
"""Writes small C89 programs, free of undefined behaviour, that print
checksums of what they computed: a program of the script dialect that gcc -m32
builds too, so that the script runner is judged by what gcc's build prints.

    typedgen.py SEED [--for runner|gcc] [--rule NAME=avoid|model|c ...]

The one idea that shapes it: every expression is written together with what
the generator knows of it, its C type and an interval holding every value it
can take (with, for floating values, the binary places they need), and every
object keeps an invariant that each store into it respects (a signed int holds
at most 2^20 in magnitude, a float a multiple of 1/16 below 4096, a pointer one
element of its one home array). An operation whose operands could overflow,
divide by zero, shift too far or leave an array gets its operands brought into
range first (a remainder, a mask, a shift of the interval away from zero), so
no program needs luck to be defined. Side effects are kept apart: within one
full expression an object that is written is neither read nor written
elsewhere, and a call counts as reading everything.

The dialect differs from C where the README says so (pointers of 12 bytes,
the alignment of double, printf's rounding, no #include): the programs print no
size of a type holding a pointer, compare with gcc -malign-double, print
integers only and include nothing. RULES holds the further rules the dialect
may state; each is left out (avoid), written with gcc's text computing the
dialect's value (model), or written as plain C (c).
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cmodel import (SCALARS, INT, UINT, LONG, ULONG, FLOAT, DOUBLE, Scalar, Pointer, Array,  # noqa: E402
                    Record, Function, Named, strip, same, holds_const, declare, type_name, promote,
                    arith_result, Expr, wrap, float_exact, Object, Lvalue)

RULES = {
    # casts to char and short types, and char or short returns, keep the
    # wide value; only a store narrows
    'narrow_on_store': 'avoid',
    # ~ of a signed operand is unsigned
    'signed_complement': 'avoid',
    # the value of prefix ++/-- on an unsigned char, unsigned short or short
    # lvalue is not narrowed
    'prefix_not_narrowed': 'avoid',
    # a shift takes the type of the higher operand (an unsigned count makes
    # the shift unsigned)
    'shift_type': 'avoid',
    # c ? long : unsigned is typed long
    'cond_long_unsigned': 'avoid',
}

# The declarations gcc needs for what the runner has built in.
GCC_PRELUDE = 'int printf(const char *, ...);\n'

TAME = 1 << 20          # bound of a signed int or long object
FLOAT_TAME = 4096       # bound of a float object, a multiple of 1/16
FLOAT_PLACES = 4
DOUBLE_TAME = float(1 << 20)


# ---------------------------------------------------------------- generator

class Generator:
    def __init__(self, seed, rules):
        self.r = random.Random(seed)
        self.rules = dict(RULES, **rules)
        self.counter = 0
        self.types = []          # structs, unions, typedefs in order
        self.type_lines = []     # their definitions
        self.globals = []        # Objects
        self.global_lines = []
        self.functions = []      # (name, Function, pure)
        self.function_lines = []
        self.scalar_typedefs = {}   # Scalar -> list of Named
        self.fn_typedefs = []
        self.homes = []          # Lvalues of arrays that pointers may point into
        self.locals = None
        self.reads = set()
        self.writes = set()
        self.calls_seen = False

    # -- small helpers

    def fresh(self, prefix):
        self.counter += 1
        return '%s%d' % (prefix, self.counter)

    def chance(self, p):
        return self.r.random() < p

    def pick(self, seq):
        return self.r.choice(seq)

    def spell(self, s):
        return self.pick(s.spellings)

    def rule(self, name):
        return self.rules[name]

    # -- the effect sets of the full expression being written

    def begin_full(self):
        self.reads, self.writes, self.calls_seen = set(), set(), False

    def may_read(self, obj):
        return obj not in self.writes

    def note_read(self, obj):
        self.reads.add(obj)

    def may_write(self, obj):
        if obj in self.writes or obj in self.reads:
            return False
        # a call may read any global or any object whose address was taken
        return not (self.calls_seen and (obj.scope == 'global' or obj.address_taken))

    def may_call(self):
        return not any(o.scope == 'global' or o.address_taken for o in self.writes)

    # ------------------------------------------------------------ types

    def scalar(self, floats=True):
        names = [n for n in SCALARS if floats or not SCALARS[n].floating]
        return SCALARS[self.pick(names)]

    def maybe_named(self, s):
        """s or one of the typedef names of s (a chain, maybe qualified)."""
        names = self.scalar_typedefs.get(s)
        if names and self.chance(0.35):
            return self.pick(names)
        return s

    def make_typedefs(self):
        for s in SCALARS.values():
            if not self.chance(0.55):
                continue
            chain = s
            for _ in range(self.r.randint(1, 3)):
                quals = self.pick(['', '', 'const', 'volatile', 'const volatile'])
                name = self.fresh('T')
                t = Named(name, chain, quals.split())
                self.type_lines.append('typedef %s%s;' % (quals + ' ' if quals else '',
                                                         declare(chain, name, self.spell)))
                self.scalar_typedefs.setdefault(s, []).append(t)
                chain = t

    def member_type(self, records, depth):
        roll = self.r.random()
        if roll < 0.45:
            s = self.scalar()
            t = self.maybe_named(s)
            return t if not strip(t)[1] else s
        if roll < 0.75:
            s = self.scalar()
            dims = [self.r.randint(1, 4) for _ in range(self.r.choice([1, 1, 2, 3]))]
            t = s
            for n in reversed(dims):
                t = Array(t, n)
            return t
        if roll < 0.9 and records:
            inner = self.pick(records)
            return inner if self.chance(0.7) else Array(inner, self.r.randint(1, 3))
        if self.homes and self.chance(0.5):
            home = self.pick(self.homes)
            return ('pointer', home)
        return self.scalar()

    def make_records(self):
        records = []
        for _ in range(self.r.randint(1, 4)):
            kind = 'union' if self.chance(0.3) else 'struct'
            members = []
            pointers = []
            for _ in range(self.r.randint(1, 5)):
                mt = self.member_type(records, 0)
                name = self.fresh('m')
                if isinstance(mt, tuple):
                    if kind == 'union':
                        continue
                    home = mt[1]
                    mt = Pointer(home.t.of)
                    pointers.append((name, home))
                members.append((name, mt))
            if kind == 'union':
                # Every member of a union is read whatever member was stored
                # last: integers only, so that any bytes make a value.
                members = [(n, m) for n, m in members if self.integer_only(m)]
                if not members:
                    members = [(self.fresh('m'), INT)]
            if not members:
                members = [(self.fresh('m'), INT)]
            rec = Record(kind, self.fresh('S' if kind == 'struct' else 'U'), members)
            rec.pointer_homes = dict(pointers)
            lines = ['%s %s {' % (kind, rec.tag)]
            for name, mt in members:
                lines.append('  %s;' % declare(mt, name, self.spell))
            lines.append('};')
            self.type_lines.append('\n'.join(lines))
            records.append(rec)
            if self.chance(0.5):
                quals = self.pick(['', 'const', 'volatile'])
                named = Named(self.fresh('R'), rec, quals.split())
                self.type_lines.append('typedef %s%s %s;' % (quals + ' ' if quals else '',
                                                            '%s %s' % (kind, rec.tag), named.name))
                rec.alias = named
        self.records = records

    def integer_only(self, t):
        t = strip(t)[0]
        if isinstance(t, Scalar):
            return t.integer
        if isinstance(t, Array):
            return self.integer_only(t.of)
        if isinstance(t, Record):
            return all(self.integer_only(m) for _, m in t.members)
        return False

    # ------------------------------------------------------------ constants

    def int_constant(self, s, lo=None, hi=None):
        lo = s.lo if lo is None else max(lo, s.lo)
        hi = s.hi if hi is None else min(hi, s.hi)
        roll = self.r.random()
        if roll < 0.5:
            v = self.r.randint(max(lo, -20), min(hi, 20)) if lo <= 20 and hi >= -20 else lo
        elif roll < 0.8:
            v = self.r.randint(max(lo, -300), min(hi, 300)) if lo <= 300 and hi >= -300 else lo
        else:
            v = self.r.randint(lo, hi)
        return v

    def constant(self, s, lo=None, hi=None):
        """A constant of scalar type s, written as C writes one of its
        values: an int constant converted where s is narrower."""
        if s.floating:
            lo = -1000.0 if lo is None else lo
            hi = 1000.0 if hi is None else hi
            k = self.r.randint(int(lo * 16) + 1, int(hi * 16) - 1) if hi - lo > 1 else 0
            v = k / 16.0
            text = repr(v) + ('f' if s is FLOAT and self.chance(0.5) else '')
            if v < 0:
                text = '(' + text + ')'
            return Expr(text, s, v, v, FLOAT_PLACES, const=True)
        v = self.int_constant(s, lo, hi)
        if s in (UINT, ULONG):
            text = '%du' % v if self.chance(0.5) else '%#xu' % v
            if s is ULONG and self.chance(0.5):
                text = '%dul' % v
        elif s is LONG:
            text = '%dl' % v if v >= 0 else '(%dl)' % v
        elif s.name in ('char', 'signed char') and 32 < v < 127 and chr(v) not in "\\'" and self.chance(0.5):
            return Expr("'%s'" % chr(v), INT, v, v, const=True)
        else:
            text = str(v) if v >= 0 else '(%d)' % v
            if v == -2**31:
                text = '(-2147483647 - 1)'
            return Expr(text, INT if s.rank <= INT.rank or s is UINT and v < 2**31 else s, v, v, const=True)
        return Expr(text, s, v, v, const=True)

    # ------------------------------------------------------------ fitting

    def fit(self, e, lo, hi):
        """e, or e brought into [lo, hi] by an operation of its own type."""
        if e.within(lo, hi):
            return e
        t = e.t
        if t.floating:
            bound = max(abs(e.lo), abs(e.hi))
            limit = min(abs(lo), abs(hi)) if lo < 0 else hi
            k = 0
            while bound / (1 << k) > limit * 0.5:
                k += 1
            scale = '%d.0' % (1 << k)
            run, gcc = wrap('(%s / %s)', e, scale)
            places = None if e.places is None else e.places + k
            res = Expr(run, t, e.lo / (1 << k), e.hi / (1 << k), places, gcc)
            if not res.within(lo, hi):
                # a value that must be non-negative
                run, gcc = wrap('(%s < 0.0 ? 0.0 : %s)', res, res) if self.pure_text(res) else wrap('(%s * 0.0)', res)
                return Expr(run, t, 0.0, max(res.hi, 0.0), places, gcc)
            return res
        if t.signed:
            if lo < 0:
                m = min(-lo, hi) + 1
                if m > 1:
                    run, gcc = wrap('(%s %% %d)', e, m)
                    return Expr(run, t, -(m - 1) if e.lo < 0 else 0, m - 1 if e.hi > 0 else 0, gcc=gcc)
            m = hi + 1
            mask = 1
            while mask * 2 <= m:
                mask *= 2
            run, gcc = wrap('(%s & %d)', e, mask - 1)
            return Expr(run, t, 0, mask - 1, gcc=gcc)
        m = hi - max(lo, 0) + 1
        if m >= (1 << 32):
            return e
        if self.chance(0.5) or m < 2:
            mask = 1
            while mask * 2 <= m:
                mask *= 2
            run, gcc = wrap('(%s & %du)', e, mask - 1)
            return Expr(run, t, 0, mask - 1, gcc=gcc)
        run, gcc = wrap('(%s %% %du)', e, m)
        return Expr(run, t, 0, m - 1, gcc=gcc)

    def pure_text(self, e):
        return '=' not in e.run.replace('==', '').replace('!=', '').replace('<=', '').replace('>=', '') \
            and '++' not in e.run and '--' not in e.run and '(' not in e.run.replace('(', '', 0) or \
            e.run.isidentifier()

    def convert(self, e, t):
        """e as a value of scalar type t, brought into t's range first (a
        conversion that C leaves undefined or that differs across the
        dialect's narrow rules is never written)."""
        t = strip(t)[0]
        s = e.t
        if t.floating:
            if s.integer and not (t is DOUBLE or e.within(-(1 << 24), 1 << 24)):
                e = self.fit(e, -(1 << 23), 1 << 23)
            if t is FLOAT and s.floating and not float_exact(e.lo, e.hi, e.places, FLOAT):
                e = self.float_round(e)
            return Expr(e.run, t, e.lo, e.hi, e.places if s.floating else 0, e.gcc, e.const)
        if s.floating:
            lo, hi = (-(1 << 30), 1 << 30) if t.signed or t.size < 4 else (0, 1 << 30)
            if t.size < 4:
                lo, hi = (t.lo, t.hi)
            e = self.fit(e, lo, hi)
            run, gcc = wrap('((%s)%s)', type_name(t), e)
            v_lo, v_hi = int(e.lo), int(e.hi)
            return Expr(run, t, min(v_lo, 0) if e.lo < 0 else v_lo, v_hi, gcc=gcc)
        if e.within(t.lo, t.hi):
            return Expr(e.run, t, e.lo, e.hi, gcc=e.gcc, const=e.const)
        # integer to integer out of range: modular (defined) for unsigned
        # targets, implementation-defined but modular in both for signed ones
        lo, hi = t.lo, t.hi
        return Expr(e.run, t, lo, hi, gcc=e.gcc)

    def float_round(self, e):
        """A double value that a float holds exactly: a multiple of 1/16
        below 4096, through an int."""
        e = self.fit(e, -(1 << 24), 1 << 24)
        run, gcc = wrap('((int)(%s * 16.0) %% 65536 / 16.0)', e)
        return Expr(run, DOUBLE, -4096.0, 4096.0, FLOAT_PLACES, gcc)

    def store_fit(self, e, target, invariant):
        """e made fit for a store into an object of scalar type target whose
        invariant is the interval given."""
        target = strip(target)[0]
        if target.floating:
            e = self.convert(e, DOUBLE if e.t.floating else target)
            if target is FLOAT:
                if e.places is None or not e.within(-FLOAT_TAME, FLOAT_TAME) or e.places > FLOAT_PLACES:
                    e = self.float_round(self.fit(e, -4096 * 16, 4096 * 16)) if e.places is None or e.places > FLOAT_PLACES else self.fit(e, -FLOAT_TAME, FLOAT_TAME)
                    if e.places is None or e.places > FLOAT_PLACES or not e.within(-FLOAT_TAME, FLOAT_TAME):
                        e = self.float_round(e)
            else:
                e = self.fit(e, -DOUBLE_TAME, DOUBLE_TAME)
            return e
        if e.t.floating:
            lo, hi = invariant
            e = self.fit(e, max(lo, -(1 << 30)), min(hi, 1 << 30))
            return self.convert(e, target)
        lo, hi = invariant
        if target.signed and not target.narrow:
            return self.fit(e, lo, hi)
        return e

    # ------------------------------------------------------------ lvalues

    def invariant(self, t):
        s = strip(t)[0]
        if isinstance(s, Scalar):
            if s.floating:
                return (-FLOAT_TAME, FLOAT_TAME) if s is FLOAT else (-DOUBLE_TAME, DOUBLE_TAME)
            if s.signed and not s.narrow:
                return (-TAME, TAME)
            return (s.lo, s.hi)
        return None

    def scalar_value_of(self, lv):
        """The expression reading the scalar lvalue lv."""
        s = strip(lv.t)[0]
        lo, hi = self.invariant(lv.t)
        if getattr(lv, 'in_union', False) and s.integer:
            lo, hi = s.lo, s.hi
        places = FLOAT_PLACES if s is FLOAT else (None if s is DOUBLE else 0)
        return Expr(lv.text, s, lo, hi, places, lv.gcc)

    def objects(self):
        return list(self.globals) + list(self.locals or [])

    def lvalues(self, want, writable):
        """Lvalues (pure texts) of objects in scope whose type satisfies
        want(type), through every kind of designator."""
        out = []
        for obj in self.objects():
            if writable and (obj.fixed or holds_const(obj.t)):
                continue
            base = Lvalue(obj.name, obj.t, obj, home=obj.home, span=obj.span)
            self.expand(base, want, writable, out, 0)
        return out

    def expand(self, lv, want, writable, out, depth):
        t, const = strip(lv.t)
        if writable and const:
            return
        if want(lv.t):
            out.append(lv)
        if depth > 3:
            return
        if isinstance(t, Array):
            n = t.n
            idx = str(self.r.randint(0, n - 1))
            counters = [c for c, hi in self.counters if hi < n]
            if counters and self.chance(0.5):
                idx = self.pick(counters)
            sub = Lvalue('%s[%s]' % (lv.text, idx), t.of, lv.root, gcc='%s[%s]' % (lv.gcc, idx))
            sub.via = getattr(lv, 'via', None)
            sub.in_union = getattr(lv, 'in_union', False)
            self.expand(sub, want, writable, out, depth + 1)
        elif isinstance(t, Record):
            name, mt = self.pick(t.members)
            home = getattr(t, 'pointer_homes', {}).get(name)
            sub = Lvalue('%s.%s' % (lv.text, name), mt, lv.root, home=home,
                         span=home.t.n - 1 if home else 0, gcc='%s.%s' % (lv.gcc, name))
            sub.via = getattr(lv, 'via', None)
            sub.in_union = t.kind == 'union' or getattr(lv, 'in_union', False)
            self.expand(sub, want, writable, out, depth + 1)
        elif isinstance(t, Pointer) and lv.home is not None and depth < 3:
            home = lv.home
            pt = strip(t.to)[0]
            k = self.r.randint(0, home.t.n - 1 - lv.span) if home.t.n - 1 - lv.span > 0 else 0
            root = home.root
            if root.fixed and writable:
                return
            if isinstance(pt, Record):
                name, mt = self.pick(pt.members)
                phome = getattr(pt, 'pointer_homes', {}).get(name)
                sub = Lvalue('%s->%s' % (lv.text, name), mt, root, home=phome,
                             span=phome.t.n - 1 if phome else 0)
                sub.via = lv.root
                sub.in_union = pt.kind == 'union'
                self.expand(sub, want, writable, out, depth + 1)
            form = self.r.randint(0, 2)
            text = ['(*%s)' % lv.text, '%s[%d]' % (lv.text, k), '(*(%s + %d))' % (lv.text, k)][form]
            if form == 0:
                k = 0
            sub = Lvalue(text, t.to, root)
            sub.via = lv.root
            self.expand(sub, want, writable, out, depth + 1)

    def roots(self, lv):
        roots = {lv.root}
        if getattr(lv, 'via', None) is not None:
            roots.add(lv.via)
        return roots

    def usable(self, lv, writing):
        for obj in self.roots(lv):
            if obj in self.writes:
                return False
        if writing:
            return self.may_write(lv.root) and all(self.may_read(o) for o in self.roots(lv))
        return True

    def use(self, lv, writing):
        for obj in self.roots(lv):
            self.note_read(obj)
        if writing:
            self.writes.add(lv.root)

    def conditional_lvalue(self, lvs, writing):
        """*(c ? &a : &b) or (c ? &a : &b)->m over two lvalues of one type."""
        a, b = self.r.sample(lvs, 2) if len(lvs) > 1 else (lvs[0], lvs[0])
        if not same(a.t, b.t) or isinstance(strip(a.t)[0], (Array, Function)):
            return None
        if a.root.scope != 'global' and a.root.scope != 'local' or b.root.scope not in ('global', 'local'):
            return None
        cond = self.expr(1, scalar_only=True)
        if cond is None:
            return None
        for lv in (a, b):
            lv.root.address_taken = True
        text = '(*(%s ? &%s : &%s))' % (cond.run, a.text, b.text)
        gtext = '(*(%s ? &%s : &%s))' % (cond.gcc, a.gcc, b.gcc)
        joined = Lvalue(text, a.t, a.root, gcc=gtext)
        joined.via = b.root
        return joined

    # ------------------------------------------------------------ expressions

    def expr(self, depth, scalar_only=True, want=None):
        """An arithmetic expression of some scalar type (want: a Scalar to
        convert to)."""
        e = None
        for _ in range(8):
            e = self.expr_try(depth)
            if e is not None:
                break
        if e is None:
            e = self.constant(self.scalar())
        if want is not None:
            e = self.convert(e, want)
        return e

    def expr_try(self, depth):
        if depth <= 0:
            return self.leaf()
        roll = self.r.random()
        if roll < 0.36:
            return self.binary(depth)
        if roll < 0.46:
            return self.unary(depth)
        if roll < 0.54:
            return self.cast(depth)
        if roll < 0.61:
            return self.conditional(depth)
        if roll < 0.65:
            return self.comma(depth)
        if roll < 0.73:
            return self.assignment_expr(depth)
        if roll < 0.79:
            return self.incdec_expr(depth)
        if roll < 0.87:
            return self.call_expr(depth)
        if roll < 0.93:
            return self.pointer_value(depth)
        return self.leaf()

    def leaf(self):
        if self.chance(0.3):
            return self.constant(self.scalar())
        lvs = self.lvalues(lambda t: isinstance(strip(t)[0], Scalar), False)
        lvs = [lv for lv in lvs if self.usable(lv, False)]
        if self.chance(0.1) and lvs:
            lv = self.conditional_lvalue(lvs, False)
            if lv is not None and self.usable(lv, False):
                self.use(lv, False)
                return self.scalar_value_of(lv)
        if not lvs:
            return self.constant(self.scalar())
        lv = self.pick(lvs)
        self.use(lv, False)
        return self.scalar_value_of(lv)

    def binary(self, depth):
        op = self.pick(['+', '-', '*', '/', '%', '<<', '>>', '&', '|', '^',
                        '<', '<=', '>', '>=', '==', '!=', '&&', '||'])
        a = self.expr(depth - 1)
        b = self.expr(depth - 1)
        if op in ('&&', '||'):
            run, gcc = wrap('(%s %s %s)', a, op, b)
            return Expr(run, INT, 0, 1, gcc=gcc)
        if op in ('%', '<<', '>>', '&', '|', '^') and (a.t.floating or b.t.floating):
            a = self.convert(a, self.pick([INT, UINT, LONG, ULONG]))
            b = self.convert(b, self.pick([INT, UINT, LONG]))
        if op in ('<<', '>>'):
            return self.shift(op, a, b)
        rt = arith_result(a.t, b.t)
        if rt is FLOAT:
            return self.float_binary(op, a, b)
        if rt.floating:
            return self.double_binary(op, a, b)
        if op in ('<', '<=', '>', '>=', '==', '!='):
            run, gcc = wrap('(%s %s %s)', a, op, b)
            return Expr(run, INT, 0, 1, gcc=gcc)
        # integer arithmetic in rt
        if rt.signed:
            return self.signed_binary(op, a, b, rt)
        return self.unsigned_binary(op, a, b, rt)

    def as_type(self, e, t):
        """e's interval seen as the value after conversion to t (an integer
        type at least as wide as int)."""
        if e.within(t.lo, t.hi):
            return e.lo, e.hi
        return t.lo, t.hi

    def signed_binary(self, op, a, b, rt):
        bound = 1 << 30
        if op in ('+', '-'):
            a, b = self.fit(a, -bound // 2, bound // 2), self.fit(b, -bound // 2, bound // 2)
        elif op == '*':
            a, b = self.fit(a, -30000, 30000), self.fit(b, -30000, 30000)
        elif op in ('/', '%'):
            a = self.fit(a, -bound, bound)
            b = self.nonzero(b)
        lo_a, hi_a = self.as_type(a, rt)
        lo_b, hi_b = self.as_type(b, rt)
        run, gcc = wrap('(%s %s %s)', a, op, b)
        if op in ('+', '-', '*'):
            vals = [self.apply(op, x, y) for x in (lo_a, hi_a) for y in (lo_b, hi_b)]
            lo, hi = min(vals), max(vals)
        elif op == '/':
            m = max(abs(lo_a), abs(hi_a))
            lo, hi = -m, m
        elif op == '%':
            m = max(abs(lo_b), abs(hi_b)) - 1
            lo, hi = (-m if lo_a < 0 else 0), (m if hi_a > 0 else 0)
        elif op == '&':
            if lo_a >= 0 and lo_b >= 0:
                lo, hi = 0, min(hi_a, hi_b)
            elif lo_a >= 0 or lo_b >= 0:
                lo, hi = 0, hi_a if lo_a >= 0 else hi_b
            else:
                lo, hi = rt.lo, rt.hi
        else:
            if lo_a >= 0 and lo_b >= 0:
                top = 1
                while top <= max(hi_a, hi_b):
                    top *= 2
                lo, hi = 0, top - 1
            else:
                lo, hi = rt.lo, rt.hi
        lo, hi = max(lo, rt.lo), min(hi, rt.hi)
        return Expr(run, rt, lo, hi, gcc=gcc)

    def unsigned_binary(self, op, a, b, rt):
        if op in ('/', '%'):
            b = self.nonzero(b)
        run, gcc = wrap('(%s %s %s)', a, op, b)
        lo, hi = rt.lo, rt.hi
        la, ha = self.as_type(a, rt)
        lb, hb = self.as_type(b, rt)
        if op == '+' and ha + hb <= rt.hi:
            lo, hi = la + lb, ha + hb
        elif op == '*' and ha * hb <= rt.hi:
            lo, hi = la * lb, ha * hb
        elif op == '/':
            lo, hi = 0, ha
        elif op == '%':
            lo, hi = 0, min(ha, hb - 1)
        elif op == '&':
            lo, hi = 0, min(ha, hb)
        return Expr(run, rt, lo, hi, gcc=gcc)

    def apply(self, op, x, y):
        return {'+': lambda: x + y, '-': lambda: x - y, '*': lambda: x * y}[op]()

    def nonzero(self, b):
        """A divisor: b moved away from zero (and from -1: no dividend is
        the lowest value of its type, as every operand is fitted first)."""
        if b.t.floating:
            b = self.convert(b, INT)
        if b.lo > 0 or b.hi < 0:
            return b
        if not b.t.signed:
            if self.chance(0.5):
                run, gcc = wrap('(%s | 1u)', b)
                return Expr(run, b.t, 1, b.t.hi, gcc=gcc)
            b = self.fit(b, 0, 255)
            run, gcc = wrap('(%s + 1u)', b)
            return Expr(run, b.t, 1, 256, gcc=gcc)
        b = self.fit(b, -1000, 1000)
        if self.chance(0.4):
            run, gcc = wrap('(%s | 1)', b)
            return Expr(run, b.t, -1001, 1001, gcc=gcc)
        run, gcc = wrap('(%s + %d)', b, -b.lo + 1)
        return Expr(run, b.t, 1, b.hi - b.lo + 1, gcc=gcc)

    def shift(self, op, a, b):
        lt = promote(a.t)
        b = self.fit(b, 0, 31)
        n_lo, n_hi = max(b.lo, 0), min(b.hi, 31)
        count_unsigned = not promote(b.t).signed
        mode = self.rule('shift_type')
        if count_unsigned and lt.signed and mode == 'avoid':
            b = Expr('((int)%s)' % b.run, INT, n_lo, n_hi, gcc='((int)%s)' % b.gcc)
            count_unsigned = False
        dialect_unsigned = count_unsigned and lt.signed
        if op == '<<':
            if lt.signed:
                # a non-negative left operand whose result fits
                a = self.fit(a, 0, (1 << (30 - n_hi)) - 1 if n_hi < 30 else 0)
        if dialect_unsigned and mode == 'model':
            ut = ULONG
            run = '(%s %s %s)' % (a.run, op, b.run)
            gcc = '((unsigned long)%s %s %s)' % (a.gcc, op, b.gcc)
            lo, hi = (0, ut.hi)
            if a.lo >= 0 and op == '>>':
                lo, hi = 0, a.hi
            return Expr(run, ut, lo, hi, gcc=gcc)
        run, gcc = wrap('(%s %s %s)', a, op, b)
        if lt.signed:
            la, ha = self.as_type(a, lt)
            if op == '<<':
                lo, hi = la << n_lo, ha << n_hi
            else:
                lo = la >> n_lo if la < 0 else la >> n_hi
                hi = ha >> n_lo if ha >= 0 else ha >> n_hi
        else:
            la, ha = self.as_type(a, lt)
            if op == '<<':
                lo, hi = (la << n_lo, ha << n_hi) if (ha << n_hi) <= lt.hi else (lt.lo, lt.hi)
            else:
                lo, hi = la >> n_hi, ha >> n_lo
        if dialect_unsigned and mode == 'c':
            # plain C; the interval stays C's
            pass
        return Expr(run, lt, lo, hi, gcc=gcc)

    def float_binary(self, op, a, b):
        """float op float (or float op integer): kept exact in float, so that
        the dialect's double arithmetic gives C's float result."""
        a, b = self.convert(a, FLOAT), self.convert(b, FLOAT)
        if op in ('<', '<=', '>', '>=', '==', '!='):
            run, gcc = wrap('(%s %s %s)', a, op, b)
            return Expr(run, INT, 0, 1, gcc=gcc)
        if op not in ('+', '-', '*', '/'):
            op = '+'
        if op == '/':
            k = self.r.randint(0, 3)
            b = Expr('%d.0f' % (1 << k), FLOAT, 1 << k, 1 << k, 0, const=True)
        for _ in range(2):
            lo, hi, places = self.float_range(op, a, b)
            if float_exact(lo, hi, places, FLOAT):
                break
            a, b = self.float_round(a), self.float_round(b)
            a = Expr(a.run, FLOAT, a.lo, a.hi, a.places, a.gcc)
            b = Expr(b.run, FLOAT, b.lo, b.hi, b.places, b.gcc)
            if op == '*':
                a = self.fit(a, -64, 64)
                b = self.fit(b, -64, 64)
        lo, hi, places = self.float_range(op, a, b)
        run, gcc = wrap('(%s %s %s)', a, op, b)
        if not float_exact(lo, hi, places, FLOAT):
            run, gcc = wrap('((double)%s %s %s)', a, op, b)
            return Expr(run, DOUBLE, lo, hi, places, gcc)
        return Expr(run, FLOAT, lo, hi, places, gcc)

    def float_range(self, op, a, b):
        if op == '/':
            k = b.lo
            return min(a.lo / k, a.hi / k), max(a.lo / k, a.hi / k), \
                None if a.places is None else a.places + int(k).bit_length() - 1
        vals = [{'+': x + y, '-': x - y, '*': x * y}[op] for x in (a.lo, a.hi) for y in (b.lo, b.hi)]
        if a.places is None or b.places is None:
            places = None
        else:
            places = a.places + b.places if op == '*' else max(a.places, b.places)
        return min(vals), max(vals), places

    def double_binary(self, op, a, b):
        a, b = self.convert(a, DOUBLE), self.convert(b, DOUBLE)
        if op in ('<', '<=', '>', '>=', '==', '!='):
            run, gcc = wrap('(%s %s %s)', a, op, b)
            return Expr(run, INT, 0, 1, gcc=gcc)
        if op not in ('+', '-', '*', '/'):
            op = self.pick(['+', '-', '*'])
        a = self.fit(a, -1e9, 1e9)
        b = self.fit(b, -1e9, 1e9)
        if op == '/':
            if b.lo <= 1 and b.hi >= -1:
                b = self.fit(b, -1e6, 1e6)
                run, gcc = wrap('(%s + %s)', b, '%.1f' % (-b.lo + 1.0))
                b = Expr(run, DOUBLE, 1.0, b.hi - b.lo + 1.0, None, gcc)
            m = max(abs(a.lo), abs(a.hi))
            run, gcc = wrap('(%s / %s)', a, b)
            return Expr(run, DOUBLE, -m, m, None, gcc)
        lo, hi, places = self.float_range(op, a, b)
        run, gcc = wrap('(%s %s %s)', a, op, b)
        return Expr(run, DOUBLE, lo, hi, places, gcc)

    def unary(self, depth):
        op = self.pick(['-', '~', '!', '+'])
        a = self.expr(depth - 1)
        if op == '!':
            run, gcc = wrap('(!%s)', a)
            return Expr(run, INT, 0, 1, gcc=gcc)
        if op == '+':
            run, gcc = wrap('(+%s)', a)
            return Expr(run, promote(a.t), a.lo, a.hi, a.places, gcc)
        if op == '-':
            t = promote(a.t)
            if t.floating:
                run, gcc = wrap('(-%s)', a)
                return Expr(run, t, -a.hi, -a.lo, a.places, gcc)
            if t.signed:
                a = self.fit(a, -(1 << 30), 1 << 30)
                run, gcc = wrap('(-%s)', a)
                return Expr(run, t, -a.hi, -a.lo, gcc=gcc)
            run, gcc = wrap('(-%s)', a)
            return Expr(run, t, t.lo, t.hi, gcc=gcc)
        # ~
        if a.t.floating:
            a = self.convert(a, self.pick([INT, UINT, LONG, ULONG]))
        t = promote(a.t)
        if t.signed:
            mode = self.rule('signed_complement')
            ut = ULONG if t is LONG else UINT
            if mode == 'avoid':
                # an explicit conversion: the operand is unsigned in C too
                a = Expr('((%s)%s)' % (type_name(ut), a.run), ut, ut.lo, ut.hi, gcc='((%s)%s)' % (type_name(ut), a.gcc))
                t = ut
            elif mode == 'model':
                run = '(~%s)' % a.run
                gcc = '(~(%s)%s)' % (type_name(ut), a.gcc)
                return Expr(run, ut, ut.lo, ut.hi, gcc=gcc)
            else:
                run, gcc = wrap('(~%s)', a)
                return Expr(run, t, t.lo, t.hi, gcc=gcc)
        run, gcc = wrap('(~%s)', a)
        return Expr(run, t, t.lo, t.hi, gcc=gcc)

    def cast(self, depth):
        a = self.expr(depth - 1)
        target = self.scalar()
        shown = self.maybe_named(target)
        if target.narrow and self.rule('narrow_on_store') != 'c':
            if self.rule('narrow_on_store') == 'avoid' or self.chance(0.5):
                # a value the cast does not change
                a = self.convert(a, INT) if a.t.floating else a
                a = self.fit(a, max(target.lo, -(1 << 30)), target.hi)
                run, gcc = wrap('((%s)%s)', type_name(shown), a)
                return Expr(run, target, a.lo, a.hi, gcc=gcc)
            return self.modelled_narrowing(a, target, shown)
        c = self.convert(a, target)
        run, gcc = wrap('((%s)%s)', type_name(shown), c)
        return Expr(run, target, c.lo, c.hi, c.places, gcc)

    def modelled_narrowing(self, a, target, shown):
        """A cast to a char or short type as the dialect computes it: a
        signed value into an unsigned char or short keeps its low bits,
        anything else keeps its whole value (a floating one truncated)."""
        if a.t.floating:
            a = self.fit(a, -(1 << 30), 1 << 30)
            run = '((%s)%s)' % (type_name(shown), a.run)
            gcc = '((int)%s)' % a.gcc
            return Expr(run, INT, int(a.lo), int(a.hi), gcc=gcc)
        src = a.t
        run = '((%s)%s)' % (type_name(shown), a.run)
        if src.signed and not target.signed and not a.const:
            gcc = '((%s)%s)' % (type_name(target), a.gcc)
            return Expr(run, target, target.lo, target.hi, gcc=gcc)
        gcc = '((int)%s)' % a.gcc
        lo, hi = (a.lo, a.hi) if a.within(INT.lo, INT.hi) else (INT.lo, INT.hi)
        return Expr(run, INT, lo, hi, gcc=gcc)

    def conditional(self, depth):
        c = self.expr(depth - 1)
        a = self.expr(depth - 1)
        b = self.expr(depth - 1)
        ta, tb = promote(a.t), promote(b.t)
        pair = {ta, tb}
        if pair == {LONG, UINT}:
            mode = self.rule('cond_long_unsigned')
            if mode == 'avoid':
                if ta is UINT:
                    a = Expr('((unsigned long)%s)' % a.run, ULONG, a.lo, a.hi, gcc='((unsigned long)%s)' % a.gcc)
                else:
                    b = Expr('((unsigned long)%s)' % b.run, ULONG, b.lo, b.hi, gcc='((unsigned long)%s)' % b.gcc)
            elif mode == 'model':
                run = '(%s ? %s : %s)' % (c.run, a.run, b.run)
                gcc = '((long)(%s ? %s : %s))' % (c.gcc, a.gcc, b.gcc)
                return Expr(run, LONG, LONG.lo, LONG.hi, gcc=gcc)
        rt = arith_result(a.t, b.t)
        if rt is FLOAT:
            a, b = self.convert(a, FLOAT), self.convert(b, FLOAT)
        run, gcc = wrap('(%s ? %s : %s)', c, a, b)
        if rt.floating:
            places = None if a.places is None or b.places is None else max(a.places, b.places)
            return Expr(run, rt, min(a.lo, b.lo), max(a.hi, b.hi), places, gcc)
        la, ha = self.as_type(a, rt)
        lb, hb = self.as_type(b, rt)
        return Expr(run, rt, min(la, lb), max(ha, hb), gcc=gcc)

    def comma(self, depth):
        a = self.expr(depth - 1)
        b = self.expr(depth - 1)
        run, gcc = wrap('(%s, %s)', a, b)
        return Expr(run, b.t, b.lo, b.hi, b.places, gcc)

    def scalar_targets(self):
        lvs = self.lvalues(lambda t: isinstance(strip(t)[0], Scalar), True)
        return [lv for lv in lvs if self.usable(lv, True)]

    def assignment_expr(self, depth, statement=False):
        lvs = self.scalar_targets()
        if not lvs:
            return None
        lv = self.pick(lvs)
        if self.chance(0.08) and len(lvs) > 1:
            c = self.conditional_lvalue(lvs, True)
            if c is not None and self.usable(c, True):
                lv = c
        s = strip(lv.t)[0]
        reads_before = set(self.reads)
        op = self.pick(['=', '=', '=', '+=', '-=', '*=', '/=', '%=', '<<=', '>>=', '&=', '|=', '^='])
        if s.floating and op not in ('=', '+=', '-=', '*=', '/='):
            op = '='
        rhs = self.expr(depth - 1)
        # the target may be read by its own right side only
        self.reads = reads_before | (self.reads - set())
        if not self.usable_after(lv, reads_before):
            return None
        if op == '=':
            rhs = self.store_fit(rhs, s, self.invariant(lv.t))
            self.use(lv, True)
            run = '(%s = %s)' % (lv.text, rhs.run)
            gcc = '(%s = %s)' % (lv.gcc, rhs.gcc)
            v = self.scalar_value_of(lv)
            return Expr(run, s, v.lo, v.hi, v.places, gcc)
        return self.compound(lv, s, op, rhs)

    def usable_after(self, lv, reads_before):
        for obj in self.roots(lv):
            if obj in self.writes:
                return False
        obj = lv.root
        if obj in reads_before or obj in self.writes:
            return False
        if self.calls_seen and (obj.scope == 'global' or obj.address_taken):
            return False
        return True

    def compound(self, lv, s, op, rhs):
        """lv op= rhs, with rhs brought into the range the operation needs
        for every value lv may hold; the result is brought back within the
        object's invariant by a second step where it could leave it."""
        cur = self.scalar_value_of(lv)
        base = op[:-1]
        self.use(lv, True)
        restore = None
        if s.floating:
            if s is FLOAT:
                rhs = self.convert(rhs, FLOAT)
                if base == '*':
                    rhs = self.fit(self.float_round(rhs), -2, 2)
                    rhs = Expr(rhs.run, DOUBLE, rhs.lo, rhs.hi, rhs.places, rhs.gcc)
                    if rhs.places is None or rhs.places > 4:
                        rhs = Expr('2.0', DOUBLE, 2, 2, 0, const=True)
                    restore = self.float_restore(lv)
                elif base == '/':
                    k = self.r.randint(0, 2)
                    rhs = Expr('%d.0f' % (1 << k), FLOAT, 1 << k, 1 << k, 0, const=True)
                else:
                    rhs = self.store_fit(rhs, FLOAT, (-FLOAT_TAME, FLOAT_TAME))
                    restore = self.float_restore(lv)
            else:
                rhs = self.convert(rhs, DOUBLE)
                if base == '/':
                    rhs = self.double_nonzero(rhs)
                else:
                    rhs = self.fit(rhs, -DOUBLE_TAME, DOUBLE_TAME)
                    if base == '*':
                        rhs = self.fit(rhs, -4.0, 4.0)
                    restore = '%s = %s / 16.0' % (lv.text, lv.text), '%s = %s / 16.0' % (lv.gcc, lv.gcc)
        else:
            wide = arith_result(s, rhs.t)
            if wide.floating:
                rhs = self.convert(rhs, LONG if s.signed else ULONG)
                wide = arith_result(s, rhs.t)
            if base in ('<<', '>>'):
                rhs = self.fit(rhs, 0, 7 if s.narrow else 31)
                if not promote(rhs.t).signed and promote(s).signed and self.rule('shift_type') != 'c':
                    rhs = Expr('((int)%s)' % rhs.run, INT, rhs.lo, rhs.hi, gcc='((int)%s)' % rhs.gcc)
                if base == '<<' and s.signed:
                    return None
            elif base in ('/', '%'):
                rhs = self.nonzero(rhs)
                if wide.signed and not rhs.t.signed:
                    pass
            elif wide.signed:
                if base in ('+', '-'):
                    rhs = self.fit(rhs, -TAME, TAME)
                elif base == '*':
                    rhs = self.fit(rhs, -1000, 1000)
            if not s.narrow and s.signed:
                if base in ('+', '-', '*', '|', '^', '<<') or (base in ('&',) and rhs.lo < 0):
                    restore = '%s %%= %d' % (lv.text, TAME + 1), '%s %%= %d' % (lv.gcc, TAME + 1)
                if not wide.signed:
                    # an unsigned operation into a signed object: the
                    # conversion back is modular, then brought into range
                    restore = '%s %%= %d' % (lv.text, TAME + 1), '%s %%= %d' % (lv.gcc, TAME + 1)
                if base in ('/', '%') and not wide.signed:
                    rhs = self.convert(rhs, INT) if rhs.within(1, INT.hi) else Expr('((int)%s)' % rhs.run, INT, 1, 256, gcc='((int)%s)' % rhs.gcc)
                    restore = None
        run = '%s %s %s' % (lv.text, op, rhs.run)
        gcc = '%s %s %s' % (lv.gcc, op, rhs.gcc)
        if restore:
            run = '(%s, %s, %s)' % (run, restore[0], lv.text)
            gcc = '(%s, %s, %s)' % (gcc, restore[1], lv.gcc)
        else:
            run, gcc = '(%s)' % run, '(%s)' % gcc
        return Expr(run, s, cur.lo, cur.hi, cur.places, gcc)

    def float_restore(self, lv):
        text = '%s = (float)((int)(%s * 16.0f) %% 65536) / 16.0f'
        return text % (lv.text, lv.text), text % (lv.gcc, lv.gcc)

    def double_nonzero(self, b):
        b = self.fit(b, -1e6, 1e6)
        if b.lo > 0 or b.hi < 0:
            return b
        run, gcc = wrap('(%s + %s)', b, '%.1f' % (-b.lo + 1.0))
        return Expr(run, DOUBLE, 1.0, b.hi - b.lo + 1.0, None, gcc)

    def incdec_expr(self, depth):
        lvs = self.scalar_targets()
        if not lvs:
            return None
        lv = self.pick(lvs)
        s = strip(lv.t)[0]
        cur = self.scalar_value_of(lv)
        op = self.pick(['++', '--'])
        prefix = self.chance(0.5)
        self.use(lv, True)
        run = ('%s%s' % (op, lv.text)) if prefix else ('%s%s' % (lv.text, op))
        gcc = ('%s%s' % (op, lv.gcc)) if prefix else ('%s%s' % (lv.gcc, op))
        if s is FLOAT:
            restore = self.float_restore(lv)
        elif s is DOUBLE:
            restore = ('%s = %s / 2.0' % (lv.text, lv.text), '%s = %s / 2.0' % (lv.gcc, lv.gcc))
        elif s.signed and not s.narrow:
            restore = ('%s %%= %d' % (lv.text, TAME), '%s %%= %d' % (lv.gcc, TAME))
        else:
            restore = None
        if prefix and s.name in ('unsigned char', 'unsigned short', 'short'):
            mode = self.rule('prefix_not_narrowed')
            if mode == 'avoid':
                # the value is left unused
                run, gcc = '(%s, %s)' % (run, lv.text), '(%s, %s)' % (gcc, lv.gcc)
                return Expr(run, s, cur.lo, cur.hi, gcc=gcc)
            if mode == 'model':
                wrapv = {('unsigned char', '++'): (0, 256), ('unsigned char', '--'): (255, -256),
                         ('unsigned short', '++'): (0, 65536), ('unsigned short', '--'): (65535, -65536),
                         ('short', '++'): (-32768, 65536), ('short', '--'): (32767, -65536)}[(s.name, op)]
                gcc = '(%s, (int)%s + (%s == %d ? %d : 0))' % (gcc, lv.gcc, lv.gcc, wrapv[0], wrapv[1])
                return Expr(run, INT, min(cur.lo, cur.lo + wrapv[1]), max(cur.hi, cur.hi + wrapv[1]), gcc=gcc)
        if restore:
            run = '(%s, %s, %s)' % (run, restore[0], lv.text)
            gcc = '(%s, %s, %s)' % (gcc, restore[1], lv.gcc)
            return Expr(run, s, cur.lo, cur.hi, cur.places, gcc)
        if s.floating or (s.signed and not s.narrow):
            return None
        lo, hi = cur.lo, cur.hi
        if not prefix:
            return Expr('(%s)' % run, s, lo, hi, gcc='(%s)' % gcc)
        return Expr('(%s)' % run, s, lo, hi, gcc='(%s)' % gcc)

    # ------------------------------------------------------------ pointers

    def pointer_value(self, depth):
        """An integer computed from pointers: a difference, a comparison, or
        a read through pointer arithmetic."""
        cands = []
        for obj in self.objects():
            lv = Lvalue(obj.name, obj.t, obj, home=obj.home, span=obj.span)
            self.expand(lv, lambda t: isinstance(strip(t)[0], (Pointer, Array)), False, cands, 0)
        cands = [c for c in cands if self.usable(c, False)]
        pointers = [c for c in cands if isinstance(strip(c.t)[0], Pointer) and c.home is not None
                    and isinstance(strip(strip(c.t)[0].to)[0], Scalar)]
        arrays = [c for c in cands if isinstance(strip(c.t)[0], Array)]
        roll = self.r.random()
        if pointers and roll < 0.6:
            p = self.pick(pointers)
            home = p.home
            self.use(p, False)
            if not self.usable(home, False):
                return None
            self.use(home, False)
            n = home.t.n
            form = self.r.randint(0, 5)
            if form == 0:
                run = '(int)(%s - %s)' % (p.text, home.text)
                gcc = '(int)(%s - %s)' % (p.gcc, home.gcc)
                return Expr(run, INT, 0, p.span, gcc=gcc)
            if form == 1:
                k = self.r.randint(0, n - 1)
                op = self.pick(['<', '<=', '>', '>=', '==', '!='])
                run = '(%s %s %s + %d)' % (p.text, op, home.text, k)
                gcc = '(%s %s %s + %d)' % (p.gcc, op, home.gcc, k)
                return Expr(run, INT, 0, 1, gcc=gcc)
            if form == 2:
                k = self.r.randint(0, n - 1)
                run = '(int)(&%s[%d] - %s)' % (home.text, k, p.text)
                gcc = '(int)(&%s[%d] - %s)' % (home.gcc, k, p.gcc)
                return Expr(run, INT, k - p.span, k, gcc=gcc)
            room = n - 1 - p.span
            k = self.r.randint(0, room) if room > 0 else 0
            s = strip(strip(p.t)[0].to)[0]
            lo, hi = self.invariant(s)
            places = FLOAT_PLACES if s is FLOAT else (None if s is DOUBLE else 0)
            text = self.pick(['*(%s + %d)', '%s[%d]', '*(%d + %s)'])
            if text == '*(%d + %s)':
                run, gcc = text % (k, p.text), text % (k, p.gcc)
            else:
                run, gcc = text % (p.text, k), text % (p.gcc, k)
            return Expr(run, s, lo, hi, places, gcc)
        if arrays:
            a = self.pick(arrays)
            t = strip(a.t)[0]
            if t.n < 2:
                return None
            self.use(a, False)
            i, j = self.r.randint(0, t.n - 1), self.r.randint(0, t.n - 1)
            form = self.r.randint(0, 2)
            if form == 0:
                run = '(int)(&%s[%d] - &%s[%d])' % (a.text, i, a.text, j)
            elif form == 1:
                run = '(int)((%s + %d) - %s)' % (a.text, i, a.text)
                j = 0
            else:
                op = self.pick(['<', '>', '<=', '>=', '==', '!='])
                run = '(%s + %d %s %s + %d)' % (a.text, i, op, a.text, j)
                gcc = run.replace(a.text, a.gcc)
                return Expr(run, INT, 0, 1, gcc=gcc)
            gcc = run.replace(a.text, a.gcc)
            return Expr(run, INT, i - j, i - j, gcc=gcc)
        return None

    # ------------------------------------------------------------ calls

    def call_expr(self, depth):
        pure = [f for f in self.functions if f[2] and isinstance(strip(f[1].ret)[0], Scalar)]
        if not pure or not self.may_call():
            return None
        name, ft, _, info = self.pick(pure)
        self.calls_seen = True
        args = []
        for p in ft.params:
            a = self.argument(p, depth - 1)
            if a is None:
                return None
            args.append(a)
        callee_run = callee_gcc = name
        if info.get('pointer') and self.chance(0.5):
            callee_run = callee_gcc = '(*%s)' % info['pointer']
        run = '%s(%s)' % (callee_run, ', '.join(a[0] for a in args))
        gcc = '%s(%s)' % (callee_gcc, ', '.join(a[1] for a in args))
        ret = strip(ft.ret)[0]
        lo, hi, places = info['range']
        gcc = info.get('gcc_call', '%s') % gcc
        t = info.get('gcc_type', ret)
        return Expr(run, t, lo, hi, places, gcc)

    def argument(self, p, depth):
        """An argument for a parameter of type p: (runner text, gcc text)."""
        s = strip(p)[0]
        if isinstance(s, Scalar):
            e = self.expr(max(depth, 0))
            e = self.store_fit(e, s, self.invariant(s))
            return e.run, e.gcc
        if isinstance(s, Pointer):
            target = getattr(p, 'home', None) or getattr(s, 'home', None)
            return self.pointer_argument(s)
        if isinstance(s, Record):
            vals = self.lvalues(lambda t: same(t, s), False)
            vals = [v for v in vals if self.usable(v, False)]
            if not vals:
                return None
            v = self.pick(vals)
            self.use(v, False)
            return v.text, v.gcc
        return None

    def pointer_argument(self, s):
        """A pointer to an element of a home of the parameter's type, at
        position 0 (a parameter's span is the whole home)."""
        to = strip(s.to)[0]
        if isinstance(to, Function):
            fs = [f for f in self.functions if same(f[1], to)]
            if not fs:
                return None
            f = self.pick(fs)
            return f[0], f[0]
        homes = [h for h in self.homes if same(h.t.of, s.to) and h.t.n >= getattr(s, 'need', 1)]
        homes = [h for h in homes if self.usable(h, False)]
        if not homes:
            return None
        h = self.pick(homes)
        self.use(h, False)
        form = self.r.randint(0, 2)
        if form == 0:
            return h.text, h.gcc
        if form == 1:
            return '&%s[0]' % h.text, '&%s[0]' % h.gcc
        return '(%s + 0)' % h.text, '(%s + 0)' % h.gcc

    # ------------------------------------------------------------ initialisers

    def scalar_init(self, t):
        s = strip(t)[0]
        lo, hi = self.invariant(s)
        return self.constant(s, lo, hi).run

    def initialiser(self, t, top=True):
        """A braced, nested, partial or string initialiser of type t."""
        s = strip(t)[0]
        if isinstance(s, Scalar):
            return self.scalar_init(s)
        if isinstance(s, Pointer):
            home = getattr(t, 'home', None)
            return None
        if isinstance(s, Array):
            el = strip(s.of)[0]
            if isinstance(el, Scalar) and el.name == 'char' and self.chance(0.5):
                n = self.r.randint(0, s.n - 1)
                return '"%s"' % ''.join(self.pick('abcdefxyz') for _ in range(n))
            count = s.n if self.chance(0.7) else self.r.randint(1, s.n)
            items = [self.initialiser(s.of, False) for _ in range(count)]
            return '{ ' + ', '.join(items) + ' }'
        if isinstance(s, Record):
            members = s.members[:1] if s.kind == 'union' else s.members
            items = []
            for name, mt in members:
                if isinstance(strip(mt)[0], Pointer):
                    home = s.pointer_homes[name]
                    k = self.r.randint(0, home.t.n - 1)
                    items.append(self.pick(['%s + %d' % (home.text, k), '&%s[%d]' % (home.text, k)]))
                else:
                    items.append(self.initialiser(mt, False))
            # a partial list keeps every pointer member
            last_pointer = max([i for i, (n, m) in enumerate(members) if isinstance(strip(m)[0], Pointer)] or [-1])
            if self.chance(0.3):
                items = items[:self.r.randint(last_pointer + 1, len(items)) or 1]
                items = items or [self.initialiser(members[0][1], False)]
            return '{ ' + ', '.join(items) + ' }'
        raise TypeError(s)

    # ------------------------------------------------------------ globals

    def add_global(self, t, name=None, init=True, shown=None):
        name = name or self.fresh('g')
        obj = Object(name, t, 'global')
        text = declare(shown or t, name, self.spell)
        if init:
            value = self.initialiser(t)
            if value is not None:
                text += ' = ' + value
        self.global_lines.append(text + ';')
        self.globals.append(obj)
        return obj

    def make_homes(self):
        for _ in range(self.r.randint(2, 4)):
            s = self.scalar()
            n = self.r.randint(2, 8)
            obj = self.add_global(Array(s, n))
            self.homes.append(Lvalue(obj.name, obj.t, obj))

    def make_globals(self):
        for _ in range(self.r.randint(3, 7)):
            s = self.scalar()
            shown = self.maybe_named(s)
            if strip(shown)[1] and self.chance(0.5):
                shown = s
            obj = self.add_global(s, shown=shown)
            if strip(shown)[1]:
                obj.fixed = True
        for _ in range(self.r.randint(1, 3)):
            s = self.scalar()
            dims = [self.r.randint(1, 4) for _ in range(self.r.randint(1, 3))]
            t = s
            for n in reversed(dims):
                t = Array(t, n)
            self.add_global(t)
        for rec in self.records:
            shown = getattr(rec, 'alias', None)
            if shown is not None and 'const' in shown.quals:
                obj = self.add_global(rec, shown=shown)
                obj.fixed = True
                continue
            obj = self.add_global(rec, shown=shown if shown is not None and self.chance(0.5) else None)
            if self.chance(0.4):
                arr = self.add_global(Array(rec, self.r.randint(2, 3)))
                self.homes.append(Lvalue(arr.name, arr.t, arr))
            # an array member is a home too
            for name, mt in rec.members:
                mts = strip(mt)[0]
                if rec.kind == 'struct' and isinstance(mts, Array) and isinstance(strip(mts.of)[0], Scalar):
                    self.homes.append(Lvalue('%s.%s' % (obj.name, name), mts, obj))
            # a fixed pointer to it, for the arrow
            if self.chance(0.6):
                home = Lvalue(obj.name, Array(rec, 1), obj)
                p = Object(self.fresh('gp'), Pointer(rec), 'global', fixed=True)
                p.home, p.span = Lvalue('(&%s)' % obj.name, Array(rec, 1), obj), 0
                self.global_lines.append('%s = &%s;' % (declare(Pointer(shown or rec) if shown is not None and 'const' not in shown.quals else Pointer(rec), p.name, self.spell), obj.name))
                self.globals.append(p)
        # pointers into homes
        for _ in range(self.r.randint(1, 4)):
            if not self.homes:
                break
            home = self.pick(self.homes)
            p = Object(self.fresh('gp'), Pointer(home.t.of), 'global')
            p.home = home
            p.span = self.r.randint(0, home.t.n - 1)
            k = self.r.randint(0, p.span)
            init = self.pick(['%s + %d' % (home.text, k), '&%s[%d]' % (home.text, k)])
            if home.text.startswith('g') and '.' not in home.text:
                self.global_lines.append('%s = %s;' % (declare(p.t, p.name, self.spell), init))
            else:
                self.global_lines.append('%s = %s;' % (declare(p.t, p.name, self.spell), init))
            self.globals.append(p)
        # a pointer to the rows of a two-dimensional array
        for obj in list(self.globals):
            t = strip(obj.t)[0]
            if isinstance(t, Array) and isinstance(t.of, Array) and isinstance(strip(t.of.of)[0], Scalar) and self.chance(0.7):
                p = Object(self.fresh('gq'), Pointer(t.of), 'global', fixed=True)
                p.home = Lvalue(obj.name, t, obj)
                p.span = 0
                self.global_lines.append('%s = %s;' % (declare(p.t, p.name, self.spell), obj.name))
                self.globals.append(p)

    # ------------------------------------------------------------ functions

    def param_forms(self):
        """A parameter: (declared type, local Object maker)."""
        roll = self.r.random()
        s = self.scalar()
        if roll < 0.5:
            shown = self.maybe_named(s)
            if self.chance(0.15):
                return ('const', s), s
            return shown, s
        if roll < 0.7 and self.homes:
            home = self.pick(self.homes)
            return ('pointer', home), None
        if roll < 0.8:
            two = [o for o in self.globals if isinstance(strip(o.t)[0], Array) and isinstance(strip(o.t)[0].of, Array)
                   and isinstance(strip(strip(o.t)[0].of.of)[0], Scalar)]
            if two:
                return ('rows', self.pick(two)), None
        if roll < 0.9 and self.records:
            rec = self.pick(self.records)
            return ('record', rec), None
        if self.functions:
            f = self.pick(self.functions)
            return ('function', f), None
        return s, s

    def make_function(self, pure):
        name = self.fresh('f')
        params = []        # (declared text, C type for prototypes, Object, argument maker)
        self.locals = []
        for _ in range(self.r.randint(0, 4)):
            form, s = self.param_forms()
            pname = self.fresh('p')
            if isinstance(form, tuple) and form[0] == 'const':
                t = form[1]
                text = 'const %s' % declare(t, pname, self.spell)
                obj = Object(pname, Named('const ' + t.name, t, ['const']), 'param', fixed=True)
                params.append((text, t, obj, ('scalar', t)))
            elif isinstance(form, tuple) and form[0] == 'pointer':
                home = form[1]
                el = home.t.of
                need = self.r.randint(1, home.t.n)
                constq = 'const ' if pure and isinstance(strip(el)[0], (Scalar, Record)) else ''
                if self.chance(0.3):
                    text = '%s%s' % (constq, declare(Array(el, need) if self.chance(0.5) else Array(el, 0), pname, self.spell))
                    text = text.replace('[0]', '[]')
                else:
                    text = '%s%s' % (constq, declare(Pointer(el), pname, self.spell))
                obj = Object(pname, Pointer(el), 'param', fixed=pure)
                obj.home = Lvalue(pname, Array(el, need), obj)
                obj.span = 0
                params.append((text, Pointer(el), obj, ('pointer', el, need)))
            elif isinstance(form, tuple) and form[0] == 'rows':
                g = form[1]
                t = strip(g.t)[0]
                text = declare(Pointer(t.of), pname, self.spell)
                obj = Object(pname, Pointer(t.of), 'param', fixed=True)
                obj.home = Lvalue(pname, t, obj)
                obj.span = 0
                if pure:
                    # reads only: the rows belong to the caller
                    obj.home.root = obj
                params.append((text, Pointer(t.of), obj, ('rows', g)))
            elif isinstance(form, tuple) and form[0] == 'record':
                rec = form[1]
                shown = getattr(rec, 'alias', None) or rec
                text = declare(shown, pname, self.spell)
                obj = Object(pname, shown, 'param', fixed='const' in getattr(shown, 'quals', []))
                params.append((text, rec, obj, ('record', rec)))
            elif isinstance(form, tuple) and form[0] == 'function':
                fname, ft, fpure, finfo = form[1]
                if not fpure:
                    obj = None
                text = declare(Pointer(ft), pname, self.spell)
                obj = Object(pname, Pointer(ft), 'param', fixed=True)
                obj.callee = form[1]
                params.append((text, Pointer(ft), obj, ('function', form[1])))
            else:
                shown = form
                text = declare(shown, pname, self.spell)
                obj = Object(pname, shown, 'param', fixed=strip(shown)[1])
                params.append((text, form, obj, ('scalar', s)))
            self.locals.append(params[-1][2])
        # the return type
        roll = self.r.random()
        if roll < 0.7 or not self.records:
            ret = self.scalar()
            shown_ret = self.maybe_named(ret)
        else:
            ret = self.pick(self.records)
            shown_ret = ret
        body = self.function_body(ret, pure)
        head = declare(shown_ret, '%s(%s)' % (name, ', '.join(p[0] for p in params) or 'void'), self.spell)
        info = {'params': params}
        gcc_head = head
        lo, hi, places = (0, 0, 0)
        sret = strip(ret)[0]
        if isinstance(sret, Scalar):
            lo, hi = self.invariant(sret)
            places = FLOAT_PLACES if sret is FLOAT else (None if sret is DOUBLE else 0)
        info['range'] = (lo, hi, places)
        self.function_lines.append((head + '\n' + body['run'], gcc_head + '\n' + body['gcc']))
        self.locals = None
        ft = Function(ret, [p[1] for p in params])
        entry = (name, ft, pure, info)
        info['params'] = params
        self.functions.append(entry)
        return entry

    def function_body(self, ret, pure):
        lines = []
        self.pure_fn = pure
        self.counters = []
        for _ in range(self.r.randint(0, 4)):
            lines.append(self.local_declaration())
        counter = self.declare_counters(lines)
        acc = self.fresh('acc')
        aobj = Object(acc, UINT, 'local', fixed=True)
        lines.append('unsigned %s = 0u;' % acc)
        self.acc = acc
        self.locals.append(aobj)
        for _ in range(self.r.randint(2, 6)):
            lines.extend(self.statement(2, counter))
        lines.append(self.return_statement(ret))
        lines = [(l, l) if isinstance(l, str) else l for l in lines]
        return {'run': '{\n' + '\n'.join('  ' + l[0] for l in lines) + '\n}',
                'gcc': '{\n' + '\n'.join('  ' + l[-1] for l in lines) + '\n}'}

    def local_declaration(self):
        roll = self.r.random()
        name = self.fresh('l')
        if roll < 0.5:
            s = self.scalar()
            shown = self.maybe_named(s)
            obj = Object(name, s, 'local', fixed=strip(shown)[1])
            if self.chance(0.5) and self.locals:
                self.begin_full()
                e = self.store_fit(self.expr(2), s, self.invariant(s))
                init = e.run, e.gcc
            else:
                init = (self.scalar_init(s),) * 2
            self.locals.append(obj)
            d = declare(shown, name, self.spell)
            return '%s = %s;' % (d, init[0]), '%s = %s;' % (d, init[1])
        if roll < 0.75:
            s = self.scalar()
            dims = [self.r.randint(1, 4) for _ in range(self.r.randint(1, 3))]
            t = s
            for n in reversed(dims):
                t = Array(t, n)
            obj = Object(name, t, 'local')
            self.locals.append(obj)
            return '%s = %s;' % (declare(t, name, self.spell), self.initialiser(t))
        if self.records:
            rec = self.pick(self.records)
            obj = Object(name, rec, 'local')
            self.locals.append(obj)
            return '%s = %s;' % (declare(rec, name, self.spell), self.initialiser(rec))
        obj = Object(name, INT, 'local')
        self.locals.append(obj)
        return 'int %s = 1;' % name

    def fold(self, e):
        """e as an unsigned number to fold into a checksum."""
        if e.t.floating:
            e = self.fit(e, -(1 << 30), 1 << 30)
            return '(unsigned)(int)(%s * 4.0)' % e.run if e.within(-(1 << 27), 1 << 27) else '(unsigned)(int)%s' % e.run, \
                '(unsigned)(int)(%s * 4.0)' % e.gcc if e.within(-(1 << 27), 1 << 27) else '(unsigned)(int)%s' % e.gcc
        return '(unsigned)%s' % e.run, '(unsigned)%s' % e.gcc

    def writable_ok(self, lv):
        if self.pure_fn and lv.root.scope == 'global':
            return False
        return True

    def statement(self, depth, counter):
        """Statements, as (runner, gcc) line pairs joined into one text per
        line: the gcc text differs only where a rule is modelled."""
        roll = self.r.random()
        out = []
        if roll < 0.45 or depth <= 0:
            self.begin_full()
            e = self.expr(self.r.randint(1, 3))
            run, gcc = self.fold(e)
            out.append(('%s = %s * 31u + %s;' % (self.acc, self.acc, run),
                        '%s = %s * 31u + %s;' % (self.acc, self.acc, gcc)))
        elif roll < 0.6:
            self.begin_full()
            e = self.assignment_expr(3) or self.incdec_expr(2)
            if e is not None:
                out.append((e.run + ';', e.gcc + ';'))
        elif roll < 0.7:
            self.begin_full()
            c = self.expr(2)
            body = self.statement(depth - 1, counter)
            other = self.statement(depth - 1, counter)
            out.append(('if (%s) {' % c.run, 'if (%s) {' % c.gcc))
            out.extend(body)
            out.append(('} else {', '} else {'))
            out.extend(other)
            out.append(('}', '}'))
        elif roll < 0.8 and len(self.counters) < len(self.counter_names):
            n = self.r.randint(1, 5)
            counter = self.counter_names[len(self.counters)]
            self.counters.append((counter, n - 1))
            body = self.statement(depth - 1, counter + 'x') if False else self.loop_body(depth, counter)
            self.counters.pop()
            kind = self.r.randint(0, 2)
            if kind == 0:
                out.append(('for (%s = 0; %s < %d; %s++) {' % (counter, counter, n, counter),) * 2)
                out.extend(body)
                out.append(('}', '}'))
            elif kind == 1:
                out.append(('%s = 0;' % counter,) * 2)
                out.append(('while (%s < %d) {' % (counter, n),) * 2)
                out.extend(body)
                out.append(('%s++;' % counter,) * 2)
                out.append(('}', '}'))
            else:
                out.append(('%s = 0;' % counter,) * 2)
                out.append(('do {',) * 2)
                out.extend(body)
                out.append(('} while (++%s < %d);' % (counter, n),) * 2)
            out.append(('%s = 0;' % counter,) * 2)
        elif roll < 0.88:
            self.begin_full()
            c = self.expr(2, want=INT)
            c = self.fit(c, -3, 3)
            out.append(('switch (%s) {' % c.run, 'switch (%s) {' % c.gcc))
            for k in self.r.sample([-2, -1, 0, 1, 2], self.r.randint(1, 3)):
                out.append(('case %d:' % k,) * 2)
                out.extend(self.statement(depth - 1, counter))
                if self.chance(0.8):
                    out.append(('break;',) * 2)
            out.append(('default:',) * 2)
            out.extend(self.statement(depth - 1, counter))
            out.append(('}',) * 2)
        elif roll < 0.94:
            out.extend(self.pointer_loop())
        else:
            out.extend(self.call_statement())
        return out

    def declare_counters(self, lines):
        """The loop counters of a function, one a level of nesting; no
        statement but its loop's writes one."""
        self.counter_names = [self.fresh('i') for _ in range(3)]
        for name in self.counter_names:
            self.locals.append(Object(name, INT, 'local', fixed=True))
        lines.append(('int %s;' % ', '.join(n + ' = 0' for n in self.counter_names),) * 2)
        return self.counter_names[0]

    def loop_body(self, depth, counter):
        out = []
        for _ in range(self.r.randint(1, 2)):
            out.extend(self.statement(depth - 1, counter))
        return out

    def pointer_loop(self):
        """A walk of a home by a pointer: for (p = a; p < a + n; p++)."""
        ptrs = [o for o in (self.locals or []) + self.globals
                if o.home is not None and not o.fixed and isinstance(strip(o.t)[0], Pointer)
                and o.home.root is not o
                and isinstance(strip(o.home.t.of)[0], Scalar) and o.span == o.home.t.n - 1
                and self.writable_ok(Lvalue(o.name, o.t, o))]
        if not ptrs:
            return []
        p = self.pick(ptrs)
        home = p.home
        n = home.t.n
        s = strip(home.t.of)[0]
        e = self.scalar_value_of(Lvalue('*' + p.name, s, home.root))
        run, gcc = self.fold(e)
        step = self.pick(['%s++', '++%s', '%s += 1', '%s = %s + 1'])
        step = step % ((p.name,) * step.count('%s'))
        lines = [('for (%s = %s; %s < %s + %d; %s) {' % (p.name, home.text, p.name, home.text, n, step),) * 2,
                 ('  %s = %s * 7u + %s + (unsigned)(%s - %s);' % (self.acc, self.acc, run, p.name, home.text),
                  '  %s = %s * 7u + %s + (unsigned)(%s - %s);' % (self.acc, self.acc, gcc, p.name, home.text)),
                 ('}',) * 2,
                 ('%s = %s + %d;' % (p.name, home.text, self.r.randint(0, n - 1)),) * 2]
        return lines

    def call_statement(self):
        procs = [f for f in self.functions]
        if not procs:
            return []
        self.begin_full()
        name, ft, pure, info = self.pick(procs)
        if not pure and self.pure_fn:
            return []
        args = []
        for p in info['params']:
            a = self.make_argument(p)
            if a is None:
                return []
            args.append(a)
        call_run = '%s(%s)' % (name, ', '.join(a[0] for a in args))
        call_gcc = '%s(%s)' % (name, ', '.join(a[1] for a in args))
        ret = strip(ft.ret)[0]
        if isinstance(ret, Scalar):
            lo, hi, places = info['range']
            e = Expr(call_run, ret, lo, hi, places, call_gcc)
            run, gcc = self.fold(e)
            return [('%s = %s * 31u + %s;' % (self.acc, self.acc, run), '%s = %s * 31u + %s;' % (self.acc, self.acc, gcc))]
        # a struct: one of its scalar members
        for mname, mt in ret.members:
            ms = strip(mt)[0]
            if isinstance(ms, Scalar):
                lo, hi = self.invariant(ms)
                e = Expr('%s.%s' % (call_run, mname), ms, lo, hi, FLOAT_PLACES if ms is FLOAT else (None if ms is DOUBLE else 0),
                         '%s.%s' % (call_gcc, mname))
                run, gcc = self.fold(e)
                return [('%s = %s * 31u + %s;' % (self.acc, self.acc, run), '%s = %s * 31u + %s;' % (self.acc, self.acc, gcc))]
        return [('(void)%s;' % call_run, '(void)%s;' % call_gcc)]

    def make_argument(self, param):
        kind = param[3]
        if kind[0] == 'scalar':
            e = self.expr(2)
            e = self.store_fit(e, kind[1], self.invariant(kind[1]))
            return e.run, e.gcc
        if kind[0] == 'pointer':
            el, need = kind[1], kind[2]
            homes = [h for h in self.homes if same(h.t.of, el) and h.t.n >= need]
            homes += [o.home for o in (self.locals or []) if o.home is not None and o.scope == 'param'
                      and isinstance(o.home.t, Array) and same(o.home.t.of, el) and o.home.t.n >= need
                      and not isinstance(o.home.t.of, Array)]
            if not homes:
                return None
            h = self.pick(homes)
            k = self.r.randint(0, h.t.n - need)
            form = self.r.randint(0, 2)
            text = [h.text if k == 0 else '%s + %d' % (h.text, k), '&%s[%d]' % (h.text, k), '(%s + %d)' % (h.text, k)][form]
            return text, text
        if kind[0] == 'rows':
            g = kind[1]
            return g.name, g.name
        if kind[0] == 'record':
            rec = kind[1]
            vals = self.lvalues(lambda t: strip(t)[0] is rec, False)
            if not vals:
                return None
            v = self.pick(vals)
            return v.text, v.gcc
        if kind[0] == 'function':
            fname, ft = kind[1][0], kind[1][1]
            fs = [f for f in self.functions if same(f[1], ft) and f[2]]
            f = self.pick(fs) if fs else kind[1]
            text = f[0] if self.chance(0.7) else '&' + f[0]
            return text, text
        return None

    def return_statement(self, ret):
        self.begin_full()
        s = strip(ret)[0]
        if isinstance(s, Scalar):
            e = self.expr(2)
            e = Expr(e.run + ' + ' + '0', e.t, e.lo, e.hi, e.places, e.gcc + ' + 0') if False else e
            run, gcc = self.fold(Expr(self.acc, UINT, 0, UINT.hi))
            acc = Expr('(%s %% 1000u)' % self.acc, UINT, 0, 999)
            if s.narrow and not s.signed or (s.integer and not s.signed):
                e = self.convert(e, s) if e.t.floating else e
            e = self.store_fit(e, s, self.invariant(s))
            if s.narrow and self.rule('narrow_on_store') == 'avoid':
                e = self.fit(e, max(s.lo, -1000), s.hi) if not e.t.floating else e
            return 'return %s;' % e.run, 'return %s;' % e.gcc
        # a record: a local of its type, changed, or a global one
        vals = self.lvalues(lambda t: strip(t)[0] is s, False)
        if vals:
            return 'return %s;' % self.pick(vals).text
        return 'return %s;' % 'g_zero_' + s.tag

    # ------------------------------------------------------------ program

    def main(self):
        lines = []
        self.locals = []
        self.pure_fn = False
        self.counters = []
        counter = self.declare_counters(lines)
        acc = self.fresh('acc')
        self.locals.append(Object(acc, UINT, 'local', fixed=True))
        lines.append(('unsigned %s = 0u;' % acc,) * 2)
        self.acc = acc
        for step in range(self.r.randint(4, 8)):
            for _ in range(self.r.randint(1, 3)):
                lines.extend(self.statement(2, counter))
            lines.append(('printf("%%d %%u\\n", %d, %s);' % (step, acc),) * 2)
        # every global's scalars
        for obj in self.globals:
            for run, gcc in self.leaves(Lvalue(obj.name, obj.t, obj), obj):
                lines.append(('%s = %s * 3u + %s;' % (acc, acc, run), '%s = %s * 3u + %s;' % (acc, acc, gcc)))
        lines.append(('printf("end %%u\\n", %s);' % acc,) * 2)
        lines.append(('return 0;',) * 2)
        return lines

    def leaves(self, lv, obj):
        t = strip(lv.t)[0]
        if isinstance(t, Scalar):
            yield self.fold(self.scalar_value_of(lv))
        elif isinstance(t, Array):
            for i in range(t.n):
                yield from self.leaves(Lvalue('%s[%d]' % (lv.text, i), t.of, obj), obj)
        elif isinstance(t, Record):
            for name, mt in (t.members[:1] if t.kind == 'union' else t.members):
                home = getattr(t, 'pointer_homes', {}).get(name)
                yield from self.leaves(Lvalue('%s.%s' % (lv.text, name), mt, obj, home=home), obj)
        elif isinstance(t, Pointer) and lv.home is not None and isinstance(lv.home.t, Array):
            text = '(unsigned)(%s - %s)' % (lv.text, lv.home.text)
            yield text, text

    def program(self):
        self.make_typedefs()
        self.counters = []
        self.make_homes()
        self.make_records()
        self.make_globals()
        self.pure_fn = False
        for _ in range(self.r.randint(1, 5)):
            self.make_function(self.chance(0.5))
        body = self.main()
        common = '\n'.join(self.type_lines + self.global_lines)
        run_main = 'int main(void) {\n' + '\n'.join('  ' + l[0] for l in body) + '\n}\n'
        gcc_main = 'int main(void) {\n' + '\n'.join('  ' + l[-1] for l in body) + '\n}\n'
        run = '\n'.join([common] + [f[0] for f in self.function_lines] + [run_main])
        gcc = '\n'.join([common] + [f[1] for f in self.function_lines] + [gcc_main])
        return run, gcc


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('seed', type=int)
    parser.add_argument('--for', dest='target', choices=['runner', 'gcc'], default='runner')
    parser.add_argument('--rule', action='append', default=[], help='NAME=avoid|model|c')
    args = parser.parse_args()
    rules = {}
    for item in args.rule:
        name, mode = item.split('=')
        if name not in RULES or mode not in ('avoid', 'model', 'c'):
            parser.error('unknown rule or mode: ' + item)
        rules[name] = mode
    run, gcc = Generator(args.seed, rules).program()
    sys.stdout.write(run if args.target == 'runner' else GCC_PRELUDE + gcc)


if __name__ == '__main__':
    main()
