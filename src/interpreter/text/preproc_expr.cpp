// `#if` expressions. After three rewriting passes the text is evaluated by
// precedence over ten levels, loosest first:
//   1 ||   2 &&   3 |   4 ^   5 &   6 == !=   7 < <= > >=   8 << >>
//   9 + -   10 * / %
// Levels 1 to 8 group from the left; `+ - * / %` group from the right
// (10 - 3 - 2 is 9), an old property of this dialect that texts rely on.
// Both operands of && and || are always evaluated, but a division by zero
// in an operand that C would not evaluate is not reported; no division ever
// traps.
#include "interpreter/text/preproc_expr.h"

#include <vector>

#include "interpreter/memory/stack_room.h"
#include "interpreter/text/preprocessor.h"

namespace {

// Signedness changes only the comparisons, right shift, division and remainder; the other
// operators give the same bits for either kind.
enum Kind { UNSIGNED = 1, SIGNED = 2 };

// Signed values are held as two's complement in bits, so -1 is 0xFFFFFFFF; combine casts to
// int32_t where the sign matters.
struct Value {
  uint32_t bits;
  Kind kind;
};

bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// Gives -1 for a character that is no hex digit, including the 0 that peek returns past the end,
// which is what ends the digit loops.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pass 1: defined NAME and defined(NAME) become 1 or 0.
std::string replace_defined(const std::string& text) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '\'') quoted = !quoted;
    if (quoted || !is_ident_start(c)) {
      out += c;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_ident_char(text[end])) ++end;
    // The whole word is compared, so a name such as defined_x is copied unchanged.
    if (text.compare(i, end - i, "defined") != 0) {
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    size_t p = end;
    while (p < text.size() && is_blank(text[p])) ++p;
    bool parenthesised = p < text.size() && text[p] == '(';
    if (parenthesised) {
      ++p;
      while (p < text.size() && is_blank(text[p])) ++p;
    }
    size_t name_start = p;
    while (p < text.size() && is_ident_char(text[p])) ++p;
    if (p == name_start) {
      preproc_error("Missing identifier");
      out += '0';
      i = p;
      continue;
    }
    // The look-up has to happen before macro expansion, which would replace the name by its text.
    bool defined = macro_defined(text.substr(name_start, p - name_start).c_str());
    if (parenthesised) {
      while (p < text.size() && is_blank(text[p])) ++p;
      if (p < text.size() && text[p] == ')') ++p;
      else preproc_error("Missing ')'");
    }
    // The blanks keep the digit apart from what follows. replace_names copies a piece that starts
    // with a digit up to the next blank, so in "1&&B" the B would survive as a name, while " 1
    // &&B" lets it become 0.
    out += ' ';
    out += defined ? '1' : '0';
    out += ' ';
    i = p;
  }
  return out;
}

// Pass 3: names left after expansion become 0; sizeof is refused. A piece
// that begins with a digit or a quote is copied whole up to the next blank.
std::string replace_names(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (is_blank(c)) {
      out += c;
      ++i;
    } else if (is_digit(c) || c == '\'') {
      while (i < text.size() && !is_blank(text[i])) out += text[i++];
    } else if (is_ident_start(c)) {
      size_t end = i;
      while (end < text.size() && is_ident_char(text[end])) ++end;
      // After the error sizeof still becomes 0 like other names, so evaluation can go on.
      if (text.compare(i, end - i, "sizeof") == 0) preproc_error("Illegal sizeof operator");
      out += '0';
      i = end;
    } else {
      while (i < text.size() && !is_ident_char(text[i]) && !is_blank(text[i]) && text[i] != '\'')
        out += text[i++];
    }
  }
  return out;
}

// Evaluates while it scans, without building a tree: expression, chain and primary call one
// another and share pos_, each leaving it just after the text it has consumed.
class Evaluator {
 public:
  explicit Evaluator(const std::string& text) : text_(text) {}

  Value run() { return expression(1); }

 private:
  // Only a reference is held, so the string must outlive the evaluator.
  const std::string& text_;
  size_t pos_ = 0;
  // A counter and not a flag, because skipped operands nest; it silences the division by zero
  // report and nothing else.
  int unevaluated_ = 0;  // > 0 inside an operand C would not evaluate
  // Never cleared once set: the operator loops end and enter refuses further work, so the
  // recursion unwinds without a trail of follow-up errors.
  bool aborted_ = false;

  // Reading past the end gives 0, which matches no operator or digit, so callers can look ahead
  // without checking the length.
  char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : 0; }

  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  }

  // Each level of parentheses and unary operators recurses: the stack the
  // thread has left bounds how deep they nest.
  bool enter() {
    if (aborted_) return false;
    if (!stack_has_room()) {
      preproc_error("#if expression nested too deeply for the compiler's stack");
      aborted_ = true;
      // With the position at the end, no caller still unwinding finds another operator.
      pos_ = text_.size();
      return false;
    }
    return true;
  }

  // The operator of the level at the scan position (length in *size), or 0.
  int operator_at(int level, int* size) {
    // Only blanks are consumed here; the caller advances by *size once it accepts the operator.
    // Two-character operators come back as one code for combine, for example 'l' for <= and 'L'
    // for <<, while == and != return their first character.
    skip_blanks();
    char a = peek(), b = peek(1);
    *size = 1;
    switch (level) {
      case 1: if (a == '|' && b == '|') { *size = 2; return 'o'; } return 0;
      case 2: if (a == '&' && b == '&') { *size = 2; return 'a'; } return 0;
      // A doubled character is left for level 2 or 1; otherwise "a || b" would be taken here as a
      // bitwise or with a missing operand.
      case 3: return a == '|' && b != '|' ? '|' : 0;
      case 4: return a == '^' ? '^' : 0;
      case 5: return a == '&' && b != '&' ? '&' : 0;
      case 6:
        if ((a == '=' || a == '!') && b == '=') { *size = 2; return a; }
        return 0;
      case 7:
        if ((a == '<' || a == '>') && b == '=') { *size = 2; return a == '<' ? 'l' : 'g'; }
        // "<<" and ">>" are turned away here because level 8, which binds tighter, handles them.
        if ((a == '<' || a == '>') && b != a) return a;
        return 0;
      case 8:
        if ((a == '<' || a == '>') && b == a) { *size = 2; return a == '<' ? 'L' : 'R'; }
        return 0;
      case 9: return a == '+' || a == '-' ? a : 0;
      case 10: return a == '*' || a == '/' || a == '%' ? a : 0;
    }
    return 0;
  }

  // expression(level) = primary { op(level..10) operand }, where the right
  // operand of levels 1-8 is expression(level + 1) and that of levels 9 and 10
  // is a right-grouped chain of the same level.
  Value expression(int lowest) {
    if (!enter()) return {0, SIGNED};
    // The tightest operators are folded first, then the loop widens to looser levels. In "4 | 2 ==
    // 2" nothing matches until level 3 finds |, whose right side, expression(4), reads "2 == 2" as
    // 1, so the result is 5.
    Value value = lowest >= 9 ? chain(lowest) : chain(9);
    for (int level = 8; level >= lowest && !aborted_; --level) {
      int size;
      while (int op = operator_at(level, &size)) {
        pos_ += size;
        // The left value already decides the result, but the right side must still be parsed to
        // move pos_ past it. In "0 && 1/0" the division runs with unevaluated_ at 1 and yields 0
        // silently.
        bool skip_right = (op == 'a' && value.bits == 0) || (op == 'o' && value.bits != 0);
        if (skip_right) ++unevaluated_;
        // Starting one level tighter leaves a second operator of this level to the loop, which
        // gives left grouping: "16 >> 2 >> 1" is 4 >> 1, or 2.
        Value right = expression(level + 1);
        if (skip_right) --unevaluated_;
        value = combine(value, op, right);
      }
    }
    return value;
  }

  // chain(9) = chain(10) { ("+" | "-") chain(10) }, grouped from the right;
  // chain(10) = primary { ("*" | "/" | "%") primary }, grouped from the right.
  Value chain(int level) {
    // Operands are gathered in a list instead of by recursion, so a long chain takes no extra
    // stack. ops[i] stands between values[i] and values[i + 1], and values is never empty.
    std::vector<Value> values{level == 9 ? chain(10) : primary()};
    std::vector<int> ops;
    int size;
    while (!aborted_) {
      int op = operator_at(level, &size);
      if (!op) break;
      pos_ += size;
      ops.push_back(op);
      values.push_back(level == 9 ? chain(10) : primary());
    }
    Value result = values.back();
    // Folding starts at the last operator: "2 * 6 / 4" computes 6 / 4 = 1 first and gives 2, not
    // 3.
    for (size_t i = ops.size(); i-- > 0;) result = combine(values[i], ops[i], result);
    return result;
  }

  Value combine(Value left, int op, Value right) {
    // One unsigned operand makes the operation and its result unsigned, even for comparisons: "-1
    // < 0u" compares 4294967295 with 0 and gives 0.
    Kind kind = left.kind == UNSIGNED || right.kind == UNSIGNED ? UNSIGNED : SIGNED;
    // Sums, differences and products use the unsigned copies, so overflow wraps modulo 2^32
    // instead of being undefined.
    uint32_t a = left.bits, b = right.bits;
    int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    switch (op) {
      case 'o': return {(a || b) ? 1u : 0u, kind};
      case 'a': return {(a && b) ? 1u : 0u, kind};
      case '|': return {a | b, kind};
      case '^': return {a ^ b, kind};
      case '&': return {a & b, kind};
      case '=': return {a == b ? 1u : 0u, kind};
      case '!': return {a != b ? 1u : 0u, kind};
      case '<': return {(kind == UNSIGNED ? a < b : sa < sb) ? 1u : 0u, kind};
      case 'l': return {(kind == UNSIGNED ? a <= b : sa <= sb) ? 1u : 0u, kind};
      case '>': return {(kind == UNSIGNED ? a > b : sa > sb) ? 1u : 0u, kind};
      case 'g': return {(kind == UNSIGNED ? a >= b : sa >= sb) ? 1u : 0u, kind};
      case 'L': {
        // Only the low 8 bits of the count are used: 1 << 256 shifts by 0 and gives 1, while 1 <<
        // 32 gives 0. Counts of 32 and more are handled apart because C++ leaves such shifts
        // undefined.
        uint32_t count = b & 0xFF;
        return {count >= 32 ? 0u : a << count, kind};
      }
      case 'R': {
        uint32_t count = b & 0xFF;
        if (kind == UNSIGNED) return {count >= 32 ? 0u : a >> count, kind};
        // A shift by 31 already fills the word with the sign bit, so -8 >> 40 gives -1.
        if (count >= 32) count = 31;
        return {static_cast<uint32_t>(sa >> count), kind};
      }
      case '+': return {a + b, kind};
      case '-': return {a - b, kind};
      case '*': return {a * b, kind};
      case '/':
      case '%': {
        if (b == 0) {
          if (unevaluated_ == 0) preproc_error("Division by zero in #if");
          return {0, kind};
        }
        if (kind == UNSIGNED) return {op == '/' ? a / b : a % b, kind};
        // This quotient does not fit in 32 bits and could trap; it wraps back to INT32_MIN, with
        // remainder 0.
        if (sa == INT32_MIN && sb == -1) return {op == '/' ? a : 0u, kind};
        return {static_cast<uint32_t>(op == '/' ? sa / sb : sa % sb), kind};
      }
    }
    return {0, SIGNED};
  }

  Value number() {
    uint32_t value = 0;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      pos_ += 2;
      for (;; ++pos_) {
        int digit = hex_value(peek());
        if (digit < 0) break;
        value = value * 16 + static_cast<uint32_t>(digit);
      }
    } else if (peek() == '0') {
      for (; peek() >= '0' && peek() <= '7'; ++pos_) value = value * 8 + static_cast<uint32_t>(peek() - '0');
    } else {
      for (; is_digit(peek()); ++pos_) value = value * 10 + static_cast<uint32_t>(peek() - '0');
    }
    // A constant with bit 31 set is unsigned even without a suffix, so 2147483648 is unsigned and
    // 2147483647 signed.
    Kind kind = (value & 0x80000000u) ? UNSIGNED : SIGNED;
    if (peek() == 'u' || peek() == 'U') {
      kind = UNSIGNED;
      ++pos_;
    }
    if (peek() == 'l' || peek() == 'L') ++pos_;
    return {value, kind};
  }

  uint32_t digits(int base, int limit) {
    uint32_t value = 0;
    int count = 0;
    for (;; ++pos_, ++count) {
      int digit = hex_value(peek());
      if (digit < 0 || digit >= base || count >= limit) break;
      // Once the value reaches 0x1000000, further digits are consumed but not added. That prevents
      // wrap-around, so an overlong escape stays above 255 and still fails the caller's range
      // check.
      if (value < 0x1000000u) value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    }
    return value;
  }

  Value character() {
    ++pos_;  // opening quote
    uint32_t value = 0;
    char c = peek();
    if (c == '\\') {
      ++pos_;
      char e = peek();
      ++pos_;
      switch (e) {
        case '"': case '\'': case '\\': value = static_cast<unsigned char>(e); break;
        case 'a': value = 7; break;
        case 'b': value = 8; break;
        case 'f': value = 12; break;
        case 'n': value = 10; break;
        case 'r': value = 13; break;
        case 't': value = 9; break;
        case 'v': value = 11; break;
        case 'x': case 'X':
          value = digits(16, 64);
          if (value >= 256) preproc_error("Illegal character hex value");
          break;
        default:
          if (e >= '0' && e <= '7') {
            // The first octal digit was already consumed as the escape letter, so step back and
            // let digits read it: '\101' gives 65.
            --pos_;
            value = digits(8, 64);
            if (value >= 256) preproc_error("Illegal character octal value");
          } else {
            preproc_error("Illegal character escape sequence `\\%c'", e ? e : ' ');
            value = static_cast<unsigned char>(e);
          }
      }
    } else if (c) {
      value = static_cast<unsigned char>(c);
      ++pos_;
    }
    if (peek() == '\'') ++pos_;
    else preproc_error("Missing closing single quote '");
    // The low byte is sign-extended, as for a signed char: '\xFF' is -1, not 255.
    return {static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value & 0xFF))), SIGNED};
  }

  // primary = number | char | "(" expression ")" | ("!" | "+" | "-" | "~") primary
  Value primary() {
    skip_blanks();
    if (aborted_ || !enter()) return {0, SIGNED};
    Value value{0, SIGNED};
    char c = peek();
    if (is_digit(c)) {
      value = number();
    } else if (c == '\'') {
      value = character();
    } else if (c == '(') {
      ++pos_;
      value = expression(1);
      skip_blanks();
      if (peek() == ')') ++pos_;
      else if (!aborted_) preproc_error("Unbalanced parenthesis");
    } else if (c == '!') {
      ++pos_;
      Value operand = primary();
      // The result keeps the operand's signedness, so !0u is an unsigned 1 and makes a later
      // comparison unsigned.
      value = {operand.bits == 0 ? 1u : 0u, operand.kind};
    } else if (c == '+') {
      ++pos_;
      if (peek() == '+') preproc_error("++ not allowed in operand of #if");
      value = primary();
    } else if (c == '-') {
      ++pos_;
      if (peek() == '-') preproc_error("-- not allowed in operand of #if");
      // Negation always yields a signed value. This lets -2147483648 work: the constant alone is
      // unsigned, and negating it gives the same bits read as INT32_MIN.
      value = {0u - primary().bits, SIGNED};
    } else if (c == '~') {
      ++pos_;
      Value operand = primary();
      value = {~operand.bits, operand.kind};
    } else {
      preproc_error("Illegal constant expression");
      // Also reached when an operand is missing or the text is empty; stopping here keeps it to
      // one message.
      aborted_ = true;
    }
    return value;
  }
};

}  // namespace

int32_t if_expression_eval(std::string& text) {
  // The caller's string is overwritten with the result of this pass. Names can become 0 only after
  // expansion, or macros would never be replaced by their values.
  text = replace_defined(text);
  std::string expanded = preproc_expand_text(text);
  std::string rewritten = replace_names(expanded);
  Evaluator evaluator(rewritten);
  return static_cast<int32_t>(evaluator.run().bits);
}
