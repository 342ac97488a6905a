// Randomly generated expressions over the integer and floating types,
// compiled by the interpreter and by `gcc -m32 -fwrapv`, must print equal
// values; so must the same expressions with every variable replaced by its
// value as a constant, which the interpreter folds at compile time.
//
// The generator keeps to what C defines and the dialect shares: divisors
// are never zero, shift counts lie in 0..31, doubles are converted to
// integers only within range. Three differences of the dialect are kept out
// by construction and named where they are: float arithmetic is done in
// double (the gcc build promotes the float variables to double), `~` of an
// int gives an unsigned (applied to unsigned values only), and the branches
// of ?: are cast to one type first (the dialect balances unsigned and long
// to long). A constant form whose folding overflows is a compile error in
// the dialect (checked folding) and is left out, as the evaluator below
// predicts.
#include "CompilerFixture.h"
#include "GccOracle.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace {

enum class Ty { I, U, D };  // 32-bit signed, 32-bit unsigned, double

struct Variable {
    const char *c_type;
    const char *name;
    Ty ty;
    int64_t i;  // value of an integer variable
    double d;   // value of a floating one
    bool is_float;
    const char *literal_suffix;  // for the constant form
};

struct Value {
    Ty ty = Ty::I;
    int64_t i = 0;  // int32 or uint32 value
    double d = 0;
    bool constant = true;  // folded by the dialect in the constant form
    bool literal = false;  // folded in both forms (literals only)
    bool bad = false;      // undefined in C, or folding refused in both forms: leave it out
    bool overflow = false; // the dialect's folding of the constant form refuses it
};

class Generator {
public:
    explicit Generator(uint32_t seed) : random_(seed) {
        // Variables of every type, values from a wide range.
        add("char", "c0", Ty::I, int8_t(next(256)), false, "");
        add("unsigned char", "uc0", Ty::I, uint8_t(next(256)), false, "");
        add("short", "s0", Ty::I, int16_t(next(65536)), false, "");
        add("unsigned short", "us0", Ty::I, uint16_t(next(65536)), false, "");
        add("int", "i0", Ty::I, int32_t(next32()), false, "");
        add("int", "i1", Ty::I, int32_t(next(2001)) - 1000, false, "");
        add("unsigned", "u0", Ty::U, uint32_t(next32()), false, "u");
        add("unsigned", "u1", Ty::U, next(100), false, "u");
        add("long", "l0", Ty::I, int32_t(next32()), false, "L");
        add("long", "l1", Ty::I, int32_t(next(200001)) - 100000, false, "L");
        add("unsigned long", "ul0", Ty::U, uint32_t(next32()), false, "ul");
        addd("float", "f0", float(int32_t(next(20001)) - 10000) / 64.0f, true);
        addd("double", "d0", double(int32_t(next(2000001)) - 1000000) / 1024.0, false);
        addd("double", "d1", double(next(1000)) / 7.0, false);
    }

    // One expression in both spellings; false when it had to be left out.
    bool expression(std::string *c_text, std::string *script_text, std::string *constant_text, Ty *ty,
                    bool *constant_ok) {
        Value v;
        std::string c, s, k;
        generate(4, &c, &s, &k, &v);
        if (v.bad)
            return false;
        *c_text = c;
        *script_text = s;
        *constant_text = k;
        *ty = v.ty;
        *constant_ok = !v.overflow;
        return true;
    }

    // Declarations of the variables with their values, for both programs.
    std::string declarations() const {
        std::string text;
        char buffer[128];
        for (const Variable &v : variables_) {
            if (v.ty == Ty::D)
                std::snprintf(buffer, sizeof buffer, "%s %s = %.17g;\n", v.c_type, v.name, v.d);
            else if (v.ty == Ty::U)
                std::snprintf(buffer, sizeof buffer, "%s %s = %" PRIu64 "u;\n", v.c_type, v.name, uint64_t(v.i));
            else
                std::snprintf(buffer, sizeof buffer, "%s %s = %" PRId64 ";\n", v.c_type, v.name, v.i);
            text += buffer;
        }
        return text;
    }

private:
    void add(const char *type, const char *name, Ty ty, int64_t value, bool is_float, const char *suffix) {
        variables_.push_back(Variable{type, name, ty, value, 0, is_float, suffix});
    }
    void addd(const char *type, const char *name, double value, bool is_float) {
        variables_.push_back(Variable{type, name, Ty::D, 0, value, is_float, ""});
    }
    uint32_t next32() { return uint32_t(random_()); }
    uint32_t next(uint32_t n) { return uint32_t(random_() % n); }

    static std::string integer_literal(int64_t value, Ty ty, const char *suffix) {
        char buffer[48];
        if (ty == Ty::U) {
            std::snprintf(buffer, sizeof buffer, "%" PRIu64 "%s", uint64_t(uint32_t(value)), suffix[0] ? suffix : "u");
        } else if (value == INT32_MIN) {
            std::snprintf(buffer, sizeof buffer, "(-2147483647%s-1)", suffix);
        } else if (value < 0) {
            std::snprintf(buffer, sizeof buffer, "(%" PRId64 "%s)", value, suffix);
        } else {
            std::snprintf(buffer, sizeof buffer, "%" PRId64 "%s", value, suffix);
        }
        return buffer;
    }

    static std::string double_literal(double d) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.17g", d);
        std::string text = buffer;
        if (text.find_first_of(".e") == std::string::npos)
            text += ".0";
        if (d < 0)
            text = "(" + text + ")";
        return text;
    }

    static int64_t wrap(int64_t value, Ty ty) {
        return ty == Ty::U ? int64_t(uint32_t(value)) : int64_t(int32_t(uint32_t(value)));
    }

    static Ty common(Ty a, Ty b) {
        if (a == Ty::D || b == Ty::D)
            return Ty::D;
        if (a == Ty::U || b == Ty::U)
            return Ty::U;
        return Ty::I;
    }

    static const char *cast_name(Ty ty) {
        return ty == Ty::D ? "double" : ty == Ty::U ? "unsigned" : "int";
    }

    static double as_double(const Value &v) {
        return v.ty == Ty::D ? v.d : double(v.i);
    }

    // Converts a value to a type as C does; marks conversions C leaves
    // undefined.
    static Value convert(Value v, Ty to) {
        if (v.ty == to)
            return v;
        if (to == Ty::D) {
            v.d = as_double(v);
        } else if (v.ty == Ty::D) {
            double t = std::trunc(v.d);
            if (to == Ty::I && !(t > -2147483649.0 && t < 2147483648.0))
                v.bad = true;
            if (to == Ty::U && !(t > -1.0 && t < 4294967296.0))
                v.bad = true;
            v.i = v.bad ? 0 : wrap(int64_t(t), to);
        } else {
            v.i = wrap(v.i, to);
        }
        v.ty = to;
        return v;
    }

    void leaf(std::string *c, std::string *s, std::string *k, Value *v) {
        if (next(5) == 0) {
            // A literal.
            switch (next(3)) {
            case 0: {
                int64_t value = int64_t(next(41)) - 20;
                *c = *s = *k = integer_literal(value, Ty::I, "");
                v->ty = Ty::I;
                v->i = value;
                v->literal = true;
                break;
            }
            case 1: {
                int64_t value = next(300);
                *c = *s = *k = integer_literal(value, Ty::U, "u");
                v->ty = Ty::U;
                v->i = value;
                v->literal = true;
                break;
            }
            default: {
                double value = double(int32_t(next(2001)) - 1000) / 8.0;
                *c = *s = *k = double_literal(value);
                v->ty = Ty::D;
                v->d = value;
                v->literal = true;
                break;
            }
            }
            return;
        }
        const Variable &var = variables_[next(uint32_t(variables_.size()))];
        v->ty = var.ty;
        v->i = var.i;
        v->d = var.d;
        *s = var.name;
        // The dialect computes floats in double: so does the gcc build.
        *c = var.is_float ? std::string("((double)") + var.name + ")" : var.name;
        // Narrow integer values promote to int: their constants are ints.
        *k = var.ty == Ty::D ? double_literal(var.d) : integer_literal(var.i, var.ty, var.literal_suffix);
    }

    void wrap_all(std::string *c, std::string *s, std::string *k, const char *before, const char *after) {
        *c = before + *c + after;
        *s = before + *s + after;
        *k = before + *k + after;
    }

    // An integer subexpression (no doubles), for counts and divisors.
    void integer_operand(int depth, std::string *c, std::string *s, std::string *k, Value *v) {
        generate(depth, c, s, k, v);
        if (v->ty == Ty::D) {
            *v = convert(*v, Ty::I);
            wrap_all(c, s, k, "((int)(", "))");
        }
    }

    void generate(int depth, std::string *c, std::string *s, std::string *k, Value *v) {
        if (depth == 0 || next(4) == 0) {
            leaf(c, s, k, v);
            return;
        }
        std::string c1, s1, k1, c2, s2, k2, c3, s3, k3;
        Value a, b, t;
        switch (next(10)) {
        case 0: {  // unary
            generate(depth - 1, &c1, &s1, &k1, &a);
            int which = next(3);
            if (which == 1) {
                // ~ on unsigned values only (the dialect's ~int is unsigned).
                if (a.ty == Ty::D) {
                    a = convert(a, Ty::I);
                    wrap_all(&c1, &s1, &k1, "((int)(", "))");
                }
                a = convert(a, Ty::U);
                *c = "(~(unsigned)(" + c1 + "))";
                *s = "(~(unsigned)(" + s1 + "))";
                *k = "(~(unsigned)(" + k1 + "))";
                *v = a;
                v->i = wrap(~a.i, Ty::U);
                return;
            }
            const char *op = which == 0 ? "-" : "!";
            *c = std::string("(") + op + c1 + ")";
            *s = std::string("(") + op + s1 + ")";
            *k = std::string("(") + op + k1 + ")";
            *v = a;
            if (which == 0) {
                if (a.ty == Ty::D) v->d = -a.d;
                else v->i = wrap(-a.i, a.ty);
            } else {
                v->ty = Ty::I;
                v->i = a.ty == Ty::D ? a.d == 0.0 : a.i == 0;
            }
            return;
        }
        case 1: {  // cast
            generate(depth - 1, &c1, &s1, &k1, &a);
            static const char *const names[] = {"int", "unsigned", "long", "unsigned long", "double"};
            static const Ty types[] = {Ty::I, Ty::U, Ty::I, Ty::U, Ty::D};
            int which = next(5);
            *v = convert(a, types[which]);
            std::string cast = std::string("((") + names[which] + ")";
            *c = cast + c1 + ")";
            *s = cast + s1 + ")";
            *k = cast + k1 + ")";
            return;
        }
        case 2: {  // conditional, both branches of one type
            generate(depth - 1, &c1, &s1, &k1, &a);
            generate(depth - 1, &c2, &s2, &k2, &b);
            generate(depth - 1, &c3, &s3, &k3, &t);
            Ty ty = common(b.ty, t.ty);
            Value first = convert(b, ty), second = convert(t, ty);
            bool condition = a.ty == Ty::D ? a.d != 0.0 : a.i != 0;
            *v = condition ? first : second;
            v->bad = a.bad || first.bad || second.bad;
            v->overflow = a.overflow || b.overflow || t.overflow;
            v->constant = false;
            v->literal = false;
            std::string cast = std::string("(") + cast_name(ty) + ")";
            *c = "(" + c1 + " ? " + cast + "(" + c2 + ") : " + cast + "(" + c3 + "))";
            *s = "(" + s1 + " ? " + cast + "(" + s2 + ") : " + cast + "(" + s3 + "))";
            *k = "(" + k1 + " ? " + cast + "(" + k2 + ") : " + cast + "(" + k3 + "))";
            return;
        }
        default:
            break;
        }
        static const char *const ops[] = {"+", "-", "*", "/", "%", "<<", ">>", "&", "|", "^",
                                          "<", "<=", "==", "!=", ">", ">=", "&&", "||"};
        int op = next(18);
        generate(depth - 1, &c1, &s1, &k1, &a);
        bool integer_only = op >= 4 && op <= 9;
        if (integer_only && a.ty == Ty::D) {
            a = convert(a, Ty::I);
            wrap_all(&c1, &s1, &k1, "((int)(", "))");
        }
        if (op == 5 || op == 6) {
            // A count in 0..31, of the left operand's type.
            integer_operand(depth - 1, &c2, &s2, &k2, &b);
            const char *cast = a.ty == Ty::U ? "(unsigned)" : "(int)";
            c2 = std::string("(") + cast + "(" + c2 + ") & 31)";
            s2 = std::string("(") + cast + "(" + s2 + ") & 31)";
            k2 = std::string("(") + cast + "(" + k2 + ") & 31)";
            b.ty = a.ty;
            b.i &= 31;
        } else if (op == 3 || op == 4) {
            // A divisor that is never zero (nor -1): 1..16, or d * d + 1.
            if (op == 3 && next(2) == 0 && a.ty == Ty::D) {
                generate(depth - 1, &c2, &s2, &k2, &b);
                b = convert(b, Ty::D);
                bool was_const = b.constant;
                c2 = "((double)(" + c2 + ") * (double)(" + c2 + ") + 1.0)";
                s2 = "((double)(" + s2 + ") * (double)(" + s2 + ") + 1.0)";
                k2 = "((double)(" + k2 + ") * (double)(" + k2 + ") + 1.0)";
                b.d = b.d * b.d + 1.0;
                b.constant = was_const;
            } else {
                integer_operand(depth - 1, &c2, &s2, &k2, &b);
                c2 = "(((" + c2 + ") & 15) + 1)";
                s2 = "(((" + s2 + ") & 15) + 1)";
                k2 = "(((" + k2 + ") & 15) + 1)";
                b.i = (b.i & 15) + 1;
            }
        } else {
            generate(depth - 1, &c2, &s2, &k2, &b);
            if (integer_only && b.ty == Ty::D) {
                b = convert(b, Ty::I);
                wrap_all(&c2, &s2, &k2, "((int)(", "))");
            }
        }
        *c = "(" + c1 + " " + ops[op] + " " + c2 + ")";
        *s = "(" + s1 + " " + ops[op] + " " + s2 + ")";
        *k = "(" + k1 + " " + ops[op] + " " + k2 + ")";
        *v = apply(op, a, b);
    }

    static Value apply(int op, Value a, Value b) {
        Value r;
        r.bad = a.bad || b.bad;
        r.overflow = a.overflow || b.overflow;
        r.constant = a.constant && b.constant;
        r.literal = a.literal && b.literal;
        if (op >= 16) {  // && ||: code, not folded
            bool x = a.ty == Ty::D ? a.d != 0.0 : a.i != 0;
            bool y = b.ty == Ty::D ? b.d != 0.0 : b.i != 0;
            r.ty = Ty::I;
            r.i = op == 16 ? (x && y) : (x || y);
            r.constant = false;
            r.literal = false;
            return r;
        }
        if (op == 5 || op == 6) {  // shifts: the left operand's type
            r.ty = a.ty;
            uint32_t count = uint32_t(b.i) & 31;
            if (op == 5)
                r.i = wrap(int64_t(uint32_t(a.i) << count), a.ty);
            else
                r.i = a.ty == Ty::U ? int64_t(uint32_t(a.i) >> count) : int64_t(int32_t(a.i) >> count);
            return r;
        }
        Ty ty = common(a.ty, b.ty);
        a = convert(a, ty);
        b = convert(b, ty);
        r.bad = r.bad || a.bad || b.bad;
        if (op >= 10) {
            r.ty = Ty::I;
            if (ty == Ty::D) {
                double x = a.d, y = b.d;
                r.i = op == 10 ? x < y : op == 11 ? x <= y : op == 12 ? x == y : op == 13 ? x != y : op == 14 ? x > y : x >= y;
            } else {
                int64_t x = a.i, y = b.i;
                r.i = op == 10 ? x < y : op == 11 ? x <= y : op == 12 ? x == y : op == 13 ? x != y : op == 14 ? x > y : x >= y;
            }
            return r;
        }
        r.ty = ty;
        if (ty == Ty::D) {
            switch (op) {
            case 0: r.d = a.d + b.d; break;
            case 1: r.d = a.d - b.d; break;
            case 2: r.d = a.d * b.d; break;
            default: r.d = a.d / b.d; break;
            }
            if (!std::isfinite(r.d))
                r.bad = true;
            return r;
        }
        int64_t x = a.i, y = b.i;
        __int128 exact = 0;
        switch (op) {
        case 0: exact = __int128(x) + y; break;
        case 1: exact = __int128(x) - y; break;
        case 2: exact = __int128(x) * y; break;
        case 3: exact = y ? x / y : 0; break;
        case 4: exact = y ? x % y : 0; break;
        case 7: exact = x & y; break;
        case 8: exact = x | y; break;
        case 9: exact = x ^ y; break;
        default: break;
        }
        // The dialect folds + - * / % with range checks.
        if (r.constant && op <= 4) {
            bool fits = ty == Ty::U ? (exact >= 0 && exact <= 0xFFFFFFFFll) : (exact >= INT32_MIN && exact <= INT32_MAX);
            if (!fits) {
                r.overflow = true;
                if (r.literal)
                    r.bad = true;  // refused in the variable form as well
            }
        }
        r.i = wrap(int64_t(uint64_t(exact)), ty);
        return r;
    }

    std::mt19937 random_;
    std::vector<Variable> variables_;
};

const char *printer(Ty ty) {
    return ty == Ty::D ? "out_d" : ty == Ty::U ? "out_u" : "out_i";
}

struct Programs {
    std::string c;       // for gcc
    std::string script;  // for the interpreter
    int expressions = 0;
};

Programs make_programs(uint32_t seed, int count) {
    Generator generator(seed);
    Programs programs;
    std::string c_body, script_body;
    while (programs.expressions < count) {
        std::string c, s, k;
        Ty ty = Ty::I;
        bool constant_ok = false;
        if (!generator.expression(&c, &s, &k, &ty, &constant_ok))
            continue;
        c_body += std::string("    ") + printer(ty) + "(" + c + ");\n";
        script_body += std::string("    ") + printer(ty) + "(" + s + ");\n";
        if (constant_ok) {
            // The constant form: the same value, folded where the dialect folds.
            c_body += std::string("    ") + printer(ty) + "(" + k + ");\n";
            script_body += std::string("    ") + printer(ty) + "(" + k + ");\n";
        }
        programs.expressions++;
    }
    std::string declarations = generator.declarations();
    programs.c = declarations + "int main(void) {\n" + c_body + "    return 0;\n}\n";
    programs.script = declarations + "int main(void) {\n" + script_body + "    return 0;\n}\n";
    return programs;
}

class RandomExpressionTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomExpressionTest, InterpreterAndGccPrintTheSameValues) {
    if (!gcc_oracle_available())
        GTEST_SKIP() << "gcc -m32 is not available";
    Programs programs = make_programs(GetParam(), 600);
    std::optional<std::string> expected = gcc_oracle_run(programs.c);
    ASSERT_TRUE(expected.has_value());
    ScriptCompiler compiler;
    ScriptCompiler::output().clear();
    ASSERT_TRUE(compiler.compile(programs.script)) << compiler.messages().substr(0, 500);
    EXPECT_EQ(compiler.messages(), "");
    compiler.compile("main();");
    EXPECT_EQ(compiler.messages(), "");
    const std::string &got = ScriptCompiler::output();
    if (got == *expected)
        return;
    // The first differing line, with the statement that printed it.
    std::istringstream got_lines(got), expected_lines(*expected), statements(programs.script);
    std::string g, e, statement;
    std::vector<std::string> printed;
    while (std::getline(statements, statement))
        if (statement.rfind("    out_", 0) == 0)
            printed.push_back(statement);
    for (size_t line = 0;; line++) {
        bool more_g = bool(std::getline(got_lines, g)), more_e = bool(std::getline(expected_lines, e));
        if (!more_g && !more_e)
            break;
        if (g != e) {
            ADD_FAILURE() << "seed " << GetParam() << ", line " << line + 1 << ": interpreter " << g << ", gcc " << e
                          << "\n" << (line < printed.size() ? printed[line] : std::string("?"));
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomExpressionTest, ::testing::Values(1u, 2u, 3u, 20240601u));

}  // namespace
