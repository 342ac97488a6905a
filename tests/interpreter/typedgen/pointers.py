"""The typed-program generator's pointer forms: values computed from
pointers (differences, comparisons, reads through arithmetic), differences
and comparisons across the rows of arrays of two and three dimensions, and
walks of an array by a pointer.

The one idea: a pointer the generator writes is known by its home (the array
it points into) and its place there, so a difference of two pointers is a
known number and stays within the home. An array of several dimensions is
seen through views: the designators of it (the array itself, a member, a
target of a pointer, a slice of a larger array, a conditional over two
arrays of its type) and the pointers to its rows; two views with one ident
designate the same array, and a place in it is counted in elements of the
level the pointer walks (planes, rows or scalars).
"""
from cmodel import INT, FLOAT, DOUBLE, Scalar, Pointer, Array, Expr, Lvalue, strip, same


def array_dims(t):
    """The dimensions of an array of scalars, or None."""
    dims = []
    t = strip(t)[0]
    while isinstance(t, Array):
        dims.append(t.n)
        t = strip(t.of)[0]
    return dims if isinstance(t, Scalar) else None


class View:
    """A text through which an array of several dimensions is indexed: a
    designator of it, or a pointer to its first row or plane."""

    def __init__(self, lv, dims, kind):
        self.lv, self.dims, self.kind = lv, dims, kind
        self.ident = lv.ident


class PointerForms:
    # ------------------------------------------------------------ values

    def pointer_value(self, depth):
        """An integer computed from pointers: a difference, a comparison, or
        a read through pointer arithmetic."""
        if self.chance(0.45):
            e = self.rows_value()
            if e is not None:
                return e
        cands = self.lvalues(lambda t: isinstance(strip(t)[0], (Pointer, Array)), False)
        cands = [c for c in cands if self.usable(c, False) and not c.cond_array]
        pointers = [c for c in cands if isinstance(strip(c.t)[0], Pointer) and c.home is not None
                    and isinstance(strip(strip(c.t)[0].to)[0], Scalar)]
        arrays = [c for c in cands if isinstance(strip(c.t)[0], Array)]
        if pointers and self.chance(0.6):
            return self.pointer_in_home(self.pick(pointers))
        if arrays:
            return self.array_places(self.pick(arrays))
        return None

    def pointer_in_home(self, p):
        """p - home, p compared with a place of its home, a place minus p,
        or an element read through p plus an offset."""
        home = p.home
        if not self.usable(home, False):
            return None
        self.use(p, False)
        self.use(home, False)
        n = home.t.n
        form = self.r.randint(0, 5)
        if form == 0:
            self.feature('pointer-difference')
            run = '(int)(%s - %s)' % (p.text, home.text)
            gcc = '(int)(%s - %s)' % (p.gcc, home.gcc)
            return Expr(run, INT, 0, p.span, gcc=gcc)
        if form == 1:
            self.feature('pointer-compare')
            k = self.r.randint(0, n - 1)
            op = self.pick(['<', '<=', '>', '>=', '==', '!='])
            run = '(%s %s %s + %d)' % (p.text, op, home.text, k)
            gcc = '(%s %s %s + %d)' % (p.gcc, op, home.gcc, k)
            return Expr(run, INT, 0, 1, gcc=gcc)
        if form == 2:
            self.feature('pointer-difference')
            k = self.r.randint(0, n - 1)
            run = '(int)(&%s[%d] - %s)' % (home.text, k, p.text)
            gcc = '(int)(&%s[%d] - %s)' % (home.gcc, k, p.gcc)
            return Expr(run, INT, k - p.span, k, gcc=gcc)
        self.feature('pointer-arithmetic-read')
        room = n - 1 - p.span
        k = self.r.randint(0, room) if room > 0 else 0
        s = strip(strip(p.t)[0].to)[0]
        lo, hi = self.invariant(s)
        places = self.places_of(s)
        text = self.pick(['*(%s + %d)', '%s[%d]', '*(%d + %s)'])
        if text == '*(%d + %s)':
            run, gcc = text % (k, p.text), text % (k, p.gcc)
        else:
            run, gcc = text % (p.text, k), text % (p.gcc, k)
        return Expr(run, s, lo, hi, places, gcc)

    def array_places(self, a):
        """&a[i] - &a[j], (a + i) - a, or a + i compared with a + j, for an
        array reached through any designator."""
        t = strip(a.t)[0]
        if t.n < 2:
            return None
        self.use(a, False)
        i, j = self.r.randint(0, t.n - 1), self.r.randint(0, t.n - 1)
        form = self.r.randint(0, 2)
        if form == 0:
            fmt = '(int)(&%s[%d] - &%s[%d])'
        elif form == 1:
            fmt, j = '(int)((%s + %d) - %s%.0s)', 0
        else:
            op = self.pick(['<', '>', '<=', '>=', '==', '!='])
            self.feature('array-compare')
            fmt = '(%s + %d ' + op + ' %s + %d)'
            return self.pointer_comparison(fmt % (a.text, i, a.text, j), fmt % (a.gcc, i, a.gcc, j), op, i, j)
        self.feature('array-difference')
        run, gcc = fmt % (a.text, i, a.text, j), fmt % (a.gcc, i, a.gcc, j)
        return Expr(run, INT, i - j, i - j, gcc=gcc)

    def pointer_comparison(self, run, gcc, op, i, j):
        """A comparison of places i and j of one array. Where both name a
        file-scope array (plus a constant), the dialect folds it as a
        constant (checked folding): it is then marked a constant of its
        value, so that no constant arithmetic that wraps is built on it."""
        arrays = {o.name for o in self.globals if isinstance(strip(o.t)[0], Array)}
        if self.constant_text(run, arrays):
            v = int({'<': i < j, '<=': i <= j, '>': i > j, '>=': i >= j, '==': i == j, '!=': i != j}[op])
            return Expr(run, INT, v, v, gcc=gcc, const=True)
        return Expr(run, INT, 0, 1, gcc=gcc)

    def places_of(self, s):
        return 4 if s is FLOAT else (None if s is DOUBLE else 0)

    # ------------------------------------------------------------ rows

    def array_views(self):
        """The views of arrays of two or three dimensions in scope."""
        def wanted(t):
            t = strip(t)[0]
            if isinstance(t, Array):
                dims = array_dims(t)
                return dims is not None and len(dims) in (2, 3)
            return isinstance(t, Pointer) and isinstance(strip(t.to)[0], Array)
        views = []
        for lv in self.lvalues(wanted, False):
            if not self.usable(lv, False):
                continue
            t = strip(lv.t)[0]
            if isinstance(t, Array):
                if lv.cond_array:
                    kind = 'cond'
                elif 'lv-call' in lv.kinds:
                    kind = 'call'
                elif lv.kinds & {'lv-deref', 'lv-ptr-index', 'lv-ptr-offset'}:
                    kind = 'arrow' if 'lv-arrow' in lv.kinds else 'deref'
                elif 'lv-member' in lv.kinds:
                    kind = 'member'
                elif 'lv-index' in lv.kinds:
                    kind = 'slice'
                else:
                    kind = 'array'
                views.append(View(lv, array_dims(t), kind))
            elif lv.home is not None and lv.span == 0:
                # a pointer to the first row (or plane) of its home
                dims = array_dims(lv.home.t)
                if dims is not None and len(dims) in (2, 3) and array_dims(strip(lv.t)[0].to) == dims[1:]:
                    pointer = Lvalue(lv.text, lv.home.t, lv.root, gcc=lv.gcc, ident=lv.home.ident)
                    pointer.via, pointer.others, pointer.kinds = lv.via, lv.others, lv.kinds
                    views.append(View(pointer, dims, 'call' if 'lv-call' in lv.kinds else 'row-pointer'))
        return views

    def conditional_view(self, views):
        """(c ? a : b) over two views of arrays of one shape: a view of its
        own, the same array in every text that repeats it."""
        a = self.pick(views)
        pairs = [v for v in views if v.dims == a.dims and same_element(v, a)]
        b = self.pick(pairs)
        c = self.condition()
        text = '(%s ? %s : %s)' % (c.run, a.lv.text, b.lv.text)
        gtext = '(%s ? %s : %s)' % (c.gcc, a.lv.gcc, b.lv.gcc)
        joined = Lvalue(text, a.lv.t, a.lv.root, gcc=gtext)
        joined.others = frozenset(b.lv.targets | a.lv.others)
        joined.via = frozenset(a.lv.via | b.lv.via)
        return View(joined, a.dims, 'cond')

    def rows_value(self):
        """A difference or comparison of two pointers into one array of two
        or three dimensions, at one level (planes, rows or elements), each
        through a view of that array: across its rows."""
        views = self.array_views()
        if not views:
            return None
        v1 = self.pick(views)
        if self.chance(0.25):
            v1 = self.conditional_view(views)
        v2 = v1
        others = [v for v in views if v.ident == v1.ident and v.dims == v1.dims and v is not v1]
        if others and self.chance(0.6):
            v2 = self.pick(others)
            self.feature('rows-two-views')
        for v in (v1, v2):
            if not self.usable(v.lv, False):
                return None
            self.use(v.lv, False)
            self.feature('rows-via-' + v.kind)
        self.feature('rows-%dd' % len(v1.dims))
        level = self.r.randint(0, len(v1.dims) - 1)
        (t1, g1, pos1), (t2, g2, pos2) = self.row_pointer(v1, level), self.row_pointer(v2, level)
        if self.chance(0.3):
            self.feature('rows-compare')
            op = self.pick(['<', '<=', '>', '>=', '==', '!='])
            return self.pointer_comparison('(%s %s %s)' % (t1, op, t2), '(%s %s %s)' % (g1, op, g2), op, pos1, pos2)
        return Expr('(int)(%s - %s)' % (t1, t2), INT, pos1 - pos2, pos1 - pos2, gcc='(int)(%s - %s)' % (g1, g2))

    def row_pointer(self, view, level):
        """A pointer into the view's array at the given level (0: to a row
        of the first index, 1: to an element of a row, ...), written through
        the view, with its place counted in the level's units."""
        dims = view.dims
        idx = [self.r.randint(0, n - 1) for n in dims[:level + 1]]
        pos = 0
        for n, i in zip(dims, idx):
            pos = pos * n + i
        if level == 0:
            forms = ['({v} + {0})', '&{v}[{0}]']
            if idx[0] == 0:
                forms.append('{v}')
        elif level == 1:
            forms = ['({v}[{0}] + {1})', '&{v}[{0}][{1}]', '(*({v} + {0}) + {1})']
            if idx[1] == 0:
                forms += ['{v}[{0}]', '*({v} + {0})']
            if idx == [0, 0]:
                forms.append('(*{v})')
        else:
            forms = ['({v}[{0}][{1}] + {2})', '&{v}[{0}][{1}][{2}]', '(*(*({v} + {0}) + {1}) + {2})',
                     '(*{v}[{0}] + {1} * %d + {2})' % dims[2]]
            if idx[2] == 0:
                forms += ['{v}[{0}][{1}]', '*({v}[{0}] + {1})']
            if idx == [0, 0, 0]:
                forms.append('(**{v})')
        form = self.pick(forms)
        return form.format(*idx, v=view.lv.text), form.format(*idx, v=view.lv.gcc), pos

    # ------------------------------------------------------------ walks

    def pointer_loop(self):
        """A walk of a home by a pointer: for (p = a; p < a + n; p++)."""
        ptrs = [o for o in (self.locals or []) + self.globals
                if o.home is not None and not o.fixed and isinstance(strip(o.t)[0], Pointer)
                and o.home.root is not o
                and isinstance(strip(o.home.t.of)[0], Scalar) and o.span == o.home.t.n - 1
                and self.writable_ok(o)]
        if not ptrs:
            return []
        self.feature('pointer-walk')
        p = self.pick(ptrs)
        home = p.home
        n = home.t.n
        s = strip(home.t.of)[0]
        e = self.scalar_value_of(Lvalue('*' + p.name, s, home.root))
        run, gcc = self.fold(e)
        step = self.pick(['%s++', '++%s', '%s += 1', '%s = %s + 1'])
        step = step % ((p.name,) * step.count('%s'))
        return [('for (%s = %s; %s < %s + %d; %s) {' % (p.name, home.text, p.name, home.text, n, step),) * 2,
                ('  %s = %s * 7u + %s + (unsigned)(%s - %s);' % (self.acc, self.acc, run, p.name, home.text),
                 '  %s = %s * 7u + %s + (unsigned)(%s - %s);' % (self.acc, self.acc, gcc, p.name, home.text)),
                ('}',) * 2,
                ('%s = %s + %d;' % (p.name, home.text, self.r.randint(0, n - 1)),) * 2]


def same_element(a, b):
    return same(a.lv.t, b.lv.t)
