// Texts whose macros run away (each must be refused, cheaply) and heavy
// texts whose macros do not (each must expand whole), shared by the
// preprocessor's tests and its benchmark.
#pragma once
#include <string>
#include <vector>

namespace runaway {

inline std::string number(int i) { return std::to_string(i); }

// `piece`, `times` times over.
inline std::string repeat(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * size_t(times));
  for (int i = 0; i < times; i++) text += piece;
  return text;
}

// `count` names of two characters and a blank each, none a macro.
inline std::string plain_words(const char* stem, int count) {
  std::string words;
  for (int i = 0; i < count; ++i) words += std::string(stem) + number(i % 10) + " ";
  return words;
}

// A tree of object-like macros 40 levels deep, each level naming the next
// twice (`joint` between): the bottom macro is met 2^40 times.
inline std::string doubling_tree(const std::string& bottom, const char* joint = " ") {
  std::string text = "#define M40 " + bottom + "\n";
  for (int i = 39; i >= 0; --i)
    text += "#define M" + number(i) + " M" + number(i + 1) + joint + "M" + number(i + 1) + "\n";
  return text;
}

// A 1 KB call that expands to nothing, rescanned 2^40 times.
inline std::string rescanned_kilobyte() {
  return "#define EAT(x)\n" + doubling_tree("EAT(" + plain_words("k", 341) + ")") + "M0\n";
}

// The same 1 KB of names whose expansion a call takes as its argument and
// drops: every copy is rescanned, none is written out.
inline std::string rescanned_names() {
  return "#define DROP(x)\n#define TAKE(x) DROP(x)\n" + doubling_tree(plain_words("n", 341)) + "TAKE(M0)\n";
}

// Each level stringizes the string the level inside it made: the backslashes
// double at every level, 40 levels deep.
inline std::string exponential_stringizing() {
  std::string text = "#define Q(x) #x\n#define S(x) Q(x)\n";
  for (int i = 0; i < 40; ++i) text += "S(";
  text += "\"\\\\\"";
  for (int i = 0; i < 40; ++i) text += ")";
  return text + "\n";
}

// A chain of 250 macros, each handing its argument to the next: every level
// takes, expands and rescans what the 256 x 256 copies made, 1 MB.
inline std::string quadratic_arguments() {
  std::string text =
      "#define R4(x) x x x x\n#define R16(x) R4(R4(x))\n#define R256(x) R16(R16(x))\n#define W0(x) x\n";
  for (int i = 1; i < 250; ++i) text += "#define W" + number(i) + "(x) W" + number(i - 1) + "(x)\n";
  return text + "W249(R256(R256(qa +))) 0\n";
}

// 250 nested calls around a 256 KB argument written out in the text.
inline std::string nested_calls_around_a_long_argument() {
  std::string text = "#define F(x) x\n";
  for (int i = 0; i < 250; ++i) text += "F(";
  text += plain_words("w", 85 << 10);
  for (int i = 0; i < 250; ++i) text += ")";
  return text + "\n";
}

// A function-like macro that doubles its argument on the way to the next
// level, 40 levels deep.
inline std::string doubling_function_like() {
  std::string text = "#define D40(x) x\n";
  for (int i = 0; i < 40; ++i) text += "#define D" + number(i) + "(x) D" + number(i + 1) + "(x x)\n";
  return text + "D0(dbl)\n";
}

// As above with the argument pasted to itself: one name that doubles.
inline std::string doubling_paste() {
  std::string text = "#define P40(x) x\n";
  for (int i = 0; i < 40; ++i) text += "#define P" + number(i) + "(x) P" + number(i + 1) + "(x##x)\n";
  return text + "P0(pst)\n";
}

// A tree of object-like macros whose every copy is written out.
inline std::string doubling_output() { return doubling_tree("out") + "M0\n"; }

// The same as one run of names and dots, "x.x.x...", which every piece
// written out lengthens.
inline std::string dotted_output() { return doubling_tree("x", ".") + "M0\n"; }

// The definitions of a nest: W<n> hands its argument down n levels, and
// R256 makes 256 copies of its own.
inline std::string nest_definitions(int levels) {
  std::string text = "#define R4(x) x x x x\n#define R16(x) R4(R4(x))\n#define R256(x) R16(R16(x))\n#define W0(x) x\n";
  for (int i = 1; i < levels; ++i) text += "#define W" + number(i) + "(x) W" + number(i - 1) + "(x)\n";
  return text;
}

// A line whose 4,096 copies of a 16-character name (78 KB) pass down a nest
// of `levels`.
inline std::string nest_line(int levels, std::string name) {
  name.resize(16, '_');
  return "int " + name + "total = W" + number(levels - 1) + "(R256(R16(" + name + " +))) 0;\n";
}

// Lines that each stay within a line's budget, a 96-level nest each, until
// the text's budget for all its lines is spent.
inline std::string repeated_nests() {
  std::string text = nest_definitions(96);
  for (int i = 0; i < 12; ++i) text += nest_line(96, "v" + number(i));
  return text;
}

// A runaway text behind `blank` bytes of empty lines.
inline std::string behind_blank_lines(const std::string& text, size_t blank) { return std::string(blank, '\n') + text; }

// `#define X0 +1`, each X<i> naming X<i-1> twice: X<levels> expands to
// 2^levels copies of "+1" through 2^(levels+1) small expansions.
inline std::string doubling_nest(int levels) {
  std::string text = "#define X0 +1\n";
  for (int i = 1; i <= levels; ++i) text += "#define X" + number(i) + " X" + number(i - 1) + " X" + number(i - 1) + "\n";
  return text;
}

// The usual counters: REPEAT_<n>(m) expands to m(0) ... m(n-1) through a
// chain of n nested expansions, each calling the next at the head of its
// text (the chain stays live to the end) or at its tail.
inline std::string repeat_counters(int n, bool tail) {
  std::string text = "#define REPEAT_0(m)\n";
  for (int i = 1; i <= n; ++i) {
    std::string next = "REPEAT_" + number(i - 1) + "(m)", call = "m(" + number(i - 1) + ")";
    text += "#define REPEAT_" + number(i) + "(m) " + (tail ? call + " " + next : next + " " + call) + "\n";
  }
  return text + "#define REPEAT(n, m) REPEAT_##n(m)\n";
}

// A chain of `links` distinct object-like macros, each naming the next and
// then a name of its own: every link is live while the ones inside it expand.
inline std::string macro_chain(int links) {
  std::string text;
  for (int i = 0; i < links; ++i) text += "#define C" + number(i) + " C" + number(i + 1) + " c" + number(i) + "\n";
  return text + "#define C" + number(links) + " end\n";
}

// The body of an object-like macro of about `bytes` bytes: a sum of small
// numbers.
inline std::string long_sum(size_t bytes) {
  std::string body = "(0";
  for (int i = 1; body.size() + 1 < bytes; ++i) body += " + " + number(i % 10);
  return body + ")";
}

// A 20 KB text that uses a 5.9 KB object-like macro on 1,000 lines: 5.9 MB
// of output, 300 times the text.
inline std::string kilobytes_used_a_thousand_times() {
  std::string text = "#define BIG " + long_sum(5900) + "\n";
  for (int i = 0; i < 1000; ++i) text += "total = total + BIG;\n";
  return text;
}

// `copies` copies of a 15-character name from one line, through calls
// that each make 16 copies of their argument, up to four deep (each call
// then makes 1 MiB): the line expands to 16 bytes a copy, little rescanned.
inline std::string copies_line(size_t copies, std::string name) {
  name.resize(15, '_');
  std::string text = "#define R16(x) x x x x x x x x x x x x x x x x\n";
  std::string call = name;
  size_t left = copies;
  for (int level = 0; level < 4; ++level, left /= 16) {
    for (size_t digit = left % 16; digit > 0; --digit) text += call + " ";
    call = "R16(" + call + ")";
  }
  for (; left > 0; --left) text += call + " ";
  return text + "\n";
}

// Object-like macros A1 to A<levels>, each calling F with the one below:
// the argument of every call names a macro whose text calls F again, so
// the arguments' expansions nest `levels` deep, each a short text.
inline std::string nested_argument_expansions(int levels) {
  std::string text = "#define F(x) x\n#define A0 0\n";
  for (int i = 1; i <= levels; ++i) text += "#define A" + number(i) + " F(A" + number(i - 1) + ")\n";
  return text + "A" + number(levels) + "\n";
}

struct Shape {
  const char* name;
  std::string (*text)();
};

// 16 MiB less 16 bytes, and 16 bytes more, from one line.
inline std::string line_under_16_mib() { return copies_line((size_t(1) << 20) - 1, "under"); }
inline std::string line_over_16_mib() { return copies_line((size_t(1) << 20) + 1, "over"); }

// Four such lines (64 MiB less 64 bytes), and a fifth line of a call that
// makes 16 copies more.
inline std::string text_under_64_mib() {
  std::string text;
  for (int i = 0; i < 4; ++i) text += copies_line((size_t(1) << 20) - 1, "line" + number(i));
  return text;
}
inline std::string text_over_64_mib() { return text_under_64_mib() + copies_line(16, "more"); }

inline std::string doubling_nest_2_20() { return doubling_nest(20) + "X20\n"; }
inline std::string doubling_nest_2_21() { return doubling_nest(21) + "X21\n"; }
inline std::string repeat_head_256() { return repeat_counters(256, false) + "#define M(i) + i\nREPEAT(256, M)\n"; }
inline std::string repeat_tail_256() { return repeat_counters(256, true) + "#define M(i) + i\nREPEAT(256, M)\n"; }
inline std::string chain_of_50000() { return macro_chain(50000) + "C0\n"; }
inline std::string chain_of_70000() { return macro_chain(70000) + "C0\n"; }
inline std::string arguments_256_deep() { return nested_argument_expansions(256); }
inline std::string arguments_past_the_stack() { return nested_argument_expansions(20000); }

// Texts at the edges of the budgets, as a text may meet them: each expands
// whole, or is refused just past its bound (`refusal` names the message).
struct Edge {
  const char* name;
  std::string (*text)();
  const char* refusal;  // nullptr: expands whole
};

inline const std::vector<Edge>& edge_shapes() {
  static const std::vector<Edge> edges = {
      {"doubling_nest_2_20", doubling_nest_2_20, nullptr},
      {"doubling_nest_2_21", doubling_nest_2_21, "Macro expansion too large"},
      {"line_under_16_mib", line_under_16_mib, nullptr},
      {"line_over_16_mib", line_over_16_mib, "Macro expansion too large"},
      {"text_under_64_mib", text_under_64_mib, nullptr},
      {"text_over_64_mib", text_over_64_mib, "Macro expansion too large"},
      {"kilobytes_used_a_thousand_times", kilobytes_used_a_thousand_times, nullptr},
      {"repeat_head_256", repeat_head_256, nullptr},
      {"repeat_tail_256", repeat_tail_256, nullptr},
      {"chain_of_50000", chain_of_50000, nullptr},
      {"chain_of_70000", chain_of_70000, "Macro expansion nested too deeply"},
      {"arguments_256_deep", arguments_256_deep, nullptr},
      {"arguments_past_the_stack", arguments_past_the_stack, "nested too deeply for the compiler's stack"},
  };
  return edges;
}

inline std::string kilobyte_behind_1_mib() { return behind_blank_lines(rescanned_kilobyte(), size_t(1) << 20); }
inline std::string kilobyte_behind_10_mib() { return behind_blank_lines(rescanned_kilobyte(), size_t(10) << 20); }
inline std::string stringizing_behind_10_mib() { return behind_blank_lines(exponential_stringizing(), size_t(10) << 20); }
inline std::string doubling_behind_10_mib() { return behind_blank_lines(doubling_function_like(), size_t(10) << 20); }

inline const std::vector<Shape>& runaway_shapes() {
  static const std::vector<Shape> shapes = {
      {"rescanned_kilobyte", rescanned_kilobyte},
      {"rescanned_names", rescanned_names},
      {"exponential_stringizing", exponential_stringizing},
      {"quadratic_arguments", quadratic_arguments},
      {"nested_calls_around_a_long_argument", nested_calls_around_a_long_argument},
      {"doubling_function_like", doubling_function_like},
      {"doubling_paste", doubling_paste},
      {"doubling_output", doubling_output},
      {"dotted_output", dotted_output},
      {"kilobyte_behind_1_mib", kilobyte_behind_1_mib},
      {"kilobyte_behind_10_mib", kilobyte_behind_10_mib},
      {"stringizing_behind_10_mib", stringizing_behind_10_mib},
      {"doubling_behind_10_mib", doubling_behind_10_mib},
      {"repeated_nests", repeated_nests},
  };
  return shapes;
}

// ---------------------------------------------------------------------------
// Heavy texts that must expand whole.

// Every level of a 48-level nest rescans what the levels inside it made, far
// more text than the 78 KB the line expands to.
inline std::string deep_nest() { return nest_definitions(48) + nest_line(48, "level_nest_value"); }

// Four such nests in one text.
inline std::string four_deep_nests() {
  std::string text = nest_definitions(48);
  for (int i = 0; i < 4; ++i) text += nest_line(48, "nest" + number(i));
  return text;
}

// A row of eleven expressions of its argument, 12 times the size of the call.
inline const char* row_definition() {
  return "#define ROW(x) { x, x + 1, x * 2, x - 3, (x) / 4, x % 5, x << 1, x >> 2, x & 7, x | 8, x ^ 9 },\n";
}

// 12 MB of output from 131,072 short lines.
inline std::string twelve_mb_of_lines() {
  std::string text = row_definition();
  for (int i = 0; i < 131072; ++i) text += "ROW(a" + number(i % 10) + ")\n";
  return text;
}

// 12 MB of output from one line of 1 MB.
inline std::string twelve_mb_on_one_line() {
  std::string text = row_definition();
  for (int i = 0; i < 131072; ++i) text += "ROW(b" + number(i % 10) + ") ";
  return text + "\n";
}

// 4 MB of game-like text: hundreds of constants and helpers, and action
// code that uses them on every line.
inline std::string long_game_text() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "#define KEY_" + number(i) + " " + number(i * 3) + "\n";
  text +=
      "#define MAX(a,b) ((a)>(b)?(a):(b))\n"
      "#define MIN(a,b) ((a)<(b)?(a):(b))\n"
      "#define CLAMP(v,lo,hi) MIN(MAX(v,lo),hi)\n"
      "#define STR(x) #x\n"
      "#define XSTR(x) STR(x)\n"
      "#define FIELD(actor, f) actor.f\n"
      "#define SPEED 4.5\n"
      "#define STEP(a) FIELD(a, x) += SPEED * 2; FIELD(a, y) = CLAMP(FIELD(a, y) - 1, 0, KEY_10);\n";
  for (int n = 0; text.size() < (size_t(4) << 20); ++n) {
    std::string id = number(n % 64), key = "KEY_" + number(n % 400);
    text += "if (CLAMP(x" + id + ", 0, " + key + ") > MIN(10, " + key + ")) {\n";
    text += "  STEP(hero" + id + ") counter" + id + " = MAX(counter" + id + " + 1, " + key + ");\n";
    text += "  sprintf(text, XSTR(" + key + ") \" %d\", MIN(MAX(a, b), CLAMP(c, KEY_1, KEY_2)));\n}\n";
  }
  return text;
}

inline const std::vector<Shape>& heavy_shapes() {
  static const std::vector<Shape> shapes = {
      {"deep_nest", deep_nest},
      {"four_deep_nests", four_deep_nests},
      {"twelve_mb_of_lines", twelve_mb_of_lines},
      {"twelve_mb_on_one_line", twelve_mb_on_one_line},
      {"long_game_text", long_game_text},
  };
  return shapes;
}

// ---------------------------------------------------------------------------
// Programs whose compile costs more than their expansion: additions that
// become code (three instructions of 24 bytes for each `+1`). Each is a
// whole program for the script runner: its top-level statements run, and
// main returns.

// A line `v = v +1+1...` from a kilobyte of #defines: a body of `pairs`
// copies of `+1` doubled `levels` times (2^levels bodies and a blank
// between them), on each of `lines` lines.
inline std::string plus_one_lines(size_t pairs, int levels, int lines = 1) {
  std::string text = "#define L0 ";
  for (size_t i = 0; i < pairs; ++i) text += "+1";
  text += "\n";
  for (int i = 1; i <= levels; ++i) text += "#define L" + number(i) + " L" + number(i - 1) + " L" + number(i - 1) + "\n";
  text += "int v;\n";
  for (int i = 0; i < lines; ++i) text += "v = v L" + number(levels) + ";\n";
  return text + "int main(void) { return v & 1; }\n";
}

// The same line in a function's body, where a game's code lives.
inline std::string plus_one_body(size_t pairs, int levels) {
  std::string text = "#define L0 ";
  for (size_t i = 0; i < pairs; ++i) text += "+1";
  text += "\n";
  for (int i = 1; i <= levels; ++i) text += "#define L" + number(i) + " L" + number(i - 1) + " L" + number(i - 1) + "\n";
  return text + "int main(void) { int v = 0; v = v L" + number(levels) + "; return v & 1; }\n";
}

// `v = v` and 2^levels copies of `leaf` through the doubling nest.
inline std::string nest_statement(int levels, const char* leaf) {
  std::string text = "#define X0 " + std::string(leaf) + "\n";
  for (int i = 1; i <= levels; ++i) text += "#define X" + number(i) + " X" + number(i - 1) + " X" + number(i - 1) + "\n";
  return text + "int v;\nv = v X" + number(levels) + ";\nint main(void) { return v & 1; }\n";
}

// The line of 15 MiB (240 copies of `+1` doubled 15 times), of 17 MiB, four
// lines of 15 MiB, 2^21 copies of `+v`, the nest of 2^20 `+1`s, and the
// largest line of `+1`s that the default cap lets through (3 MiB); in a
// function's body a line of 2.28 MiB compiles and one of 2.53 MiB does not
// (the largest that does is of 2.41 MiB, 38 copies).
inline std::string line_of_15_mib() { return plus_one_lines(240, 15); }
inline std::string line_of_17_mib() { return plus_one_lines(272, 15); }
inline std::string four_lines_of_15_mib() { return plus_one_lines(240, 15, 4); }
inline std::string plus_v_2_21() { return nest_statement(21, "+v"); }
inline std::string plus_one_2_20() { return nest_statement(20, "+1"); }
inline std::string largest_plus_one_line() { return plus_one_lines(48, 15); }
inline std::string plus_one_body_of_2_28_mib() { return plus_one_body(36, 15); }
inline std::string plus_one_body_of_2_53_mib() { return plus_one_body(40, 15); }

struct CompileShape {
  const char* name;
  std::string (*text)();
  const char* refusal;  // nullptr: compiles and runs
};

inline const std::vector<CompileShape>& compile_shapes() {
  static const std::vector<CompileShape> shapes = {
      {"line_of_15_mib", line_of_15_mib, "Text too large for the game's memory"},
      {"line_of_17_mib", line_of_17_mib, "Macro expansion too large"},
      {"four_lines_of_15_mib", four_lines_of_15_mib, "Text too large for the game's memory"},
      {"plus_v_2_21", plus_v_2_21, "Macro expansion too large"},
      {"plus_one_2_20", plus_one_2_20, nullptr},
      {"largest_plus_one_line", largest_plus_one_line, nullptr},
      {"plus_one_body_of_2_28_mib", plus_one_body_of_2_28_mib, nullptr},
      {"plus_one_body_of_2_53_mib", plus_one_body_of_2_53_mib, "Text too large for the game's memory"},
  };
  return shapes;
}

}  // namespace runaway
