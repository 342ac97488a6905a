"""The typed-program generator's declarations: scalar typedef chains with
qualifiers, typedefs of pointers, structs and unions with array, record and
pointer members, globals of every type form (scalars, arrays of one to three
dimensions, records and arrays of them, pointers into arrays, pointers to
rows and to whole arrays), locals, and initialisers of every form.

The one idea: every pointer a declaration makes gets a home (the array it
points into) and the places of it it may hold, and no initialiser leaves a
pointer null, so that whatever later reads through it stays in its home.
"""
from cmodel import (SCALARS, INT, Scalar, Pointer, Array, Record, Named, Object, Lvalue, strip, declare,
                    holds_pointer)
from calls import array_of_scalars


class Declarations:
    # ------------------------------------------------------------ types

    def scalar(self, floats=True):
        names = [n for n in SCALARS if floats or not SCALARS[n].floating]
        return SCALARS[self.pick(names)]

    def maybe_named(self, s):
        """s or one of the typedef names of s (a chain, maybe qualified)."""
        names = self.scalar_typedefs.get(s)
        if names and self.chance(0.35):
            named = self.pick(names)
            self.feature('typedef')
            t = named
            while isinstance(t, Named):
                if 'const' in t.quals:
                    self.feature('typedef-const')
                if 'volatile' in t.quals:
                    self.feature('typedef-volatile')
                if isinstance(t.target, Named):
                    self.feature('typedef-chain')
                t = t.target
            return named
        return s

    def pointer_typedef(self, el, const):
        """typedef T *P (and typedef const P CP) for the element type el."""
        key = (id(el), False)
        if key not in self.pointer_typedefs:
            named = Named(self.fresh('P'), Pointer(el), [])
            self.type_lines.append('typedef %s;' % declare(Pointer(el), named.name, self.spell))
            self.pointer_typedefs[key] = named
        if const and (id(el), True) not in self.pointer_typedefs:
            plain = self.pointer_typedefs[key]
            named = Named(self.fresh('CP'), plain, ['const'])
            self.type_lines.append('typedef const %s %s;' % (plain.name, named.name))
            self.pointer_typedefs[(id(el), True)] = named
        self.feature('pointer-typedef')
        if const:
            self.feature('pointer-typedef-const')
        return self.pointer_typedefs[(id(el), const)]

    def make_typedefs(self):
        for s in SCALARS.values():
            if not self.chance(0.55):
                continue
            chain = s
            for _ in range(self.r.randint(1, 3)):
                quals = self.pick(['', '', 'const', 'volatile', 'const volatile'])
                name = self.fresh('T')
                self.type_names.add(name)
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
            for _, mt in members:
                mts = strip(mt)[0]
                if isinstance(mts, Array):
                    self.feature('member-array')
                elif isinstance(mts, Record):
                    self.feature('member-record')
                elif isinstance(mts, Pointer):
                    self.feature('member-pointer')
            if kind == 'union':
                # Every member of a union is read whatever member was stored
                # last: integers only, so that any bytes make a value.
                members = [(n, m) for n, m in members if self.integer_only(m)]
                if not members:
                    members = [(self.fresh('m'), INT)]
            if not members:
                members = [(self.fresh('m'), INT)]
            if kind == 'union':
                self.feature('union')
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

    # ------------------------------------------------------------ initialisers

    def scalar_init(self, t):
        s = strip(t)[0]
        lo, hi = self.invariant(s)
        return self.constant(s, lo, hi).run

    def initialiser(self, t, top=True):
        """A braced, nested, partial or string initialiser of type t; a
        partial one leaves no pointer null."""
        s = strip(t)[0]
        if isinstance(s, Scalar):
            return self.scalar_init(s)
        if isinstance(s, Array):
            el = strip(s.of)[0]
            if isinstance(el, Scalar) and el.name == 'char' and self.chance(0.5):
                self.feature('init-string')
                n = self.r.randint(0, s.n - 1)
                return '"%s"' % ''.join(self.pick('abcdefxyz') for _ in range(n))
            count = s.n if self.chance(0.7) or holds_pointer(el) else self.r.randint(1, s.n)
            if count < s.n:
                self.feature('init-partial')
            items = [self.initialiser(s.of, False) for _ in range(count)]
            return self.braced(items, top)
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
            last_pointer = max([i for i, (n, m) in enumerate(members) if holds_pointer(m)] or [-1])
            if self.chance(0.3) and last_pointer + 1 < len(items):
                self.feature('init-partial')
                items = items[:self.r.randint(max(last_pointer + 1, 1), len(items))]
            return self.braced(items, top)
        raise TypeError(s)

    def braced(self, items, top):
        self.feature('init-braced')
        if not top:
            self.feature('init-nested')
        return '{ ' + ', '.join(items) + ' }'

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

    def note_constant(self, name):
        """Where the dialect folds a file-scope const of arithmetic type as
        a constant and the rule is avoided, its name counts as a constant's
        in constant_text."""
        if self.rule('file_scope_const') == 'c':
            return
        self.constants.add(name)

    def make_globals(self):
        for _ in range(self.r.randint(3, 7)):
            s = self.scalar()
            shown = self.maybe_named(s)
            if strip(shown)[1] and self.chance(0.5):
                shown = s
            obj = self.add_global(s, shown=shown)
            if strip(shown)[1]:
                obj.fixed = obj.file_const = True
                self.note_constant(obj.name)
        for _ in range(self.r.randint(1, 3)):
            s = self.scalar()
            dims = [self.r.randint(1, 4) for _ in range(self.r.randint(1, 3))]
            if len(dims) > 1:
                self.feature('array-%dd' % len(dims))
            t = s
            for n in reversed(dims):
                t = Array(t, n)
            self.add_global(t)
        for rec in self.records:
            shown = getattr(rec, 'alias', None)
            if shown is not None and 'const' in shown.quals:
                self.feature('record-typedef')
                # a const struct or union at file scope is an object, as in C
                obj = self.add_global(rec, shown=shown)
                obj.fixed = True
                continue
            if shown is not None and self.chance(0.5):
                self.feature('record-typedef')
            else:
                shown = None
            obj = self.add_global(rec, shown=shown)
            if self.chance(0.4):
                self.feature('array-of-records')
                arr = self.add_global(Array(rec, self.r.randint(2, 3)))
                self.homes.append(Lvalue(arr.name, arr.t, arr, ident=arr.name))
            # an array member is a home too
            for name, mt in rec.members:
                mts = strip(mt)[0]
                if rec.kind == 'struct' and isinstance(mts, Array) and isinstance(strip(mts.of)[0], Scalar):
                    self.homes.append(Lvalue('%s.%s' % (obj.name, name), mts, obj, ident='%s.%s' % (obj.name, name)))
            # a fixed pointer to it, for the arrow
            if self.chance(0.6):
                p = Object(self.fresh('gp'), Pointer(rec), 'global', fixed=True)
                p.home = Lvalue('(&%s)' % obj.name, Array(rec, 1), obj, ident='(&%s)' % obj.name)
                shown_p = Pointer(shown if shown is not None else rec)
                self.global_lines.append('%s = &%s;' % (declare(shown_p, p.name, self.spell), obj.name))
                self.globals.append(p)
        # pointers into homes
        for _ in range(self.r.randint(1, 4)):
            if not self.homes:
                break
            home = self.pick(self.homes)
            shown = Pointer(home.t.of)
            const = False
            if self.chance(0.3):
                const = self.chance(0.4)
                shown = self.pointer_typedef(home.t.of, const)
            p = Object(self.fresh('gp'), Pointer(home.t.of), 'global', fixed=const)
            p.home = home
            p.span = self.r.randint(0, home.t.n - 1)
            k = self.r.randint(0, p.span)
            init = self.pick(['%s + %d' % (home.text, k), '&%s[%d]' % (home.text, k)])
            self.global_lines.append('%s = %s;' % (declare(shown, p.name, self.spell), init))
            self.globals.append(p)
        # pointers to the rows (or planes) of arrays of two and three
        # dimensions, and to such arrays whole
        for obj in list(self.globals):
            t = strip(obj.t)[0]
            if not (isinstance(t, Array) and isinstance(t.of, Array) and array_of_scalars(t)):
                continue
            if self.chance(0.7):
                self.feature('row-pointer')
                p = Object(self.fresh('gq'), Pointer(t.of), 'global', fixed=True)
                p.home = Lvalue(obj.name, t, obj, ident=obj.name)
                self.global_lines.append('%s = %s;' % (declare(p.t, p.name, self.spell), obj.name))
                self.globals.append(p)
            if self.chance(0.5):
                self.feature('pointer-to-array')
                p = Object(self.fresh('ga'), Pointer(t), 'global', fixed=True)
                p.home = Lvalue('(&%s)' % obj.name, Array(t, 1), obj, ident='(&%s)' % obj.name)
                self.global_lines.append('%s = &%s;' % (declare(p.t, p.name, self.spell), obj.name))
                self.globals.append(p)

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
                self.feature('init-expression')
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
        if roll < 0.9 and self.records:
            rec = self.pick(self.records)
            obj = Object(name, rec, 'local')
            self.locals.append(obj)
            return '%s = %s;' % (declare(rec, name, self.spell), self.initialiser(rec))
        if self.families:
            fam = self.pick(self.families)
            shown = self.family_type_name(fam)
            obj = Object(name, shown, 'local', fixed=strip(shown)[1])
            obj.family = fam
            self.locals.append(obj)
            self.feature('function-pointer-local')
            return '%s = %s;' % (declare(shown, name, self.spell), self.member_text(fam))
        obj = Object(name, INT, 'local')
        self.locals.append(obj)
        return 'int %s = 1;' % name
