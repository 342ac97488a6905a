// The compile shapes (CompileShapes.h).
#include "support/CompileShapes.h"

namespace {

// Builds the item names of the texts, e.g. ("L", 12) gives "L12". A text and its expected value
// agree because both number their items from 0 in this way.
std::string numbered(const char* prefix, int i)
{
    return prefix + std::to_string(i);
}

// The value of run() for the texts whose item i adds i % modulus to s. With n = 8 and modulus 7 it
// is 0 + 1 + ... + 6 + 0 = 21. The modulus passed in CompileShapes() has to match the one written
// into the text.
long sum_of_remainders(int n, int modulus)
{
    long sum = 0;
    for (int i = 0; i < n; i++)
        sum += i % modulus;
    return sum;
}

// No goto names these labels: control falls through them one after another, so each statement runs
// once and the labels add nothing but symbols to the compile.
std::string labels_text(int n)
{
    std::string text = "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        text += numbered("L", i) + ": s += " + std::to_string(i % 7) + ";\n";
    return text + "return s; }\n";
}

// Each goto jumps forward over a "s += 1000" to the label right behind it. A jump that is lost or
// lands wrong therefore shifts the sum by 1000, far from the small remainders, while a right build
// gives the same value as labels_text.
std::string gotos_text(int n)
{
    std::string text = "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        text += "goto " + numbered("L", i) + "; s += 1000; " + numbered("L", i) + ": s += " +
                std::to_string(i % 7) + ";\n";
    return text + "return s; }\n";
}

// The names run from L0 to L(n/2 - 1) and then start again, so with an even n each name comes
// twice and n/2 labels are refused. With n = 6 they are L0 L1 L2 L0 L1 L2, three faults. An odd n
// would give one more fault than n/2, and n below 2 divides by zero.
std::string duplicate_labels_text(int n)
{
    std::string text = "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        text += numbered("L", i % (n / 2)) + ": s++;\n";
    return text + "return s; }\n";
}

// Only a few of the cases run: the text's compile is what grows.
std::string cases_text(int n)
{
    // The case values are the multiples of 3 from 0 to 3 * (n - 1), so a value between two of
    // them, or past the last, goes to the default and gives -1.
    std::string text = "long pick(long k) { switch (k) {\n";
    for (int i = 0; i < n; i++)
        text += "case " + std::to_string(3 * i) + ": return " + std::to_string(i % 11) + ";\n";
    text += "default: return -1; } }\n";
    // The 300 probes step by n / 50 and so reach about twice as far as the last case at any size.
    // With n = 6000 the step is 120: k = 1 picks case 120, item 40, which returns 40 % 11 = 7, and
    // from k = 150 on (18000, past the last case 17997) the default answers.
    return text + "long run(void) { long s = 0, k; for (k = 0; k < 300; k++) s += pick(k * " + std::to_string(n / 50) +
           "); return s; }\n";
}

// Repeats the switch by arithmetic: a probe hits when it is a multiple of 3 whose third is below
// n. The step n / 50 and the modulus 11 must stay the same as in cases_text.
long cases_expected(int n)
{
    long sum = 0;
    for (long k = 0; k < 300; k++) {
        long value = k * (n / 50);
        sum += value % 3 == 0 && value / 3 < n ? (value / 3) % 11 : -1;
    }
    return sum;
}

// Gives the struct's definition alone, with no variable, so that the callers can declare what they
// need after it. The members are named m0 to m(n - 1).
std::string struct_text(int n, const char* member_type)
{
    std::string text = "struct S {\n";
    for (int i = 0; i < n; i++)
        text += std::string(member_type) + " " + numbered("m", i) + ";\n";
    return text + "};\n";
}

// Writes each member by name and then reads each one back in a second pass, so there are 2n member
// look-ups. A member whose offset overlaps another's would spoil the sum, since the reads start
// after the last write.
std::string members_text(int n)
{
    std::string text = struct_text(n, "long") + "struct S v;\nlong run(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        text += "v." + numbered("m", i) + " = " + std::to_string(i % 13) + ";\n";
    for (int i = 0; i < n; i++)
        text += "s += v." + numbered("m", i) + ";\n";
    return text + "return s; }\n";
}

// The initialiser is one flat list in member order with a comma after its last value, which C
// allows.
std::string member_initialiser_text(int n)
{
    std::string text = struct_text(n, "long") + "struct S v = {\n";
    for (int i = 0; i < n; i++)
        text += std::to_string(i % 13) + ",\n";
    // Checks the second member, the last member and the size at once; n must be 2 or more for m1
    // to exist. The expected value takes long as 4 bytes: with n = 6000 it is 1 + (5999 % 13) *
    // 100 + 24000 = 24601.
    return text + "};\nlong run(void) { return v.m1 + v." + numbered("m", n - 1) + " * 100 + sizeof v; }\n";
}

// Struct assignments look at the members' qualifiers; one copy runs.
std::string struct_copies_text(int n)
{
    std::string text = struct_text(n, "long") + "struct S a, b;\nvoid copies(void) {\n";
    for (int i = 0; i < n; i++)
        text += "a = b;\n";
    // copies() is compiled but never called. The one assignment that runs must carry the last
    // member across, so a copy that stops short returns the 0 of the global a instead of 7.
    return text + "}\nlong run(void) { b." + numbered("m", n - 1) + " = 7; a = b; return a." + numbered("m", n - 1) +
           "; }\n";
}

// One function declared again on every line, then defined and called (C
// allows any number of compatible declarations).
std::string repeated_prototype_text(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "long once(long a);\n";
    return text + "long once(long a) { return a + 4; }\nlong run(void) { return once(3); }\n";
}

// Numbers the members as duplicate_labels_text does its labels, so the same rule holds: n must be
// even for the n/2 faults that CompileShapes() states.
std::string duplicate_members_text(int n)
{
    std::string text = "struct S {\n";
    for (int i = 0; i < n; i++)
        text += "long " + numbered("m", i % (n / 2)) + ";\n";
    return text + "};\n";
}

// The enumerators are local to run()'s block. None has a value written, so they count up from 0
// and ELAST equals n; a third of them are then looked up again.
std::string block_enumerators_text(int n)
{
    std::string text = "long run(void) { long s = 0;\nenum {\n";
    for (int i = 0; i < n; i++)
        text += numbered("E", i) + ",\n";
    text += "ELAST };\n";
    for (int i = 0; i < n; i += 3)
        text += "s += " + numbered("E", i) + " % 7;\n";
    return text + "return s + ELAST; }\n";
}

// Starts from n for the ELAST that run() adds on return. With n = 7 it is 7 + 0 + 3 + 6 % 7 = 16.
long block_enumerators_expected(int n)
{
    long sum = n;
    for (int i = 0; i < n; i += 3)
        sum += i % 7;
    return sum;
}

// Each line holds one literal unlike the others and one that is the same on each line. Index 3 of
// "lit12" is '1', the first digit of the number, and index 1 of "same" is 'a'.
std::string literals_text(int n)
{
    std::string text = "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        text += "s += \"" + numbered("lit", i) + "\"[3] + \"same\"[1];\n";
    return text + "return s; }\n";
}

// Takes the character from the same string that the text spells out: item 12 adds '1' + 'a' = 49 +
// 97 = 146.
long literals_expected(int n)
{
    long sum = 0;
    for (int i = 0; i < n; i++)
        sum += numbered("lit", i)[3] + 'a';
    return sum;
}

// Each static sits in a block of its own but lives as long as the program, so its initial value
// has to be stored in the data. run() reads the values without changing them.
std::string statics_text(int n)
{
    std::string text = "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        text += "{ static long " + numbered("t", i) + " = " + std::to_string(i % 9) + "; s += " + numbered("t", i) + "; }\n";
    return text + "return s; }\n";
}

// Here the string fills a local array whose size comes from its initialiser, e.g. "abc12" makes 6
// chars with the end zero. Index 3 is the first digit, just behind the "abc".
std::string char_arrays_text(int n)
{
    std::string text = "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        text += "{ char " + numbered("c", i) + "[] = \"" + numbered("abc", i) + "\"; s += " + numbered("c", i) + "[3]; }\n";
    return text + "return s; }\n";
}

long char_arrays_expected(int n)
{
    long sum = 0;
    for (int i = 0; i < n; i++)
        sum += numbered("abc", i)[3];
    return sum;
}

// The definitions all come before the first use, so the macro table is full when the look-ups
// start. The parentheses keep each body one operand, and M12 adds 12 % 5 = 2.
std::string macros_text(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "#define " + numbered("M", i) + " (" + std::to_string(i) + " % 5)\n";
    text += "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        text += "s += " + numbered("M", i) + ";\n";
    return text + "return s; }\n";
}

// Each body's block holds a few symbols, which its end frees.
std::string definitions_text(int n)
{
    // fi(x) returns x + i % 5 by way of three locals. The signature must stay that of
    // prototypes_text, because several shapes compile the two together or one after the other.
    std::string text;
    for (int i = 0; i < n; i++)
        text += "long " + numbered("f", i) + "(long x) { long a, b, c; a = x; b = a; c = b; return c + " +
                std::to_string(i % 5) + "; }\n";
    return text;
}

std::string prototypes_text(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "long " + numbered("f", i) + "(long x);\n";
    return text;
}

// Calls one function in seven and hands the running sum through each as its argument, so a call
// that loses its argument or its result loses the sum so far.
std::string calls_text(int n)
{
    std::string text = "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i += 7)
        text += "s = " + numbered("f", i) + "(s);\n";
    return text + "return s; }\n";
}

// With n = 21 the calls are f0, f7 and f14, which add 0 + 2 + 4 = 6. The step of 7 must match
// calls_text.
long calls_expected(int n)
{
    long sum = 0;
    for (int i = 0; i < n; i += 7)
        sum += i % 5;
    return sum;
}

std::string typedefs_text(int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += "typedef long " + numbered("T", i) + ";\n";
    return text;
}

// Types n levels deep: an array of n dimensions, and chains of n typedefs,
// each of a type made of the one before (W0 is long). A walk or a copy of
// the rest of the type at every level, or of the whole type at every use,
// makes these grow with the square of n.
std::string repeated(const char* piece, int n)
{
    std::string text;
    for (int i = 0; i < n; i++)
        text += piece;
    return text;
}

// Each dimension has one element, so the whole array is a single char however many dimensions it
// has, and the full row of [0] indexes reaches it.
std::string array_dimensions_text(int n)
{
    std::string element = "grid" + repeated("[0]", n);
    return "char grid" + repeated("[1]", n) + ";\nlong run(void) { " + element + " = 7; return " + element + "; }\n";
}

// Level i names level i - 1, so the text stays short while the type deepens. With n = 2, "pointer"
// gives W0, "typedef W0 *W1;" and "typedef W1 *W2;". "function" nests in the return type and
// "parameter" in the parameter list; a form other than the four compared here makes structs with
// one member m.
std::string typedef_chain(int n, const char* form)
{
    std::string text = "typedef long W0;\n";
    for (int i = 1; i <= n; i++) {
        std::string before = numbered("W", i - 1), name = numbered("W", i);
        std::string kind = form;
        if (kind == "pointer")
            text += "typedef " + before + " *" + name + ";\n";
        else if (kind == "array")
            text += "typedef " + before + " " + name + "[1];\n";
        else if (kind == "function")
            text += "typedef " + before + " (*" + name + ")(void);\n";
        else if (kind == "parameter")
            text += "typedef long (*" + name + ")(" + before + ");\n";
        else
            text += "typedef struct { " + before + " m; } " + name + ";\n";
    }
    return text;
}

// The name of the last type typedef_chain(n, ...) makes. The chain has n + 1 typedefs, counting
// W0, so Wn exists.
std::string deepest(int n)
{
    return numbered("W", n);
}

std::string pointer_typedefs_text(int n)
{
    return typedef_chain(n, "pointer") + deepest(n) + " p = 0;\nlong run(void) { return p == 0 ? 3 : 0; }\n";
}

// An array of one element at each level leaves a single long, so the result is 5 + sizeof a = 5 +
// 4 = 9, whatever n is.
std::string array_typedefs_text(int n)
{
    std::string element = "a" + repeated("[0]", n);
    return typedef_chain(n, "array") + deepest(n) + " a;\nlong run(void) { " + element + " = 5; return " + element +
           " + sizeof a; }\n";
}

std::string function_typedefs_text(int n)
{
    return typedef_chain(n, "function") + deepest(n) + " f = 0;\nlong run(void) { return f == 0 ? 3 : 0; }\n";
}

std::string parameter_typedefs_text(int n)
{
    return typedef_chain(n, "parameter") + deepest(n) + " f = 0;\nlong run(void) { return f == 0 ? 3 : 0; }\n";
}

// Each level has one member m, so n times ".m" leads from s down to the long at the bottom.
std::string struct_typedefs_text(int n)
{
    std::string member = "s" + repeated(".m", n);
    return typedef_chain(n, "struct") + deepest(n) + " s;\nlong run(void) { " + member + " = 6; return " + member +
           "; }\n";
}

// n uses of the deepest of n pointer typedefs: assignments, comparisons and
// casts.
std::string deep_pointer_uses_text(int n)
{
    std::string type = deepest(n);
    std::string text = typedef_chain(n, "pointer") + type + " p = 0, q = 0;\nlong run(void) { long s = 0;\n";
    // Takes the three kinds of use in turn. Both pointers stay null, so each comparison, with or
    // without the cast, adds 1 and the assignments add nothing.
    for (int i = 0; i < n; i++)
        text += i % 3 == 0 ? "p = q;\n" : i % 3 == 1 ? "s += p == q;\n" : "s += (" + type + ")q == p;\n";
    return text + "return s; }\n";
}

// n less the assignments, which are the items with i % 3 == 0, a third of n rounded up. With n = 4
// these are items 0 and 3, so the value is 4 - 2 = 2.
long deep_pointer_uses_expected(int n)
{
    return n - (n + 2) / 3;
}

// A struct of n members of the deepest of n pointer typedefs, and one of
// n members of a pointer n levels deep to itself.
std::string deep_members_text(int n)
{
    std::string text = typedef_chain(n, "pointer") + "struct D {\n";
    for (int i = 0; i < n; i++)
        text += deepest(n) + " " + numbered("m", i) + ";\n";
    // d is a global and starts as zeros, so its last pointer member compares equal to 0 and run()
    // returns the 4 just stored in v. v lies behind the n pointers, so its offset depends on the
    // size of each of them.
    return text + "long v; } d;\nlong run(void) { d.v = 4; return d." + numbered("m", n - 1) + " == 0 ? d.v : 0; }\n";
}

std::string self_members_text(int n)
{
    // The struct is declared before its body so that the typedef can point to it, and the body can
    // then use P for its own members. With n = 2 the typedef is "typedef struct S **P;".
    std::string text = "struct S;\ntypedef struct S " + repeated("*", n) + "P;\nstruct S {\n";
    for (int i = 0; i < n; i++)
        text += "P " + numbered("m", i) + ";\n";
    return text + "long v; } s;\nlong run(void) { s.v = 4; return s." + numbered("m", n - 1) + " == 0 ? s.v : 0; }\n";
}

// Two pointers n levels deep, written out apart, compared and assigned n
// times.
std::string deep_comparisons_text(int n)
{
    std::string stars = repeated("*", n);
    std::string text = "long " + stars + "p = 0;\nlong " + stars + "q = 0;\nlong run(void) { long s = 0;\n";
    // Even items compare and odd ones assign. Both pointers are null throughout, so the sum is the
    // number of even items, (n + 1) / 2: with n = 3, items 0 and 2 give 2.
    for (int i = 0; i < n; i++)
        text += i % 2 ? "p = q;\n" : "s += p == q;\n";
    return text + "return s; }\n";
}

// Pointers to two structs of n members alike, and to two functions of n
// parameters alike, compared n times.
std::string wide_comparisons_text(int n)
{
    std::string members, parameters;
    // Builds each list once and uses it twice, so the two structs have the same members and the
    // two prototypes the same parameters. The first parameter takes no comma before it.
    for (int i = 0; i < n; i++) {
        members += "long " + numbered("x", i) + "; ";
        parameters += i ? ", long" : "long";
    }
    std::string text = "struct A { " + members + "} *p = 0;\nstruct B { " + members + "} *q = 0;\n" +
                       "long (*f)(" + parameters + ") = 0;\nlong (*g)(" + parameters + ") = 0;\n" +
                       "long run(void) { long s = 0;\n";
    // p, q, f and g are all null, so either kind of comparison adds 1 and run() gives n.
    for (int i = 0; i < n; i++)
        text += i % 2 ? "s += f == g;\n" : "s += p == q;\n";
    return text + "return s; }\n";
}

// A function of n parameters of the deepest of n pointer typedefs.
std::string deep_parameters_text(int n)
{
    std::string type = deepest(n);
    std::string text = typedef_chain(n, "pointer") + "long f(";
    for (int i = 0; i < n; i++)
        text += (i ? ", " : "") + type + " " + numbered("a", i);
    // The last parameter is a null pointer and compares equal to 0, so f returns 1 and run() gives
    // 1 + 2 = 3. The call has to pass as many arguments as f has parameters, hence the second loop
    // over n.
    text += ") { return " + numbered("a", n - 1) + " == 0; }\nlong run(void) { return f(";
    for (int i = 0; i < n; i++)
        text += std::string(i ? ", " : "") + "(" + type + ")0";
    return text + ") + 2; }\n";
}

// The large text of a game: n enumerators E0 to E(n-1) (names without a
// cell of their own) and 1,000 globals g0 to g999; and run() summing some
// of them.
constexpr int kGlobals = 1000;

// Ei has the value i % 7 and gi the value i % 5. sum_of_large_text_expected works these out again,
// so the moduli must change in both places.
std::string large_text(int n)
{
    std::string text = "enum {\n";
    for (int i = 0; i < n; i++)
        text += numbered("E", i) + " = " + std::to_string(i % 7) + ",\n";
    text += "ELAST };\n";
    for (int i = 0; i < kGlobals; i++)
        text += "long " + numbered("g", i) + " = " + std::to_string(i % 5) + ";\n";
    return text;
}

// Each line reads an enumerator counted from the front, one counted from the back and a global, so
// the look-ups fall at both ends of the table. The global's number wraps at kGlobals, since n may
// be larger.
std::string sum_of_large_text(int n)
{
    std::string text = "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i += 7)
        text += "s += " + numbered("E", i) + " + " + numbered("E", n - 1 - i) + " + " +
                numbered("g", i % kGlobals) + ";\n";
    return text + "return s; }\n";
}

// With n = 40000 and i = 1001 the line adds E1001 = 0, E38998 = 1 and g1 = 1, so 2. A global or an
// enumerator left changed by one of the failed scripts would show as a different sum.
long sum_of_large_text_expected(int n)
{
    long sum = 0;
    for (int i = 0; i < n; i += 7)
        sum += i % 7 + (n - 1 - i) % 7 + (i % kGlobals) % 5;
    return sum;
}

// Scripts that each make a function and its locals, declare a global of the
// large text again, use it and an enumerator, and then fail.
std::vector<NamedText> failing_scripts(int n)
{
    std::vector<NamedText> texts;
    // The fault stands in the last declaration, so the function before it has been read by the
    // time the script fails. The count n / 16 is also written in TextsShapes() as the number of
    // failures. Multiplying by 7919 scatters the enumerators: with n = 40000, script 6 uses E7514.
    // The product must fit an int, which holds for i up to 271181.
    for (int i = 0; i < n / 16; i++) {
        std::string global = numbered("g", i % kGlobals);
        texts.push_back({"", "extern long " + global + ";\nlong " + numbered("h", i) + "(long x) { long y = x + " +
                                 global + " + " + numbered("E", (i * 7919) % n) + "; return y * 2; }\nlong " +
                                 numbered("broken", i) + " = ;\n"});
    }
    return texts;
}

// n units, each with a static x of its own, and a script of the main
// source that names the global x on each of n lines: the statics of the
// other sources are hidden from it.
std::vector<NamedText> static_units(int n)
{
    std::vector<NamedText> texts;
    // Each unit has a source name of its own, so the n statics named x do not clash, and geti()
    // returns its own unit's x, i % 5.
    for (int i = 0; i < n; i++)
        texts.push_back({numbered("unit", i), "static long x = " + std::to_string(i % 5) + ";\nlong " +
                                                  numbered("get", i) + "(void) { return x; }\n"});
    // Three look-ups of x on each line add x once. The global x is 1000 while the statics are 0 to
    // 4, so a look-up that finds a static by mistake changes the sum plainly.
    std::string uses = "long uses(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        uses += "s += x + x - x;\n";
    // This text comes last, when the n statics are already there, and its empty name puts it under
    // the driver's default source.
    texts.push_back({"", uses + "return s; }\n"});
    return texts;
}

std::string calls_of_units_text(int n)
{
    std::string text = "long run(void) { long s = uses();\n";
    for (int i = 0; i < n; i += 3)
        text += "s += " + numbered("get", i) + "();\n";
    return text + "return s; }\n";
}

// uses() gives 1000 for each of its n lines, and every third getter adds its static. With n = 4
// that is 4000 + 0 + 3 = 4003. The 1000 is the value of x in the earlier text that TextsShapes()
// sets.
long calls_of_units_expected(int n)
{
    long sum = 1000L * n;
    for (int i = 0; i < n; i += 3)
        sum += i % 5;
    return sum;
}

} // namespace

std::vector<TextsShape> TextsShapes()
{
    // The entries follow the field order of TextsShape: the earlier text, the small texts, the
    // number that fail, the last text and its value. The second shape has no failing text, hence
    // the 0.
    return {
        {"failed scripts after a large text", 40000, large_text, failing_scripts, [](int n) { return n / 16; },
         sum_of_large_text, sum_of_large_text_expected},
        {"statics of other sources", 4000, [](int) { return std::string("long x = 1000;\n"); }, static_units,
         [](int) { return 0; }, calls_of_units_text, calls_of_units_expected},
    };
}

std::vector<CompileShape> CompileShapes()
{
    // Fills the place of the expected value for the shapes whose text is refused, which have no
    // run() to call.
    auto none = [](int) { return 0L; };
    // The entries follow the field order of CompileShape, so a refused shape writes nullptr for
    // the earlier text to reach the message behind it. The shapes with prototypes and definitions
    // share one set of pieces and differ in which piece goes into the earlier text; calls_expected
    // serves all three, as the functions called are the same.
    return {
        {"labels", 8000, labels_text, [](int n) { return sum_of_remainders(n, 7); }},
        {"gotos", 8000, gotos_text, [](int n) { return sum_of_remainders(n, 7); }},
        {"duplicate labels", 8000, duplicate_labels_text, none, nullptr, "Duplicate label", [](int n) { return n / 2; }},
        {"cases", 6000, cases_text, cases_expected},
        {"members", 4000, members_text, [](int n) { return sum_of_remainders(n, 13); }},
        {"member initialiser", 6000, member_initialiser_text,
         [](int n) { return 1 + ((n - 1) % 13) * 100 + 4L * n; }},
        {"struct copies", 8000, struct_copies_text, [](int) { return 7L; }},
        {"duplicate members", 6000, duplicate_members_text, none, nullptr, "Duplication of identifier",
         [](int n) { return n / 2; }},
        {"block enumerators", 20000, block_enumerators_text, block_enumerators_expected},
        {"string literals", 3000, literals_text, literals_expected},
        {"statics", 3000, statics_text, [](int n) { return sum_of_remainders(n, 9); }},
        {"char arrays", 3000, char_arrays_text, char_arrays_expected},
        {"macros", 20000, macros_text, [](int n) { return sum_of_remainders(n, 5); }},
        {"definitions after prototypes", 8000,
         [](int n) { return prototypes_text(n) + definitions_text(n) + calls_text(n); }, calls_expected},
        {"prototypes of an earlier text", 8000, [](int n) { return prototypes_text(n) + calls_text(n); },
         calls_expected, definitions_text},
        {"definitions of prototypes of an earlier text", 8000,
         [](int n) { return definitions_text(n) + calls_text(n); }, calls_expected, prototypes_text},
        {"one prototype repeated", 8000, repeated_prototype_text, [](int) { return 7L; }},
        {"typedefs of an earlier text", 20000,
         [](int n) { return typedefs_text(n) + "long run(void) { " + numbered("T", n - 1) + " x = 3; return x; }\n"; },
         [](int) { return 3L; }, typedefs_text},
        {"indexes of an array of n dimensions", 4000, array_dimensions_text, [](int) { return 7L; }},
        {"typedefs of pointers", 3000, pointer_typedefs_text, [](int) { return 3L; }},
        {"typedefs of arrays", 3000, array_typedefs_text, [](int) { return 9L; }},
        {"typedefs of pointers to functions", 3000, function_typedefs_text, [](int) { return 3L; }},
        {"typedefs of parameter lists", 3000, parameter_typedefs_text, [](int) { return 3L; }},
        {"typedefs of structs", 3000, struct_typedefs_text, [](int) { return 6L; }},
        {"uses of a deep pointer type", 3000, deep_pointer_uses_text, deep_pointer_uses_expected},
        {"members of a deep pointer type", 3000, deep_members_text, [](int) { return 4L; }},
        {"members pointing deep to their struct", 3000, self_members_text, [](int) { return 4L; }},
        {"parameters of a deep pointer type", 1000, deep_parameters_text, [](int) { return 3L; }},
        {"comparisons of two deep pointers", 3000, deep_comparisons_text, [](int n) { return long(n + 1) / 2; }},
        {"comparisons of two wide structs and prototypes", 1000, wide_comparisons_text, [](int n) { return long(n); }},
    };
}

// The same statements as labels_text without the labels, so the difference between the two
// compiles is the cost of the labels.
std::string PlainStatementsText(int n)
{
    std::string text = "long run(void) { long s = 0;\n";
    for (int i = 0; i < n; i++)
        text += "s += " + std::to_string(i % 7) + ";\n";
    return text + "return s; }\n";
}

std::string DeclarationsText(int n)
{
    return prototypes_text(n) + typedefs_text(n);
}

// The typedefs and prototypes repeat those of DeclarationsText word for word and are compatible
// with them. The fault is the last line, so by then the functions have their bodies and the
// roll-back has n definitions to undo as well as run().
std::string FailedRedefinitionsText(int n)
{
    return typedefs_text(n) + prototypes_text(n) + definitions_text(n) + calls_text(n) + "long broken = ;\n";
}

// Holds no prototypes of its own. After a failed FailedRedefinitionsText it defines the same names
// again, which works if the roll-back has removed the bodies and run() of that text.
std::string DefinitionsAndCallsText(int n)
{
    return definitions_text(n) + calls_text(n);
}

long DefinitionsAndCallsResult(int n)
{
    return calls_expected(n);
}

// The typedefs are numbered from 0, so the last of n is T(n - 1); n must be 1 or more for the name
// to exist.
std::string LastTypedefName(int n)
{
    return numbered("T", n - 1);
}
