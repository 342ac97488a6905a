#!/usr/bin/env python3
"""Writes small C89 programs, free of undefined behaviour, that print
checksums of what they computed: a program of the script dialect that gcc -m32
builds too, so that the script runner is judged by what gcc's build prints.

    typedgen.py SEED [--for runner|gcc] [--rule NAME=avoid|model|c ...] [--features]

(--features lists the forms the program uses, from FEATURES.)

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

The dialect differs from C where the scripting reference (docs/scripting.md)
says so (pointers of 12 bytes, the alignment of double, printf's rounding, no
#include): the programs print no size of a type holding a pointer, compare with
gcc -malign-double, print integers only and include nothing. RULES (forms.py)
holds the further rules the reference states; each is left out (avoid), written
with gcc's text computing the dialect's value (model), or written as plain C
(c).

This file holds the generator's core (effects, constants, bringing values
into range, designators, expressions); cmodel.py the model of C types and
values, declarations.py the declarations and initialisers, statements.py
the statements and main, pointers.py the pointer forms, calls.py the
functions and calls; bundle.py joins programs for the test, campaign.py
compares many with gcc, reduce.py shrinks one that differs.
"""
import argparse
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cmodel import (INT, UINT, LONG, ULONG, FLOAT, DOUBLE, Scalar, Pointer, Array,  # noqa: E402
                    Record, strip, same, holds_const, type_name, promote, arith_result, Expr, wrap,
                    float_exact, Lvalue, index_ident)
from forms import RULES, FEATURES  # noqa: E402
from declarations import Declarations  # noqa: E402
from statements import Statements  # noqa: E402
from pointers import PointerForms  # noqa: E402
from calls import CallForms  # noqa: E402

KEYWORDS = {'char', 'short', 'int', 'long', 'signed', 'unsigned', 'float', 'double', 'const', 'volatile',
            'struct', 'union', 'void'}
TOKEN = re.compile(r"\.?\d[\w.]*(?:[eE][-+]\d+)?|[A-Za-z_]\w*|'(?:\\.|[^'])*'|\S")


def literal_value(e):
    """The value of an integer constant the generator wrote, if it knows it."""
    if e.const and e.lo == e.hi and not e.t.floating:
        return int(e.lo)
    return None


# The declarations gcc needs for what the runner has built in.
GCC_PRELUDE = 'int printf(const char *, ...);\n'

TAME = 1 << 20          # bound of a signed int or long object
FLOAT_TAME = 4096       # bound of a float object, a multiple of 1/16
FLOAT_PLACES = 4
DOUBLE_TAME = float(1 << 20)


# ---------------------------------------------------------------- generator

class Generator(Declarations, Statements, PointerForms, CallForms):
    def __init__(self, seed, rules, trace=False):
        self.r = random.Random(seed)
        self.trace = trace
        self.rules = dict(RULES, **rules)
        self.counter = 0
        self.names = []          # every name the program declares
        self.type_names = set()  # the typedef names among them
        self.constants = set()   # and the objects the dialect folds as constants
        self.used = set()        # the FEATURES it uses
        self.type_lines = []     # structs, unions, typedefs in order
        self.globals = []        # Objects
        self.global_lines = []   # their definitions, before any function
        self.code = []           # functions and what follows them, in order: (runner, gcc) texts
        self.functions = []      # Fn
        self.families = []       # Family
        self.getters = []        # Getter
        self.scalar_typedefs = {}   # Scalar -> list of Named
        self.pointer_typedefs = {}  # (element type, const) -> Named
        self.homes = []          # Lvalues of arrays that pointers may point into
        self.locals = None
        self.counters = []
        self.pure_fn = False
        self.reads = set()
        self.writes = set()
        self.calls_seen = False

    # -- small helpers

    def fresh(self, prefix):
        self.counter += 1
        name = '%s%d' % (prefix, self.counter)
        self.names.append(name)
        return name

    def feature(self, name):
        assert name in FEATURES, name
        self.used.add(name)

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
        # a function called within expressions writes none of the globals
        if self.pure_fn and obj.scope == 'global':
            return False
        # a call may read any global or any object whose address was taken
        return not (self.calls_seen and obj.shared)

    def may_call(self):
        return not any(o.shared for o in self.writes)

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
            # without l the constant is an unsigned int, in C and the dialect
            # alike (which matters where a long meets it under ?:)
            s = ULONG if text.endswith('l') else UINT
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
        """e, or e brought into [lo, hi] by an operation of its promoted type
        (a char or short is brought into range as an int, so that the
        arithmetic it takes part in stays an int's; a float divided by a
        double is a double)."""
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
            res = Expr(run, DOUBLE, e.lo / (1 << k), e.hi / (1 << k), places, gcc)
            if not res.within(lo, hi):
                # a value that must be non-negative
                run, gcc = wrap('(%s < 0.0 ? 0.0 : %s)', res, res) if self.pure_text(res) else wrap('(%s * 0.0)', res)
                return Expr(run, DOUBLE, 0.0, max(res.hi, 0.0), places, gcc)
            return res
        t = promote(t)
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
        dialect's narrow rules is never written); a cast makes the text's C
        type t."""
        t = strip(t)[0]
        s = e.t
        if t.floating:
            if s.integer and not (t is DOUBLE or e.within(-(1 << 24), 1 << 24)):
                e = self.fit(e, -(1 << 23), 1 << 23)
            if t is FLOAT and s.floating and not float_exact(e.lo, e.hi, e.places, FLOAT):
                e = self.float_round(e)
            run, gcc = (e.run, e.gcc) if e.t is t else wrap('((%s)%s)', type_name(t), e)
            return Expr(run, t, e.lo, e.hi, e.places if s.floating else 0, gcc, e.const)
        if s.floating:
            lo, hi = (-(1 << 30), 1 << 30) if t.signed or t.size < 4 else (0, 1 << 30)
            if t.size < 4:
                lo, hi = (t.lo, t.hi)
            e = self.fit(e, lo, hi)
            run, gcc = wrap('((%s)%s)', type_name(t), e)
            v_lo, v_hi = int(e.lo), int(e.hi)
            return Expr(run, t, min(v_lo, 0) if e.lo < 0 else v_lo, v_hi, gcc=gcc)
        if t.narrow and not e.within(t.lo, t.hi):
            e = self.fit(e, max(t.lo, -(1 << 30)), t.hi)
        run, gcc = (e.run, e.gcc) if promote(s) is promote(t) and not t.narrow else wrap('((%s)%s)', type_name(t), e)
        if e.within(t.lo, t.hi):
            return Expr(run, t, e.lo, e.hi, gcc=gcc, const=e.const)
        # integer to integer out of range: modular (defined) for unsigned
        # targets, implementation-defined but modular in both for signed ones
        return Expr(run, t, t.lo, t.hi, gcc=gcc)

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
        self.feature('type-' + s.name.replace(' ', '-'))
        lo, hi = self.invariant(lv.t)
        if lv.in_union and s.integer:
            lo, hi = s.lo, s.hi
        places = FLOAT_PLACES if s is FLOAT else (None if s is DOUBLE else 0)
        return Expr(lv.text, s, lo, hi, places, lv.gcc)

    def objects(self):
        return list(self.globals) + list(self.locals or [])

    def lvalues(self, want, writable):
        """Lvalues (pure texts) of objects in scope whose type satisfies
        want(type), through every kind of designator; the pointers that
        functions return are bases too."""
        out = []
        for obj in self.objects():
            if writable and (obj.fixed or holds_const(obj.t)):
                continue
            base = Lvalue(obj.name, obj.t, obj, home=obj.home, span=obj.span, ident=obj.name)
            base.kinds = frozenset(['lv-var'])
            self.expand(base, want, writable, out, 0)
        for base in self.returned_pointers():
            self.expand(base, want, writable, out, 0)
        return out

    def index_text(self, n):
        """An index below n: a constant or the counter of a loop around."""
        counters = [c for c, hi in self.counters if hi < n]
        if counters and self.chance(0.5):
            return self.pick(counters)
        return str(self.r.randint(0, n - 1))

    def expand(self, lv, want, writable, out, depth):
        """Adds lv and the designators reached from it (one element, one
        member, one target of a pointer a level) whose type want accepts."""
        t, const = strip(lv.t)
        if writable and const:
            return
        if want(lv.t):
            out.append(lv)
        if depth > 3:
            return
        if isinstance(t, Array):
            idx = self.index_text(t.n)
            kind = 'lv-cond-index' if lv.cond_array else 'lv-index'
            sub = lv.derive('%s[%s]' % (lv.text, idx), t.of, '%s[%s]' % (lv.gcc, idx), kind,
                            index_ident(lv.ident, idx))
            self.expand(sub, want, writable, out, depth + 1)
        elif isinstance(t, Record):
            name, mt = self.pick(t.members)
            home = getattr(t, 'pointer_homes', {}).get(name)
            span = home.t.n - 1 if home else 0
            if lv.deref_of is not None:
                kind = 'lv-cond-arrow' if 'lv-cond' in lv.kinds else 'lv-arrow'
                sub = lv.derive('%s->%s' % (lv.deref_of[0], name), mt, '%s->%s' % (lv.deref_of[1], name),
                                kind, lv.ident + '.' + name, home, span)
            else:
                sub = lv.derive('%s.%s' % (lv.text, name), mt, '%s.%s' % (lv.gcc, name),
                                'lv-member', lv.ident + '.' + name, home, span)
            sub.in_union = lv.in_union or t.kind == 'union'
            self.expand(sub, want, writable, out, depth + 1)
        elif isinstance(t, Pointer) and lv.home is not None and depth < 3:
            home = lv.home
            if home.root.fixed and writable:
                return
            room = home.t.n - 1 - lv.span
            k = self.r.randint(0, room) if room > 0 else 0
            form = self.r.randint(0, 2)
            if form == 0:
                k = 0
            text, gtext = [('(*%s)' % lv.text, '(*%s)' % lv.gcc), ('%s[%d]' % (lv.text, k), '%s[%d]' % (lv.gcc, k)),
                           ('(*(%s + %d))' % (lv.text, k), '(*(%s + %d))' % (lv.gcc, k))][form]
            # a pointer that may hold only the home's first place designates
            # a known element
            ident = index_ident(home.ident, str(k)) if lv.span == 0 else None
            sub = Lvalue(text, t.to, home.root, gcc=gtext, ident=ident)
            sub.others = home.others
            sub.via = frozenset(lv.reads)
            sub.kinds = lv.kinds | {['lv-deref', 'lv-ptr-index', 'lv-ptr-offset'][form]}
            if form == 0:
                sub.deref_of = (lv.text, lv.gcc)
            self.expand(sub, want, writable, out, depth + 1)

    def usable(self, lv, writing):
        if any(o in self.writes for o in lv.reads):
            return False
        return not writing or all(self.may_write(o) for o in lv.targets)

    def use(self, lv, writing):
        for obj in lv.reads:
            self.note_read(obj)
        if writing:
            self.writes |= lv.targets
        for kind in lv.kinds:
            self.feature(kind)

    def condition(self):
        """A condition free of side effects, so that its text may stand twice."""
        e = self.leaf(plain=True)
        k = self.constant(promote(e.t) if e.t.integer else e.t).run
        op = self.pick(['<', '>', '==', '!=', '<=', '>='])
        return Expr('(%s %s %s)' % (e.run, op, k), INT, 0, 1, gcc='(%s %s %s)' % (e.gcc, op, k))

    def conditional_lvalue(self, want, writable):
        """A designator through a conditional over two of one type:
        *(c ? &a : &b), (c ? &a : &b)->m, (c ? a : b)[i], followed to a type
        that want accepts; it may designate either."""
        pool = self.lvalues(lambda t: isinstance(strip(t)[0], (Scalar, Record, Array)), writable)
        pool = [lv for lv in pool if self.usable(lv, writable) and lv.root.scope in ('global', 'local')
                and not (lv.root.file_const and self.rule('file_scope_const') != 'c')
                and not lv.others]
        if not pool:
            return None
        a = self.pick(pool)
        pairs = [b for b in pool if same(a.t, b.t) and strip(a.t)[1] == strip(b.t)[1]]
        b = self.pick(pairs)
        c = self.condition()
        for lv in (a, b):
            lv.root.address_taken = True
        if isinstance(strip(a.t)[0], Array):
            text = '(%s ? %s : %s)' % (c.run, a.text, b.text)
            gtext = '(%s ? %s : %s)' % (c.gcc, a.gcc, b.gcc)
            joined = Lvalue(text, a.t, a.root, gcc=gtext)
            joined.cond_array = True
        else:
            pointer = '(%s ? &%s : &%s)' % (c.run, a.text, b.text), '(%s ? &%s : &%s)' % (c.gcc, a.gcc, b.gcc)
            joined = Lvalue('(*%s)' % pointer[0], a.t, a.root, gcc='(*%s)' % pointer[1])
            joined.deref_of = pointer
            joined.kinds = frozenset(['lv-cond'])
        joined.others = frozenset(b.targets | a.others)
        joined.via = frozenset(a.via | b.via)
        out = []
        self.expand(joined, want, writable, out, 1)
        out = [lv for lv in out if not lv.cond_array]
        return self.pick(out) if out else None

    def conditional_member(self):
        """(c ? a : b).m: a scalar member of one of two structs (a value, not
        an lvalue)."""
        pool = [lv for lv in self.lvalues(lambda t: isinstance(strip(t)[0], Record), False)
                if self.usable(lv, False) and not lv.others]
        if not pool:
            return None
        a = self.pick(pool)
        b = self.pick([lv for lv in pool if strip(lv.t)[0] is strip(a.t)[0]])
        rec = strip(a.t)[0]
        members = [(n, m) for n, m in rec.members if isinstance(strip(m)[0], Scalar)]
        if not members:
            return None
        name, mt = self.pick(members)
        c = self.condition()
        self.use(a, False)
        self.use(b, False)
        self.feature('cond-dot')
        v = self.scalar_value_of(Lvalue(name, mt, a.root))
        lo, hi = (v.t.lo, v.t.hi) if rec.kind == 'union' and v.t.integer else (v.lo, v.hi)
        return Expr('(%s ? %s : %s).%s' % (c.run, a.text, b.text, name), v.t, lo, hi, v.places,
                    '(%s ? %s : %s).%s' % (c.gcc, a.gcc, b.gcc, name))

    # ------------------------------------------------------------ expressions

    def expr(self, depth, scalar_only=True, want=None):
        """An arithmetic expression of some scalar type (want: a Scalar to
        convert to)."""
        e = None
        for _ in range(8):
            # an attempt given up leaves no form recorded as used
            used = set(self.used)
            e = self.expr_try(depth)
            if e is not None:
                break
            self.used = used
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

    def leaf(self, plain=False):
        """A constant or the value of a scalar lvalue (plain: no conditional
        designator)."""
        if self.chance(0.3):
            return self.constant(self.scalar())
        lvs = self.lvalues(lambda t: isinstance(strip(t)[0], Scalar), False)
        lvs = [lv for lv in lvs if self.usable(lv, False)]
        if not plain and self.chance(0.1) and lvs:
            lv = self.conditional_lvalue(lambda t: isinstance(strip(t)[0], Scalar), False)
            if lv is not None and self.usable(lv, False):
                self.use(lv, False)
                return self.scalar_value_of(lv)
        if not plain and self.chance(0.03):
            e = self.conditional_member()
            if e is not None:
                return e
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
            self.feature('logical')
            run, gcc = wrap('(%s %s %s)', a, op, b)
            return Expr(run, INT, 0, 1, gcc=gcc)
        if op in ('%', '<<', '>>', '&', '|', '^') and (a.t.floating or b.t.floating):
            a = self.convert(a, self.pick([INT, UINT, LONG, ULONG]))
            b = self.convert(b, self.pick([INT, UINT, LONG]))
        a, b = self.int_of_narrow_constant(a), self.int_of_narrow_constant(b)
        if op in ('<<', '>>'):
            return self.shift(op, a, b)
        rt = arith_result(a.t, b.t)
        if rt is FLOAT:
            return self.float_binary(op, a, b)
        if rt.floating:
            return self.double_binary(op, a, b)
        if op in ('<', '<=', '>', '>=', '==', '!='):
            self.feature('op' + op)
            run, gcc = wrap('(%s %s %s)', a, op, b)
            return Expr(run, INT, 0, 1, gcc=gcc)
        # integer arithmetic in rt
        if rt.signed:
            return self.signed_binary(op, a, b, rt)
        return self.unsigned_binary(op, a, b, rt)

    @staticmethod
    def as_int(e, lo=None, hi=None):
        """e cast to int in both texts, its values [lo, hi] (e's own by
        default)."""
        return Expr('((int)%s)' % e.run, INT, e.lo if lo is None else lo, e.hi if hi is None else hi, e.places,
                    gcc='((int)%s)' % e.gcc)

    def int_of_narrow_constant(self, e):
        """A char or short constant (a character literal among them) as an
        operand, cast to int: the dialect computes unsigned where one meets
        an unsigned char or short value that is no variable's, or such a
        constant (unless the narrowing rule is written as C)."""
        if self.rule('narrow_on_store') != 'c' and self.folded(e) \
                and (e.t.integer and e.t.narrow or e.run.startswith("'")):
            return self.as_int(e)
        return e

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
        self.feature('op' + op)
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
        if op in ('+', '-', '*') and self.rule('checked_folding') != 'c' and self.folded(a) and self.folded(b):
            va, vb = literal_value(a), literal_value(b)
            if va is not None and vb is not None:
                va, vb = va % (1 << 32), vb % (1 << 32)
                if op == '-' and va < vb:
                    a, b, va, vb = b, a, vb, va
                folded = self.apply(op, va, vb)
            if va is None or vb is None or not 0 <= folded <= rt.hi:
                op = '^'
        self.feature('op' + op)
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

    def folded(self, e):
        """Whether the dialect folds e: a constant's text, or a comparison
        of a file-scope array's places (pointer_comparison)."""
        return self.constant_text(e.run) or literal_value(e) is not None

    def constant_text(self, text, names=()):
        """Whether text is a constant expression the dialect folds: no names
        but types' (and those given), no ?: and no comma."""
        for token in TOKEN.findall(text):
            if token in ('?', ','):
                return False
            if token[0].isalpha() or token[0] == '_':
                if token not in KEYWORDS and token not in self.type_names and token not in self.constants \
                        and token not in names:
                    return False
        return True

    def apply(self, op, x, y):
        return {'+': lambda: x + y, '-': lambda: x - y, '*': lambda: x * y}[op]()

    def nonzero(self, b):
        """A divisor: b moved away from zero (and from -1: no dividend is
        the lowest value of its type, as every operand is fitted first)."""
        if b.t.floating:
            b = self.convert(b, INT)
        if b.lo > 0 or b.hi < 0:
            return b
        # the type after promotion, which | and + give it (an unsigned char
        # divisor is an int)
        t = promote(b.t)
        if not t.signed:
            if self.chance(0.5):
                run, gcc = wrap('(%s | 1u)', b)
                return Expr(run, t, 1, t.hi, gcc=gcc)
            b = self.fit(b, 0, 255)
            run, gcc = wrap('(%s + 1u)', b)
            return Expr(run, t, 1, 256, gcc=gcc)
        b = self.fit(b, -1000, 1000)
        if self.chance(0.4):
            run, gcc = wrap('(%s | 1)', b)
            return Expr(run, t, -1001, 1001, gcc=gcc)
        run, gcc = wrap('(%s + %d)', b, -b.lo + 1)
        return Expr(run, t, 1, b.hi - b.lo + 1, gcc=gcc)

    def shift(self, op, a, b):
        self.feature('op' + op)
        lt = promote(a.t)
        b = self.fit(b, 0, 31)
        n_lo, n_hi = max(b.lo, 0), min(b.hi, 31)
        count_unsigned = not promote(b.t).signed
        mode = self.rule('shift_type')
        # (a long count makes the shift a long, which a cast to unsigned char
        # or short leaves unnarrowed)
        if lt is INT and promote(b.t) is LONG and mode != 'c' or count_unsigned and lt.signed and mode == 'avoid':
            b = self.as_int(b, n_lo, n_hi)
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
        self.feature('float-arithmetic')
        if op in ('<', '<=', '>', '>=', '==', '!='):
            self.feature('op' + op)
            run, gcc = wrap('(%s %s %s)', a, op, b)
            return Expr(run, INT, 0, 1, gcc=gcc)
        if op not in ('+', '-', '*', '/'):
            op = '+'
        self.feature('op' + op)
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
        self.feature('double-arithmetic')
        if op in ('<', '<=', '>', '>=', '==', '!='):
            self.feature('op' + op)
            run, gcc = wrap('(%s %s %s)', a, op, b)
            return Expr(run, INT, 0, 1, gcc=gcc)
        if op not in ('+', '-', '*', '/'):
            op = self.pick(['+', '-', '*'])
        self.feature('op' + op)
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
        self.feature('unary' + op)
        if op == '!':
            run, gcc = wrap('(!%s)', a)
            return Expr(run, INT, 0, 1, gcc=gcc)
        if op == '+':
            run, gcc = wrap('(+%s)', a)
            # + of an unsigned char or short constant is that constant, which
            # the dialect's ~ and binary operators take as unsigned
            t = a.t if a.t.integer and a.t.narrow and not a.t.signed and self.folded(a) else promote(a.t)
            return Expr(run, t, a.lo, a.hi, a.places, gcc)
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
        # The dialect's ~ is unsigned for a char, short or int value and for
        # an unsigned char or short constant; another constant keeps its
        # type, as in C (&& and || of constants are values: they are
        # computed as the program runs).
        folded = self.constant_text(a.run) and '&&' not in a.run and '||' not in a.run
        if t.signed and (not folded or (a.t.narrow and not a.t.signed)):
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
        self.feature('cast')
        if shown is not target:
            self.feature('cast-typedef')
        if target.narrow and not target.signed and a.t.integer and a.t.signed \
                and a.t.rank <= INT.rank and not self.constant_text(a.run):
            # a signed char, short or int value computed as the program runs
            # cast to unsigned char or short keeps its low bits at once, in
            # the dialect as in C (a long or a constant keeps its value: the
            # narrowing rule's)
            self.feature('cast-low-bits')
            run, gcc = wrap('((%s)%s)', type_name(shown), a)
            return Expr(run, target, target.lo, target.hi, gcc=gcc)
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
        """A cast to a char or short type as the dialect computes it (a
        signed value cast to an unsigned one is C's, written by cast): the
        value keeps its whole value and its type (a floating one truncated
        to an int)."""
        run = '((%s)%s)' % (type_name(shown), a.run)
        if a.t.floating:
            a = self.fit(a, -(1 << 30), 1 << 30)
            run = '((%s)%s)' % (type_name(shown), a.run)
            return Expr(run, INT, int(a.lo), int(a.hi), gcc='((int)%s)' % a.gcc)
        t = promote(a.t)
        lo, hi = self.as_type(a, t)
        return Expr(run, t, lo, hi, gcc='(%s)' % a.gcc)

    def conditional(self, depth):
        self.feature('conditional')
        c = self.expr(depth - 1)
        a = self.expr(depth - 1)
        b = self.expr(depth - 1)
        if a.t.integer and b.t.integer and a.t.narrow and b.t.narrow and a.t.signed != b.t.signed \
                and self.rule('narrow_on_store') != 'c':
            # a signed char or short branch would take the unsigned one's
            # type, keeping its low bits (the reference's rule): both as ints
            a, b = self.as_int(a), self.as_int(b)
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
        self.feature('comma')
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
        if self.chance(0.08):
            c = self.conditional_lvalue(lambda t: isinstance(strip(t)[0], Scalar), True)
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
            if not statement:
                self.feature('assign-value')
                if s.narrow and not rhs.within(s.lo, s.hi):
                    self.feature('assign-narrow-value')
                    if self.rule('narrow_on_store') != 'c':
                        # the value read back from the object
                        run, gcc = '(%s, %s)' % (run[1:-1], lv.text), '(%s, %s)' % (gcc[1:-1], lv.gcc)
            v = self.scalar_value_of(lv)
            return Expr(run, s, v.lo, v.hi, v.places, gcc)
        return self.compound(lv, s, op, rhs, statement)

    def usable_after(self, lv, reads_before):
        if any(o in self.writes for o in lv.reads):
            return False
        for obj in lv.targets:
            if obj in reads_before or (self.calls_seen and obj.shared):
                return False
        return True

    def compound(self, lv, s, op, rhs, statement):
        """lv op= rhs, with rhs brought into the range the operation needs
        for every value lv may hold; the result is brought back within the
        object's invariant by a second step where it could leave it."""
        cur = self.scalar_value_of(lv)
        base = op[:-1]
        if lv.in_union and s.integer and s.signed and not s.narrow and base in ('+', '-', '*', '<<'):
            # a member of a union may hold anything another member's bytes
            # make: only what cannot overflow
            base = self.pick(['&', '|', '^', '>>'])
            op = base + '='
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
                    rhs = self.as_int(rhs)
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
                    rhs = self.convert(rhs, INT) if rhs.within(1, INT.hi) else self.as_int(rhs, 1, 256)
                    restore = None
        run = '%s %s %s' % (lv.text, op, rhs.run)
        gcc = '%s %s %s' % (lv.gcc, op, rhs.gcc)
        self.feature('compound' + base)
        if restore:
            run = '(%s, %s, %s)' % (run, restore[0], lv.text)
            gcc = '(%s, %s, %s)' % (gcc, restore[1], lv.gcc)
        elif not statement and s.narrow:
            self.feature('compound-narrow-value')
            if self.rule('narrow_on_store') != 'c':
                run, gcc = '(%s, %s)' % (run, lv.text), '(%s, %s)' % (gcc, lv.gcc)
            else:
                run, gcc = '(%s)' % run, '(%s)' % gcc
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
        if lv.in_union and s.integer and s.signed and not s.narrow:
            return None
        cur = self.scalar_value_of(lv)
        op = self.pick(['++', '--'])
        prefix = self.chance(0.5)
        self.feature('increment-prefix' if prefix else 'increment-postfix')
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
        if prefix and s.narrow:
            mode = self.rule('prefix_not_narrowed')
            if mode == 'avoid':
                # the value is left unused
                run, gcc = '(%s, %s)' % (run, lv.text), '(%s, %s)' % (gcc, lv.gcc)
                return Expr(run, s, cur.lo, cur.hi, gcc=gcc)
            if mode == 'model':
                wrapv = {('char', '++'): (-128, 256), ('char', '--'): (127, -256),
                         ('signed char', '++'): (-128, 256), ('signed char', '--'): (127, -256),
                         ('unsigned char', '++'): (0, 256), ('unsigned char', '--'): (255, -256),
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

    # ------------------------------------------------------------ program

    def program(self):
        """The program's texts for the runner and for gcc (without the
        declarations gcc needs first)."""
        self.make_typedefs()
        self.make_homes()
        self.make_records()
        self.make_globals()
        for _ in range(self.r.randint(1, 3)):
            self.make_function(self.chance(0.5))
        for _ in range(self.r.randint(1, 2)):
            self.make_family()
        for _ in range(self.r.randint(1, 3)):
            self.make_pointer_getter()
        for _ in range(self.r.randint(0, 2)):
            self.make_function(self.chance(0.5))
        body = self.main()
        common = '\n'.join(self.type_lines + self.global_lines)
        run_main = 'int main(void) {\n' + '\n'.join('  ' + line[0] for line in body) + '\n}\n'
        gcc_main = 'int main(void) {\n' + '\n'.join('  ' + line[-1] for line in body) + '\n}\n'
        run = '\n'.join([common] + [c[0] for c in self.code] + [run_main])
        gcc = '\n'.join([common] + [c[-1] for c in self.code] + [gcc_main])
        return run, gcc


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('seed', type=int)
    parser.add_argument('--for', dest='target', choices=['runner', 'gcc'], default='runner')
    parser.add_argument('--rule', action='append', default=[], help='NAME=avoid|model|c')
    parser.add_argument('--features', action='store_true', help='list the forms the program uses')
    parser.add_argument('--trace', action='store_true', help="print the checksum after each of main's statements")
    args = parser.parse_args()
    rules = {}
    for item in args.rule:
        name, mode = item.split('=')
        if name not in RULES or mode not in ('avoid', 'model', 'c'):
            parser.error('unknown rule or mode: ' + item)
        rules[name] = mode
    gen = Generator(args.seed, rules, args.trace)
    run, gcc = gen.program()
    if args.features:
        sys.stdout.write(''.join(name + '\n' for name in sorted(gen.used)))
        return
    sys.stdout.write(run if args.target == 'runner' else GCC_PRELUDE + gcc)


if __name__ == '__main__':
    main()
