"""The C the typed-program generator writes with: types (ILP32, as gcc -m32
has them), typedef names and their qualifiers, declarators, C's usual
arithmetic conversions, and the records the generator keeps of an expression
(its texts, type and interval of values), of an object (its invariant) and of
a designator (the object it reads or writes).
"""

# ---------------------------------------------------------------- types

class Scalar:
    """An arithmetic type; rank orders C's usual conversions."""

    def __init__(self, name, spellings, size, lo, hi, floating, rank):
        self.name, self.spellings, self.size = name, spellings, size
        self.lo, self.hi, self.floating, self.rank = lo, hi, floating, rank

    signed = property(lambda self: self.lo < 0)
    integer = property(lambda self: not self.floating)
    narrow = property(lambda self: self.size < 4 and not self.floating)


def _scalars():
    table = [
        ('char', ['char'], 1, -128, 127, False, 1),
        ('signed char', ['signed char'], 1, -128, 127, False, 1),
        ('unsigned char', ['unsigned char'], 1, 0, 255, False, 1),
        ('short', ['short', 'short int', 'signed short', 'signed short int'], 2, -32768, 32767, False, 2),
        ('unsigned short', ['unsigned short', 'unsigned short int'], 2, 0, 65535, False, 2),
        ('int', ['int', 'signed', 'signed int'], 4, -2**31, 2**31 - 1, False, 3),
        ('unsigned', ['unsigned', 'unsigned int'], 4, 0, 2**32 - 1, False, 4),
        ('long', ['long', 'long int', 'signed long'], 4, -2**31, 2**31 - 1, False, 5),
        ('unsigned long', ['unsigned long', 'unsigned long int'], 4, 0, 2**32 - 1, False, 6),
        ('float', ['float'], 4, -3.0e38, 3.0e38, True, 7),
        ('double', ['double'], 8, -1.0e300, 1.0e300, True, 8),
    ]
    return {row[0]: Scalar(*row) for row in table}


SCALARS = _scalars()
INT, UINT, LONG, ULONG = (SCALARS[n] for n in ('int', 'unsigned', 'long', 'unsigned long'))
FLOAT, DOUBLE = SCALARS['float'], SCALARS['double']


class Pointer:
    def __init__(self, to):
        self.to = to


class Array:
    def __init__(self, of, n):
        self.of, self.n = of, n


class Record:
    """A struct or a union; members are (name, type) pairs."""

    def __init__(self, kind, tag, members):
        self.kind, self.tag, self.members = kind, tag, members


class Function:
    def __init__(self, ret, params):
        self.ret, self.params = ret, params


class Named:
    """A typedef name, with the qualifiers its definition adds."""

    def __init__(self, name, target, quals):
        self.name, self.target, self.quals = name, target, quals


def strip(t):
    """The type under its typedef names, and whether one of them is const."""
    const = False
    while isinstance(t, Named):
        const = const or 'const' in t.quals
        t = t.target
    return t, const


def same(a, b):
    a, b = strip(a)[0], strip(b)[0]
    if a is b:
        return True
    if isinstance(a, Pointer) and isinstance(b, Pointer):
        return same(a.to, b.to)
    if isinstance(a, Array) and isinstance(b, Array):
        return a.n == b.n and same(a.of, b.of)
    if isinstance(a, Function) and isinstance(b, Function):
        return (same(a.ret, b.ret) and len(a.params) == len(b.params)
                and all(same(x, y) for x, y in zip(a.params, b.params)))
    return False


def holds_const(t):
    t, const = strip(t)
    if const:
        return True
    if isinstance(t, Array):
        return holds_const(t.of)
    if isinstance(t, Record):
        return any(holds_const(m) for _, m in t.members)
    return False


def declare(t, inner, spell=None):
    """The C declaration of `inner` (a name, or '' for a type name) of type t."""
    if isinstance(t, Scalar):
        return (spell(t) if spell else t.name) + (' ' + inner if inner else '')
    if isinstance(t, Named):
        return t.name + (' ' + inner if inner else '')
    if isinstance(t, Record):
        return '%s %s' % (t.kind, t.tag) + (' ' + inner if inner else '')
    if isinstance(t, Pointer):
        inner = '*' + inner
        if isinstance(t.to, (Array, Function)):
            inner = '(' + inner + ')'
        return declare(t.to, inner, spell)
    if isinstance(t, Array):
        return declare(t.of, '%s[%d]' % (inner, t.n), spell)
    if isinstance(t, Function):
        params = ', '.join(declare(p, '', spell) for p in t.params) or 'void'
        return declare(t.ret, '%s(%s)' % (inner, params), spell)
    raise TypeError(t)


def type_name(t):
    return declare(t, '')


def promote(s):
    return INT if s.integer and s.rank < INT.rank else s


def arith_result(a, b):
    """C's usual arithmetic conversions of two scalar types (ILP32)."""
    a, b = promote(a), promote(b)
    if a.floating or b.floating:
        return DOUBLE if DOUBLE in (a, b) else FLOAT
    hi, lo = (a, b) if a.rank >= b.rank else (b, a)
    if hi is LONG and lo is UINT:
        return ULONG
    return hi


# ---------------------------------------------------------------- values

class Expr:
    """An expression: its text for the runner and for gcc (they differ only
    where a rule is modelled), its C type, the interval of its values, the
    binary places a floating value needs (None: any), whether it is a
    constant expression, and what it reads and writes."""

    def __init__(self, run, t, lo, hi, places=0, gcc=None, const=False):
        self.run, self.gcc = run, run if gcc is None else gcc
        self.t, self.lo, self.hi, self.places, self.const = t, lo, hi, places, const

    def within(self, lo, hi):
        return lo <= self.lo and self.hi <= hi


def wrap(fmt, *es, **kw):
    """A new expression whose texts are fmt filled with the given ones."""
    run = fmt % tuple(e.run if isinstance(e, Expr) else e for e in es)
    gcc = fmt % tuple(e.gcc if isinstance(e, Expr) else e for e in es)
    return run, gcc


def float_exact(lo, hi, places, t):
    """Whether every value is held exactly by t (so that computing it in
    double, as the dialect computes floats, gives C's float result)."""
    if places is None:
        return t is DOUBLE
    mantissa = 24 if t is FLOAT else 53
    return max(abs(lo), abs(hi)) * (1 << places) < (1 << mantissa)


# ---------------------------------------------------------------- objects

class Object:
    """A named object (global, local or parameter) with the invariant of
    what it may hold."""

    def __init__(self, name, t, scope, fixed=False):
        self.name, self.t, self.scope, self.fixed = name, t, scope, fixed
        self.address_taken = False
        self.home = None        # for a pointer: its home (an Lvalue of array type)
        self.span = 0           # positions 0..span of the home it may point to


class Lvalue:
    """A designator: its text, type, the object it belongs to (the root
    object read or written), and for a pointer the home it keeps."""

    def __init__(self, text, t, root, pure=True, home=None, span=0, gcc=None):
        self.text, self.t, self.root, self.pure = text, t, root, pure
        self.gcc = text if gcc is None else gcc
        self.home, self.span = home, span
