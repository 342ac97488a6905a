"""The typed-program generator's functions: their parameters and returns of
every type form, their bodies, and the calls of them, directly and through
function pointers.

The one idea: a function called within an expression is pure (it writes no
global and nothing its pointer parameters reach), so a call reads whatever
it may but writes nothing the expression sees; every function of one
signature (a family) returns a value within the invariant of its return
type, so a call through any pointer of that signature has a known range
whichever member the pointer holds. Function pointers (variables, tables,
parameters, the results of functions returning them) are of a family's
type, written out or through typedef names, const among them; functions
returning pointers return a place in a global array, so that what they
return is a pointer with a home like any other.
"""
from cmodel import (INT, UINT, Scalar, Pointer, Array, Record, Function, Named,
                    strip, same, declare, Expr, Object, Lvalue)


class Param:
    """A parameter form, shared by every function of a family: its kind
    ('scalar', 'pointer', 'rows', 'record', 'fnptr'), its C type in the
    function's type, and what the kind needs (the scalar type; the element
    type and how many elements the function reads; the global array of
    rows; the record; the family)."""

    def __init__(self, kind, t, **data):
        self.kind, self.t = kind, t
        self.__dict__.update(data)


class Fn:
    """A function: its name, return type (scalar or record, and how its
    head writes it), parameters, whether it is pure, the interval of what it
    returns, and its family."""

    def __init__(self, name, ret, params, pure, family=None):
        self.name, self.ret, self.params, self.pure, self.family = name, ret, params, pure, family
        self.range = (0, 0, 0)


class Family:
    """Pure functions of one signature, returning a scalar, and the names of
    their pointer type: typedefs FN (a pointer to such a function) and
    chains of them, const ones among them."""

    def __init__(self, ret, params):
        self.ret, self.params = ret, params
        self.members = []
        self.typedefs = []      # Named of the pointer type
        self.tables = []        # objects: arrays of pointers of the family
        self.getters = []       # Fn returning a pointer of the family

    @property
    def pointer_type(self):
        return Pointer(Function(self.ret, [p.t for p in self.params]))


class Getter:
    """A pure function returning a pointer into a global array (one of
    scalars or records, or the array of rows itself): what it returns is a
    base like a pointer object, at any place of its home."""

    def __init__(self, name, home, span, t, anchor):
        self.name, self.home, self.span, self.t = name, home, span, t
        self.anchor = anchor    # stands for the result in the effect sets


class CallForms:
    # ------------------------------------------------------------ parameters

    def param_form(self, for_family=False):
        """A new parameter form."""
        roll = self.r.random()
        s = self.scalar()
        if roll < 0.5:
            return Param('scalar', self.maybe_named(s) if for_family else s, s=s)
        if roll < 0.7 and self.homes:
            home = self.pick([h for h in self.homes])
            need = self.r.randint(1, home.t.n)
            return Param('pointer', Pointer(home.t.of), el=home.t.of, need=need)
        if roll < 0.8 and not for_family:
            rows = [o for o in self.globals if o.scope == 'global'
                    and isinstance(strip(o.t)[0], Array) and isinstance(strip(o.t)[0].of, Array)
                    and isinstance(strip(strip(o.t)[0].of.of)[0], Scalar)]
            if rows:
                g = self.pick(rows)
                return Param('rows', Pointer(strip(g.t)[0].of), g=g)
        if roll < 0.9 and self.records and not for_family:
            rec = self.pick(self.records)
            return Param('record', rec, rec=rec)
        if self.families:
            fam = self.pick(self.families)
            return Param('fnptr', fam.pointer_type, family=fam)
        return Param('scalar', s, s=s)

    def declare_param(self, param, pname, pure, in_family):
        """The declaration text of a parameter of this form and its object."""
        kind = param.kind
        if kind == 'scalar':
            s = param.s
            if self.chance(0.15):
                self.feature('param-const')
                obj = Object(pname, Named('const ' + s.name, s, ['const']), 'param', fixed=True)
                return 'const %s' % declare(s, pname, self.spell), obj
            shown = self.maybe_named(s)
            if strip(shown)[1]:
                self.feature('param-const-typedef')
            return declare(shown, pname, self.spell), Object(pname, shown, 'param', fixed=strip(shown)[1])
        if kind == 'pointer':
            el, need = param.el, param.need
            fixed = pure
            roll = self.r.random()
            const = 'const ' if pure and not in_family and isinstance(strip(el)[0], (Scalar, Record)) else ''
            if roll < 0.3:
                self.feature('param-array-syntax')
                text = const + declare(Array(el, need) if self.chance(0.5) else Array(el, 0), pname, self.spell)
                text = text.replace('[0]', '[]')
            elif roll < 0.55:
                named = self.pointer_typedef(el, self.chance(0.5))
                self.feature('param-pointer-typedef')
                if 'const' in named.quals:
                    self.feature('param-const-pointer-typedef')
                    fixed = True
                text = declare(named, pname, self.spell)
            else:
                text = const + declare(Pointer(el), pname, self.spell)
            obj = Object(pname, Pointer(el), 'param', fixed=fixed)
            # what it reaches is the caller's: shared with any call
            obj.address_taken = True
            obj.const_pointee = bool(const) and text.startswith(const)
            obj.home = Lvalue(pname, Array(el, need), obj, ident=pname)
            obj.span = 0
            self.feature('param-pointer')
            return text, obj
        if kind == 'rows':
            t = strip(param.g.t)[0]
            obj = Object(pname, Pointer(t.of), 'param', fixed=True)
            obj.home = Lvalue(pname, t, obj, ident=pname)
            obj.span = 0
            self.feature('param-rows')
            return declare(Pointer(t.of), pname, self.spell), obj
        if kind == 'record':
            rec = param.rec
            shown = getattr(rec, 'alias', None) or rec
            self.feature('param-record')
            if isinstance(shown, Named) and 'const' in shown.quals:
                self.feature('param-const-record-typedef')
            return declare(shown, pname, self.spell), Object(pname, shown, 'param',
                                                             fixed='const' in getattr(shown, 'quals', []))
        fam = param.family
        shown = self.family_type_name(fam)
        obj = Object(pname, shown, 'param', fixed=True)
        obj.family = fam
        self.feature('param-function-pointer')
        return declare(shown, pname, self.spell), obj

    def family_type_name(self, fam):
        """The pointer type of a family, written out or as one of its typedef
        names (a const one among them)."""
        if fam.typedefs and self.chance(0.7):
            named = self.pick(fam.typedefs)
            self.feature('function-pointer-typedef')
            if strip(named)[1]:
                self.feature('function-pointer-typedef-const')
            return named
        return fam.pointer_type

    # ------------------------------------------------------------ functions

    def make_function(self, pure, family=None):
        name = self.fresh('f')
        self.locals = []
        if family is not None:
            forms, ret, shown_ret = family.params, family.ret, self.maybe_named(family.ret)
        else:
            forms = [self.param_form() for _ in range(self.r.randint(0, 4))]
            if self.chance(0.7) or not self.records:
                ret = self.scalar()
                shown_ret = self.maybe_named(ret)
            else:
                ret = shown_ret = self.pick(self.records)
                self.feature('return-record')
        texts = []
        for form in forms:
            text, obj = self.declare_param(form, self.fresh('p'), pure, family is not None)
            texts.append(text)
            self.locals.append(obj)
        fn = Fn(name, ret, forms, pure, family)
        body = self.function_body(ret, pure)
        head = declare(shown_ret, '%s(%s)' % (name, ', '.join(texts) or 'void'), self.spell)
        if isinstance(ret, Scalar):
            lo, hi = self.invariant(ret)
            fn.range = (lo, hi, self.places_of(ret))
        self.code.append((head + '\n' + body[0], head + '\n' + body[1]))
        self.locals = None
        self.functions.append(fn)
        return fn

    def function_body(self, ret, pure):
        lines = []
        self.pure_fn = pure
        self.counters = []
        for _ in range(self.r.randint(0, 4)):
            lines.append(self.local_declaration())
        counter = self.declare_counters(lines)
        acc = self.fresh('acc')
        self.locals.append(Object(acc, UINT, 'local', fixed=True))
        lines.append('unsigned %s = 0u;' % acc)
        self.acc = acc
        for _ in range(self.r.randint(2, 6)):
            lines.extend(self.statement(2, counter))
        lines.append(self.return_statement(ret))
        self.pure_fn = False
        lines = [(line, line) if isinstance(line, str) else line for line in lines]
        return ('{\n' + '\n'.join('  ' + line[0] for line in lines) + '\n}',
                '{\n' + '\n'.join('  ' + line[-1] for line in lines) + '\n}')

    def return_statement(self, ret):
        self.begin_full()
        s = strip(ret)[0]
        if isinstance(s, Scalar):
            e = self.expr(2)
            if s.integer and not s.signed:
                e = self.convert(e, s) if e.t.floating else e
            e = self.store_fit(e, s, self.invariant(s))
            if s.narrow and self.rule('narrow_on_store') != 'c':
                e = self.fit(e, max(s.lo, -1000), s.hi) if not e.t.floating else e
            return 'return %s;' % e.run, 'return %s;' % e.gcc
        # a record: a local or global of its type
        vals = [v for v in self.lvalues(lambda t: strip(t)[0] is s, False) if not v.others]
        v = self.pick(vals)
        self.use(v, False)
        return 'return %s;' % v.text, 'return %s;' % v.gcc

    # ------------------------------------------------------------ families

    def make_family(self):
        """Pure functions of one signature, typedefs of their pointer type,
        pointer variables and tables of them, and a function that returns
        one."""
        ret = self.scalar()
        fam = Family(ret, [self.param_form(for_family=True) for _ in range(self.r.randint(0, 3))])
        for _ in range(self.r.randint(1, 3)):
            fam.members.append(self.make_function(True, fam))
        self.families.append(fam)
        self.feature('function-family')
        # typedef R (*FN)(P...); typedef const FN CFN; typedef FN FN2; ...
        chain = None
        for _ in range(self.r.randint(0, 3)):
            name = self.fresh('FN')
            if chain is None:
                named = Named(name, fam.pointer_type, [])
                self.code.append(('typedef %s;' % declare(fam.pointer_type, name, self.spell),) * 2)
            else:
                quals = self.pick(['', 'const'])
                named = Named(name, chain, quals.split())
                self.code.append(('typedef %s%s %s;' % (quals + ' ' if quals else '', chain.name, name),) * 2)
            fam.typedefs.append(named)
            chain = named
        for _ in range(self.r.randint(0, 2)):
            self.function_pointer_global(fam)
        for _ in range(self.r.randint(0, 1 + (len(fam.members) > 1))):
            self.function_pointer_table(fam)
        if self.chance(0.7):
            self.function_pointer_getter(fam)
        return fam

    def member_text(self, fam):
        f = self.pick(fam.members)
        return f.name if self.chance(0.7) else '&' + f.name

    def function_pointer_global(self, fam):
        shown = self.family_type_name(fam)
        obj = Object(self.fresh('gf'), shown, 'global', fixed=strip(shown)[1])
        obj.family = fam
        self.code.append(('%s = %s;' % (declare(shown, obj.name, self.spell), self.member_text(fam)),) * 2)
        self.globals.append(obj)
        self.feature('function-pointer-variable')

    def function_pointer_table(self, fam):
        shown = self.family_type_name(fam)
        n = self.r.randint(2, 4)
        obj = Object(self.fresh('gt'), Array(shown, n), 'global', fixed=strip(shown)[1])
        obj.family = fam
        items = [self.member_text(fam) for _ in range(self.r.randint(1, n) if not obj.fixed else n)]
        if len(items) < n:
            # the rest hold null pointers: fill them, so that every element calls
            items += [self.member_text(fam) for _ in range(n - len(items))]
        self.code.append(('%s = { %s };' % (declare(Array(shown, n), obj.name, self.spell), ', '.join(items)),) * 2)
        self.globals.append(obj)
        fam.tables.append(obj)
        self.feature('function-pointer-table')

    def function_pointer_getter(self, fam):
        """R (*get(int k))(P...) or FN get(int k): one of the family by k."""
        name, k = self.fresh('fget'), self.fresh('p')
        head = declare(self.family_type_name(fam), '%s(int %s)' % (name, k), self.spell)
        if fam.tables and self.chance(0.5):
            table = self.pick(fam.tables)
            n = strip(table.t)[0].n
            body = 'return %s[(unsigned)%s %% %du];' % (table.name, k, n)
        else:
            body = 'if (%s & 1) return %s;\n  return %s;' % (k, self.member_text(fam), self.member_text(fam))
        self.code.append(('%s\n{\n  %s\n}' % (head, body),) * 2)
        fam.getters.append(name)
        self.feature('return-function-pointer')

    # ------------------------------------------------------------ getters

    def make_pointer_getter(self):
        """T *at(int k) { return &home[k % n]; }, a struct's address, or the
        rows of a global array of two or three dimensions."""
        name, k = self.fresh('at'), self.fresh('p')
        rows = [o for o in self.globals if isinstance(strip(o.t)[0], Array)
                and isinstance(strip(strip(o.t)[0].of)[0], Array) and array_of_scalars(o.t)]
        if rows and self.chance(0.35):
            g = self.pick(rows)
            t = strip(g.t)[0]
            head = declare(Pointer(t.of), '%s(void)' % name, self.spell)
            self.code.append(('%s\n{\n  return %s;\n}' % (head, g.name),) * 2)
            home = Lvalue(g.name, t, g, ident=g.name)
            self.getters.append(Getter(name + '()', home, 0, Pointer(t.of), Object(name, INT, 'getter', True)))
            self.feature('return-row-pointer')
            return
        homes = [h for h in self.homes if h.root.scope == 'global']
        if not homes:
            return
        home = self.pick(homes)
        n = home.t.n
        el = home.t.of
        shown = Pointer(el)
        if self.chance(0.4):
            shown = self.pointer_typedef(el, False)
            self.feature('return-pointer-typedef')
        head = declare(shown, '%s(int %s)' % (name, k), self.spell)
        place = self.pick(['&%s[(unsigned)%s %% %du]', '%s + (unsigned)%s %% %du'])
        self.code.append(('%s\n{\n  return %s;\n}' % (head, place % (home.text, k, n)),) * 2)
        getter = Getter(name, home, n - 1, Pointer(el), Object(name, INT, 'getter', True))
        self.getters.append(getter)
        self.feature('return-record-pointer' if isinstance(strip(el)[0], Record) else 'return-pointer')

    def returned_pointers(self):
        """The results of the pointer getters, as bases of designators."""
        out = []
        for g in self.getters:
            text = g.name
            if not text.endswith('()'):
                text = '%s(%s)' % (g.name, self.index_text(1 << 20))
            base = Lvalue(text, g.t, g.anchor, home=g.home, span=g.span, ident=text)
            if g.span == 0:
                base.ident = 'call:' + g.home.ident
            base.kinds = frozenset(['lv-call'])
            out.append(base)
        return out

    # ------------------------------------------------------------ calls

    def callees(self):
        """Callee texts of pure functions returning a scalar, with the
        function (or family) they call and the objects they read: names,
        function pointers (variables, parameters, table elements, a getter's
        result) and conditionals over two of them."""
        out = []
        for f in self.functions:
            if f.pure and isinstance(f.ret, Scalar):
                out.append((self.pick([f.name, f.name, '(*%s)' % f.name, '(&%s)' % f.name]), f, (), 'call'))
        for fam in self.families:
            for obj in self.objects():
                if obj.family is not fam or not self.may_read(obj):
                    continue
                if isinstance(strip(obj.t)[0], Array):
                    i = self.index_text(strip(obj.t)[0].n)
                    text = self.pick(['%s[%s]', '(*%s[%s])', '(*(%s + %s))']) % (obj.name, i)
                    out.append((text, fam, (obj,), 'call-through-table'))
                else:
                    text = self.pick(['%s', '(*%s)']) % obj.name
                    kind = 'call-through-parameter' if obj.scope == 'param' else 'call-through-variable'
                    out.append((text, fam, (obj,), kind))
            for g in fam.getters:
                k = self.index_text(1 << 20)
                out.append((self.pick(['%s(%s)', '(*%s(%s))']) % (g, k), fam, (), 'call-returned-function-pointer'))
        by_family = {}
        for c in out:
            if isinstance(c[1], Family):
                by_family.setdefault(c[1], []).append(c)
        for fam, cs in by_family.items():
            if len(cs) > 1 and self.chance(0.5):
                a, b = self.r.sample(cs, 2)
                cond = self.condition()
                text = '(%s ? %s : %s)' % (cond.run, a[0], b[0])
                out.append((text, fam, a[2] + b[2], 'call-through-conditional'))
        return out

    def call_expr(self, depth):
        if not self.may_call():
            return None
        cs = self.callees()
        if not cs:
            return None
        text, target, reads, kind = self.pick(cs)
        for obj in reads:
            self.note_read(obj)
        self.calls_seen = True
        args = []
        for p in target.params:
            a = self.argument(p, depth - 1)
            if a is None:
                return None
            args.append(a)
        self.feature(kind)
        fn = target if isinstance(target, Fn) else target.members[0]
        lo, hi, places = fn.range
        run = '%s(%s)' % (text, ', '.join(a[0] for a in args))
        gcc = '%s(%s)' % (text, ', '.join(a[1] for a in args))
        return Expr(run, fn.ret, lo, hi, places, gcc)

    def argument(self, p, depth):
        """An argument for a parameter of form p: (runner text, gcc text)."""
        if p.kind == 'scalar':
            e = self.expr(max(depth, 0))
            e = self.store_fit(e, p.s, self.invariant(p.s))
            return e.run, e.gcc
        if p.kind == 'pointer':
            homes = [h for h in self.homes if same(h.t.of, p.el) and h.t.n >= p.need]
            # (a parameter's pointer to const stays with it: no argument
            # converts it to a pointer to a modifiable element)
            homes += [o.home for o in (self.locals or []) if o.home is not None and o.scope == 'param'
                      and not o.const_pointee
                      and isinstance(o.home.t, Array) and same(o.home.t.of, p.el) and o.home.t.n >= p.need]
            homes = [h for h in homes if self.usable(h, False)]
            if not homes:
                return None
            h = self.pick(homes)
            self.use(h, False)
            k = self.r.randint(0, h.t.n - p.need)
            form = self.r.randint(0, 2)
            text = [h.text if k == 0 else '%s + %d' % (h.text, k), '&%s[%d]' % (h.text, k),
                    '(%s + %d)' % (h.text, k)][form]
            return text, text
        if p.kind == 'rows':
            g = p.g
            if not self.may_read(g):
                return None
            self.note_read(g)
            return g.name, g.name
        if p.kind == 'record':
            vals = [v for v in self.lvalues(lambda t: strip(t)[0] is p.rec, False) if self.usable(v, False)]
            if not vals:
                return None
            v = self.pick(vals)
            self.use(v, False)
            return v.text, v.gcc
        # a function pointer of the family: a member, a variable, a getter's result
        fam = p.family
        forms = [self.member_text(fam)]
        forms += [o.name for o in self.objects() if o.family is fam and not isinstance(strip(o.t)[0], Array)
                  and self.may_read(o)]
        forms += ['%s(%s)' % (g, self.index_text(1 << 20)) for g in fam.getters]
        text = self.pick(forms)
        for o in self.objects():
            if o.name == text:
                self.note_read(o)
        self.feature('argument-function-pointer')
        return text, text

    def call_statement(self):
        """A call as a statement: of any function in scope (one that writes
        globals only where this function may), its value folded in."""
        fs = [f for f in self.functions if f.pure or not self.pure_fn]
        if not fs:
            return []
        self.begin_full()
        f = self.pick(fs)
        args = []
        for p in f.params:
            a = self.argument(p, 2)
            if a is None:
                return []
            args.append(a)
        self.calls_seen = True
        run = '%s(%s)' % (f.name, ', '.join(a[0] for a in args))
        gcc = '%s(%s)' % (f.name, ', '.join(a[1] for a in args))
        self.feature('call-statement')
        if isinstance(f.ret, Scalar):
            lo, hi, places = f.range
            return [self.fold_into_acc(Expr(run, f.ret, lo, hi, places, gcc), 31)]
        # a struct: one of its scalar members
        for mname, mt in f.ret.members:
            ms = strip(mt)[0]
            if isinstance(ms, Scalar):
                lo, hi = self.invariant(ms)
                self.feature('member-of-returned-record')
                e = Expr('%s.%s' % (run, mname), ms, lo, hi, self.places_of(ms), '%s.%s' % (gcc, mname))
                return [self.fold_into_acc(e, 31)]
        return [('(void)%s;' % run, '(void)%s;' % gcc)]

    def function_pointer_store(self):
        """gf = f; gt[i] = &f; lf = get(k): a store into a function pointer
        that this function may write."""
        objs = [o for o in self.objects() if o.family is not None and not o.fixed
                and not (self.pure_fn and o.scope == 'global')]
        if not objs:
            return []
        obj = self.pick(objs)
        fam = obj.family
        target = obj.name
        if isinstance(strip(obj.t)[0], Array):
            target = '%s[%s]' % (obj.name, self.index_text(strip(obj.t)[0].n))
        value = self.member_text(fam)
        if fam.getters and self.chance(0.3):
            value = '%s(%s)' % (self.pick(fam.getters), self.index_text(1 << 20))
        self.feature('function-pointer-store')
        return [('%s = %s;' % (target, value),) * 2]


def array_of_scalars(t):
    t = strip(t)[0]
    while isinstance(t, Array):
        t = strip(t.of)[0]
    return isinstance(t, Scalar)
