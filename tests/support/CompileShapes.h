// Texts of n items of one kind each (labels, gotos, cases, struct members,
// enumerators, string literals, statics, initialisers, macros,
// declarations, and the levels and uses of a type n levels deep), whose
// compile grows linearly with n: a walk of a whole list (or type) for every
// item makes such a compile grow with the square of n, and an array grown by
// one entry at a time copies as much. The compile scaling test and
// bench_compiler take them at n and 4n.
//
// A clean text defines `long run(void)`, whose value `expected(n)` gives (and
// gcc's build of the text prints); a refused text gives the message
// `message` once for each of its `refused(n)` faults. `earlier(n)`, when
// given, is a text compiled before the shape's own.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct CompileShape {
    const char* name;
    int n;  // items of the smaller size, for a release build
    std::function<std::string(int)> text;
    std::function<long(int)> expected;
    std::function<std::string(int)> earlier = nullptr;
    const char* message = nullptr;
    std::function<int(int)> refused = nullptr;
};

std::vector<CompileShape> CompileShapes();

// A text compiled under a source name of its own (empty: the driver's
// default).
struct NamedText {
    std::string file;
    std::string text;
};

// Shapes of many texts, each text small: after `earlier(n)`, the texts of
// `texts(n)` are compiled one by one (`failures(n)` of them fail), in work
// that grows linearly with n, where a walk of the whole table, of every
// source name or of every same-named symbol for each text or look-up makes
// it grow with the square of n. `last(n)` then defines `long run(void)`,
// whose value `expected(n)` gives.
struct TextsShape {
    const char* name;
    int n;
    std::function<std::string(int)> earlier;
    std::function<std::vector<NamedText>(int)> texts;
    std::function<int(int)> failures;
    std::function<std::string(int)> last;
    std::function<long(int)> expected;
};

std::vector<TextsShape> TextsShapes();

// n plain statements in run(), whose compile is the linear baseline.
std::string PlainStatementsText(int n);

// A text of n prototypes and n typedefs, and one that declares them again,
// defines the functions and fails at its end: its roll-back gives the first
// text's declarations back.
std::string DeclarationsText(int n);
std::string FailedRedefinitionsText(int n);
// The functions DeclarationsText declares, defined, with run() calling some
// of them; run()'s value, and the name of the last typedef.
std::string DefinitionsAndCallsText(int n);
long DefinitionsAndCallsResult(int n);
std::string LastTypedefName(int n);
