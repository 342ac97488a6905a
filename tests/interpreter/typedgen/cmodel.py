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


def holds_pointer(t):
    t = strip(t)[0]
    if isinstance(t, Pointer):
        return True
    if isinstance(t, Array):
        return holds_pointer(t.of)
    if isinstance(t, Record):
        return any(holds_pointer(m) for _, m in t.members)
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
    what it may hold. `shared` objects (globals, those whose address was
    taken, the memory a pointer parameter reaches) may be read by any call."""

    def __init__(self, name, t, scope, fixed=False):
        self.name, self.t, self.scope, self.fixed = name, t, scope, fixed
        self.address_taken = False
        self.home = None        # for a pointer: its home (an Lvalue of array type)
        self.span = 0           # positions 0..span of the home it may point to
        self.family = None      # for a function pointer or a table of them
        self.const_pointee = False  # a pointer parameter declared to point to const
        self.file_const = False     # declared const at file scope

    @property
    def shared(self):
        return self.scope == 'global' or self.address_taken


class Lvalue:
    """A designator: its texts and type; the object it writes (root) and the
    others it may designate (a conditional's other arm); the objects read to
    find it (a pointer, a condition); for a pointer, the home it keeps and
    the positions 0..span of it it may hold. `ident` names the object it
    designates, the same for every designator of that object that the
    generator can see is the same (a fixed pointer's target and the target
    itself); `kinds` the kinds of designator it went through; `deref_of` the
    pointer text P of a designator written *P, so that a member is P->m."""

    def __init__(self, text, t, root, home=None, span=0, gcc=None, ident=None):
        self.text, self.t, self.root = text, t, root
        self.gcc = text if gcc is None else gcc
        self.home, self.span = home, span
        self.ident = ident if ident is not None else text
        self.others = frozenset()
        self.via = frozenset()
        self.in_union = False
        self.kinds = frozenset()
        self.deref_of = None
        self.cond_array = False   # (c ? a : b) of two arrays: no lvalue until indexed

    def derive(self, text, t, gcc=None, kind=None, ident=None, home=None, span=0):
        """A designator reached from this one (an element, a member)."""
        sub = Lvalue(text, t, self.root, home=home, span=span, gcc=gcc, ident=ident)
        sub.others, sub.via, sub.in_union = self.others, self.via, self.in_union
        sub.kinds = self.kinds | {kind} if kind else self.kinds
        return sub

    @property
    def targets(self):
        return {self.root} | self.others

    @property
    def reads(self):
        return self.targets | self.via


def index_ident(ident, k):
    """The ident of element k of the array of the given ident; element 0 of
    the one-element home (&x) of a pointer to x is x."""
    if ident.startswith('(&') and ident.endswith(')') and k == '0':
        return ident[2:-1]
    return '%s[%s]' % (ident, k)
