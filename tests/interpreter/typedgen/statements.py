"""The typed-program generator's statements: checksums of expressions,
assignments, if, loops over counters, switch, walks of arrays by pointers,
calls, stores into function pointers; and main, which prints the checksum
after each group of statements and folds every global's value in at the end.
"""
from cmodel import INT, UINT, Scalar, Pointer, Array, Record, Object, Lvalue, strip


class Statements:
    def fold(self, e):
        """e as an unsigned number to fold into a checksum."""
        if e.t.floating:
            e = self.fit(e, -(1 << 30), 1 << 30)
            return '(unsigned)(int)(%s * 4.0)' % e.run if e.within(-(1 << 27), 1 << 27) else '(unsigned)(int)%s' % e.run, \
                '(unsigned)(int)(%s * 4.0)' % e.gcc if e.within(-(1 << 27), 1 << 27) else '(unsigned)(int)%s' % e.gcc
        return '(unsigned)%s' % e.run, '(unsigned)%s' % e.gcc

    def fold_into_acc(self, e, k):
        """acc = acc * k + e, as a statement."""
        run, gcc = self.fold(e)
        return ('%s = %s * %du + %s;' % (self.acc, self.acc, k, run),
                '%s = %s * %du + %s;' % (self.acc, self.acc, k, gcc))

    def writable_ok(self, obj):
        if self.pure_fn and obj.scope == 'global':
            return False
        return True

    def statement(self, depth, counter):
        """Statements, as (runner, gcc) line pairs joined into one text per
        line: the gcc text differs only where a rule is modelled."""
        used = set(self.used)
        out = self.statement_try(depth, counter)
        if not out:
            self.used = used
        return out

    def statement_try(self, depth, counter):
        roll = self.r.random()
        out = []
        if roll < 0.45 or depth <= 0:
            self.begin_full()
            out.append(self.fold_into_acc(self.expr(self.r.randint(1, 3)), 31))
        elif roll < 0.6:
            self.begin_full()
            e = self.assignment_expr(3, statement=True) or self.incdec_expr(2)
            if e is not None:
                out.append((e.run + ';', e.gcc + ';'))
        elif roll < 0.7:
            self.begin_full()
            self.feature('if')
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
            self.feature(['for', 'while', 'do'][kind])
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
            self.feature('switch')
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
        elif roll < 0.97 or not self.families:
            out.extend(self.call_statement())
        else:
            out.extend(self.function_pointer_store())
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

    # ------------------------------------------------------------ main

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
                if self.trace:
                    # where two builds part, for reducing (the order of calls
                    # within an expression is unspecified: main's statements only)
                    lines.append(('printf("trace %%d %%u\\n", %d, %s);' % (len(lines), acc),) * 2)
            lines.append(('printf("%%d %%u\\n", %d, %s);' % (step, acc),) * 2)
        # every global's scalars
        for obj in self.globals:
            for run, gcc in self.leaves(Lvalue(obj.name, obj.t, obj), obj):
                lines.append(('%s = %s * 3u + %s;' % (acc, acc, run), '%s = %s * 3u + %s;' % (acc, acc, gcc)))
                if self.trace:
                    lines.append(('printf("leaf %%d %%u\\n", %d, %s);' % (len(lines), acc),) * 2)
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
        elif isinstance(t, Pointer) and obj.family is not None:
            self.feature('function-pointer-compare')
            text = '(unsigned)(%s == %s)' % (lv.text, self.member_text(obj.family))
            yield text, text
