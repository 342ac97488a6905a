"""What the typed-program generator writes and which rules of the script dialect
it follows: RULES, a switch for each rule the scripting reference states (and
for the differences a campaign may want to see past), and FEATURES, every form
the generator writes, by the name a program records when it uses one.
"""
from cmodel import SCALARS

RULES = {
    # casts to char and short types, char or short returns, and the value of
    # an assignment to a char or short object keep the wide value; only a
    # store narrows (model writes returns and an assignment's value as avoid
    # does: a returned value the type holds, an assigned one read back). One
    # cast narrows at once, whatever the mode: a signed char, short or int
    # value computed as the program runs, to unsigned char or short; a long
    # or a constant so cast keeps its value
    'narrow_on_store': 'avoid',
    # ~ of a signed operand is unsigned
    'signed_complement': 'avoid',
    # the value of prefix ++/-- on a char or short lvalue is not narrowed
    'prefix_not_narrowed': 'avoid',
    # a shift takes the type of the higher operand (an unsigned count makes
    # the shift unsigned)
    'shift_type': 'avoid',
    # c ? long : unsigned is typed long
    'cond_long_unsigned': 'avoid',
    # constant expressions are folded with range checks: an unsigned +, -
    # or * of constants that wraps is refused (model writes it as avoid does)
    'checked_folding': 'avoid',
    # a const of an arithmetic type at file scope is a named constant: its
    # address is refused ("Must have lvalue") and it folds in constant
    # expressions (so 2 - k wraps into a refusal); avoid takes no address of
    # one and folds nothing on it that wraps (model writes it as avoid does)
    'file_scope_const': 'avoid',
    # (the address of a file-scope array plus a constant, and a comparison
    # of two such, fold too: checked_folding covers them)
}

# Every form the generator writes, by the name a program records when it uses
# it: a fixed set of seeds that uses them all exercises the whole generator.
FEATURES = dict(
    [('type-' + name.replace(' ', '-'), 'a value of type ' + name) for name in SCALARS] + [
        ('typedef', 'a scalar declared through a typedef name'),
        ('typedef-chain', 'a typedef of a typedef'),
        ('typedef-const', 'a typedef carrying const'),
        ('typedef-volatile', 'a typedef carrying volatile'),
        ('record-typedef', 'a struct or union declared through a typedef name'),
        ('union', 'a union, all of whose members are read'),
        ('member-array', 'an array member'),
        ('member-record', 'a struct or union member'),
        ('member-pointer', 'a pointer member, into a global array'),
        ('array-2d', 'an array of two dimensions'),
        ('array-3d', 'an array of three dimensions'),
        ('array-of-records', 'an array of structs or unions'),
        ('pointer-typedef', 'a pointer declared through a typedef name (typedef T *P)'),
        ('pointer-typedef-const', 'a pointer declared through a const typedef of one (typedef const P CP)'),
        ('pointer-to-array', 'a pointer to a whole array of two dimensions (T (*p)[R][C] = &a)'),
        ('row-pointer', 'a pointer to the rows of an array (T (*p)[C] = a)'),
        ('init-braced', 'a braced initialiser'),
        ('init-nested', 'nested braces'),
        ('init-partial', 'a partial initialiser list'),
        ('init-string', 'a string literal initialising a char array'),
        ('init-expression', 'a local scalar initialised by an expression'),
        ('lv-var', 'a variable'),
        ('lv-index', 'an element a[i]'),
        ('lv-member', 'a member s.m'),
        ('lv-arrow', 'a member p->m'),
        ('lv-deref', 'a target *p'),
        ('lv-ptr-index', 'an element p[i] through a pointer'),
        ('lv-ptr-offset', 'a target *(p + i)'),
        ('lv-cond', 'a target *(c ? &a : &b)'),
        ('lv-cond-arrow', 'a member (c ? &a : &b)->m'),
        ('lv-cond-index', 'an element (c ? a : b)[i] of one of two arrays'),
        ('lv-call', 'a target through a pointer a function returned (*f(k), f(k)->m)'),
        ('cond-dot', 'a member of a conditional of two structs, (c ? a : b).m'),
        ('cast', 'a cast'),
        ('cast-typedef', 'a cast to a typedef name'),
        ('cast-low-bits', 'a signed char, short or int value computed as the program runs cast to unsigned char or unsigned short'),
        ('conditional', 'c ? a : b'),
        ('comma', 'a, b'),
        ('logical', '&& and ||'),
        ('float-arithmetic', 'arithmetic in float'),
        ('double-arithmetic', 'arithmetic in double'),
        ('assign-value', 'the value of an assignment used in a larger expression'),
        ('assign-narrow-value', 'a value a char or short object cannot hold assigned to it in a larger expression '
                                '(read back from the object while the narrowing rule is avoided)'),
        ('compound-narrow-value', 'a compound assignment to a char or short object in a larger expression '
                                  '(read back from the object while the narrowing rule is avoided)'),
        ('increment-prefix', 'prefix ++ and --'),
        ('increment-postfix', 'postfix ++ and --'),
        ('pointer-difference', 'a pointer minus its home or a place of it'),
        ('pointer-compare', 'a pointer compared with a place of its home'),
        ('pointer-arithmetic-read', 'an element read through pointer arithmetic'),
        ('array-difference', 'two places of an array subtracted'),
        ('array-compare', 'two places of an array compared'),
        ('pointer-walk', 'a loop walking an array by a pointer'),
        ('rows-2d', 'a difference or comparison across the rows of an array of two dimensions'),
        ('rows-3d', 'a difference or comparison across the rows and planes of an array of three dimensions'),
        ('rows-compare', 'a comparison across rows'),
        ('rows-two-views', 'two designators of one array in one difference'),
        ('rows-via-array', 'rows of an array by its name'),
        ('rows-via-member', 'rows of a member array (s.m)'),
        ('rows-via-arrow', 'rows of a member array through a pointer (p->m)'),
        ('rows-via-deref', 'rows of the target of a pointer to an array ((*p), p[0])'),
        ('rows-via-slice', 'rows of a slice of an array of three dimensions (a[i])'),
        ('rows-via-cond', 'rows of one of two arrays ((c ? a : b)[i])'),
        ('rows-via-row-pointer', 'rows through a pointer to rows (p[i], *(p + i))'),
        ('rows-via-call', 'rows through the pointer a function returned'),
        ('if', 'if and else'), ('for', 'a for loop'), ('while', 'a while loop'), ('do', 'a do loop'),
        ('switch', 'a switch'),
        ('call', 'a call of a function by its name in an expression'),
        ('call-statement', 'a call as a statement, of any function'),
        ('param-const', 'a parameter declared const'),
        ('param-const-typedef', 'a parameter of a const typedef type'),
        ('param-pointer', 'a pointer parameter'),
        ('param-array-syntax', 'a pointer parameter written as an array'),
        ('param-pointer-typedef', 'a pointer parameter of a pointer typedef type'),
        ('param-const-pointer-typedef', 'a pointer parameter of a const typedef of a pointer type'),
        ('param-rows', 'a parameter pointing to rows'),
        ('param-record', 'a struct or union parameter'),
        ('param-const-record-typedef', 'a record parameter of a const typedef type'),
        ('param-function-pointer', 'a function pointer parameter'),
        ('return-record', 'a function returning a struct or union'),
        ('member-of-returned-record', 'a member of a returned struct'),
        ('return-pointer', 'a function returning a pointer into an array of scalars'),
        ('return-record-pointer', 'a function returning a pointer to a struct or union'),
        ('return-pointer-typedef', 'a function returning a pointer typedef type'),
        ('return-row-pointer', 'a function returning a pointer to rows'),
        ('return-function-pointer', 'a function returning a function pointer'),
        ('function-family', 'functions of one signature'),
        ('function-pointer-typedef', 'a function pointer typedef (typedef R (*FN)(P))'),
        ('function-pointer-typedef-const', 'a const typedef of a function pointer type (typedef const FN CFN)'),
        ('function-pointer-variable', 'a global function pointer'),
        ('function-pointer-local', 'a local function pointer'),
        ('function-pointer-table', 'an array of function pointers'),
        ('function-pointer-store', 'a store into a function pointer'),
        ('function-pointer-compare', 'function pointers compared'),
        ('argument-function-pointer', 'a function pointer passed'),
        ('call-through-variable', 'a call through a function pointer variable'),
        ('call-through-parameter', 'a call through a function pointer parameter'),
        ('call-through-table', 'a call through an element of an array of function pointers'),
        ('call-returned-function-pointer', 'a call of a function pointer a function returned'),
        ('call-through-conditional', 'a call of one of two function pointers (c ? f : g)(x)'),
    ] + [('op' + op, 'binary ' + op) for op in ['+', '-', '*', '/', '%', '<<', '>>', '&', '|', '^', '<', '<=',
                                                '>', '>=', '==', '!=']]
      + [('unary' + op, 'unary ' + op) for op in ['-', '~', '!', '+']]
      + [('compound' + op, 'compound assignment ' + op + '=') for op in ['+', '-', '*', '/', '%', '<<', '>>', '&',
                                                                           '|', '^']])
