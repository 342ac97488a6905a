// The lexer reads one preprocessed line at a time through a cursor; a line
// ends at a 0 byte and the byte 0xFF ends the whole input. Reaching the end
// of a line between tokens fetches the next line, so tokens never span
// lines, except adjacent string literals, which join across line breaks.
//
// Constants are classified as the dialect defines them: an unsuffixed
// decimal constant above INT_MAX is unsigned long, the same value in hex or
// octal unsigned int, and anything above 32 bits is refused. Values are
// accumulated with an overflow check, so a long run of digits is refused,
// never silently wrapped.
#include "interpreter/text/lexer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interpreter/text/preprocessor.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/compiler/name_index.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/memory/tracked_allocator.h"

Operand lex_ring[3];
Operand* lex_token = &lex_ring[0];
LexRingState lex_ring_state = {0, 0, 0};

namespace {

constexpr int MAX_IDENTIFIER = 64;
constexpr uint64_t MAX_CONSTANT = 4294967295u;

const unsigned char* line = reinterpret_cast<const unsigned char*>("\xFF");
size_t pos = 0;
size_t token_start = 0;

struct Keyword {
  const char* text;
  int32_t code;
};

const Keyword keywords[] = {
    {"__longjmp", TOK_LONGJMP}, {"__setjmp", TOK_SETJMP}, {"auto", TOK_AUTO},
    {"break", TOK_BREAK},       {"case", TOK_CASE},       {"char", TOK_CHAR},
    {"const", TOK_CONST},       {"continue", TOK_CONTINUE}, {"default", TOK_DEFAULT},
    {"do", TOK_DO},             {"double", TOK_DOUBLE},   {"else", TOK_ELSE},
    {"enum", TOK_ENUM},         {"extern", TOK_EXTERN},   {"float", TOK_FLOAT},
    {"for", TOK_FOR},           {"goto", TOK_GOTO},       {"if", TOK_IF},
    {"int", TOK_INT},           {"long", TOK_LONG},       {"register", TOK_REGISTER},
    {"return", TOK_RETURN},     {"safe", TOK_SAFE},       {"short", TOK_SHORT},
    {"signed", TOK_SIGNED},     {"sizeof", TOK_SIZEOF},   {"static", TOK_STATIC},
    {"struct", TOK_STRUCT},     {"switch", TOK_SWITCH},   {"typedef", TOK_TYPEDEF},
    {"union", TOK_UNION},       {"unsafe", TOK_UNSAFE},   {"unsigned", TOK_UNSIGNED},
    {"void", TOK_VOID},         {"volatile", TOK_VOLATILE}, {"while", TOK_WHILE},
};

void lex_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

void lex_error(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  script_error_line = preproc_line();
  report_error("%s", message);
}

void fetch_line() {
  line = reinterpret_cast<const unsigned char*>(preproc_next_line());
  pos = 0;
  token_start = 0;
}

// Gives back the character just read (nothing for the 0 of a line end).
void give_back(int c) {
  if (c != 0 && pos > 0) --pos;
}

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ident_char(int c) { return is_letter(c) || is_digit(c) || c == '_' || c == '$'; }

const auto ident_chars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; c++) table[c] = is_ident_char(c);
  return table;
}();

// lex_next_char, with the common case inline.
inline int next_char() {
  unsigned char c = line[pos];
  if (c != 0 && c != 0xFF) {
    ++pos;
    return c;
  }
  return lex_next_char();
}
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One character of a character constant or string literal. *escaped tells
// an escaped quote from a closing one.
int read_escaped(bool* escaped) {
  *escaped = false;
  int c = next_char();
  if (c != '\\') return c;
  *escaped = true;
  c = next_char();
  switch (c) {
    case '"': case '\'': case '?': case '\\': return c;
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    case 'x':
    case 'X': {
      uint32_t value = 0;
      int digit;
      while ((digit = hex_value(c = next_char())) >= 0) value = std::min<uint32_t>(value * 16 + digit, 0x10000);
      give_back(c);
      if (value >= 256) lex_error("Illegal character hex value");
      return static_cast<int>(value & 0xFF);
    }
    case 0:
      return 0;
    default:
      if (c >= '0' && c <= '7') {
        uint32_t value = 0;
        while (c >= '0' && c <= '7') {
          value = std::min<uint32_t>(value * 8 + static_cast<uint32_t>(c - '0'), 0x10000);
          c = next_char();
        }
        give_back(c);
        if (value > 255) lex_error("Illegal character octal value");
        return static_cast<int>(value & 0xFF);
      }
      lex_error("Illegal character escape sequence `\\%c'", c);
      return c;
  }
}

int32_t character_constant() {
  bool escaped;
  int c = read_escaped(&escaped);
  lex_token->value = {};
  lex_token->value.i[0] = static_cast<int8_t>(c);
  int close = next_char();
  if (close != '\'') {
    lex_error("Missing single quote '");
    give_back(close);
  }
  return TOK_CHAR_CONSTANT;
}

// The bytes of a literal being read, in pieces of at most a MiB: a long one
// grows without more than a piece ever being copied, and a short one takes
// no more than it holds.
class LiteralBytes {
 public:
  static constexpr size_t kPiece = size_t(1) << 20;
  void push(char c) {
    if (pieces_.empty() || pieces_.back().size() == kPiece)
      pieces_.emplace_back();
    pieces_.back() += c;
    size_++;
  }
  size_t size() const { return size_; }
  const std::vector<std::string>& pieces() const { return pieces_; }

 private:
  std::vector<std::string> pieces_;
  size_t size_ = 0;
};

int32_t string_literal() {
  LiteralBytes bytes;
  for (;;) {
    for (;;) {
      bool escaped;
      int c = read_escaped(&escaped);
      if (c == '"' && !escaped) break;
      if (c == 0 && !escaped) {
        lex_error("String literal error");
        break;
      }
      bytes.push(static_cast<char>(c));
    }
    // Adjacent literals join, also across lines.
    int c;
    do {
      token_start = pos;
      c = next_char();
    } while (c == ' ' || c == '\t' || c == '\n');
    if (c != '"') {
      give_back(c);
      break;
    }
  }
  lex_token->value = {};
  // The join is read a line at a time, so the stop request is looked at
  // as it grows; copying a long one into script memory goes in pieces too.
  char* block = static_cast<char*>(xmem_try_alloc("", __LINE__, bytes.size() + 1));
  if (!block) return TOK_STRING_LITERAL;  // refused by the memory limit, which has reported
  struct Unfinished {
    char* block;
    ~Unfinished() {
      if (block) xmem_free("", __LINE__, block);
    }
  } unfinished{block};
  size_t done = 0;
  for (const std::string& piece : bytes.pieces()) {
    if (done > 0) preproc_check_stop();
    std::memcpy(block + done, piece.data(), piece.size());
    done += piece.size();
  }
  block[done] = 0;
  unfinished.block = nullptr;
  uint32_t address = script_space_address(block);
  lex_token->value.w[0] = address;
  lex_token->value.w[1] = address;
  lex_token->value.w[2] = address + static_cast<uint32_t>(bytes.size()) + 1;
  return TOK_STRING_LITERAL;
}

// The keyword of a name, 0 for none. Keywords sit in a table of 256 slots
// by a hash of their first and last characters and length (linear probing),
// so that a name is compared with at most a keyword or two.
int32_t keyword_of(const char* name, size_t length) {
  constexpr size_t kSlots = 256;
  auto slot_of = [](const char* text, size_t size) {
    return (static_cast<unsigned char>(text[0]) * 31u + static_cast<unsigned char>(text[size - 1]) * 7u +
            static_cast<unsigned>(size)) & (kSlots - 1);
  };
  struct Slot {
    uint8_t length;  // 0: empty
    uint8_t keyword;
  };
  static const auto slots = [&] {
    std::array<Slot, kSlots> table{};
    for (size_t i = 0; i < std::size(keywords); i++) {
      size_t size = std::strlen(keywords[i].text);
      size_t at = slot_of(keywords[i].text, size);
      while (table[at].length) at = (at + 1) & (kSlots - 1);
      table[at] = Slot{static_cast<uint8_t>(size), static_cast<uint8_t>(i)};
    }
    return table;
  }();
  if (length < 2 || length > 9) return 0;
  for (size_t at = slot_of(name, length); slots[at].length; at = (at + 1) & (kSlots - 1)) {
    const Keyword& keyword = keywords[slots[at].keyword];
    if (slots[at].length == length && std::memcmp(keyword.text, name, length) == 0) return keyword.code;
  }
  return 0;
}

int32_t identifier(int first) {
  // A name never spans lines: its characters stand together in the line,
  // from the first one, already read.
  const char* start = reinterpret_cast<const char*>(line) + pos - 1;
  uint32_t hash = name_hash_step(name_hash_start, line[pos - 1]);
  for (unsigned char c; ident_chars[c = line[pos]]; ++pos) hash = name_hash_step(hash, c);
  size_t length = static_cast<size_t>(reinterpret_cast<const char*>(line) + pos - start);
  (void)first;
  lex_token->value = {};
  if (int32_t code = keyword_of(start, length)) return code;
  if (length > MAX_IDENTIFIER) {
    lex_error("Identifier is too large");
    return TOK_END;
  }
  Symbol* symbol = symbol_lookup_name(symbol_name_space, start, length, name_hash_finish(hash));
  if (!symbol) {
    char name[MAX_IDENTIFIER + 1];
    std::memcpy(name, start, length);
    name[length] = 0;
    symbol = symbol_insert(symbol_name_space, name, TYPE_IDENTIFIER);
    if (!symbol) return TOK_END;  // the name could not be stored; the allocator has reported
    // A new name stands at file scope: behind the block-level symbols of its
    // chain, which the end of their block removes from the chain's head.
    symbol_order_by_level(symbol);
  }
  lex_token->value.ptr = symbol;
  return (symbol->storage & ~STORAGE_FILE_PRIVATE) == STORAGE_TYPEDEF ? TOK_TYPE_NAME : TOK_IDENTIFIER;
}

int32_t floating(double value, bool is_long, bool is_float) {
  lex_token->value = {};
  if (!is_long && is_float && value <= static_cast<double>(FLT_MAX)) {
    lex_token->value.d = static_cast<double>(static_cast<float>(value));
    return TOK_FLOAT_CONSTANT;
  }
  lex_token->value.d = value;
  return TOK_DOUBLE_CONSTANT;
}

// number = "0" ("x" | "X") hex-digits | "0" octal-digits
//        | digits [ "." digits ] [ ("e" | "E") [sign] digits ] ; then a suffix
int32_t number(int first) {
  std::string text(1, static_cast<char>(first));
  bool hex = false, octal = false, floating_text = first == '.';
  int c;
  if (first == '0') {
    c = next_char();
    if (c == 'x' || c == 'X') {
      hex = true;
      text += static_cast<char>(c);
      while (hex_value(c = next_char()) >= 0) text += static_cast<char>(c);
      give_back(c);
    } else if (c == '.' || c == 'e' || c == 'E') {
      give_back(c);
    } else {
      octal = true;
      while (c >= '0' && c <= '7') {
        text += static_cast<char>(c);
        c = next_char();
      }
      give_back(c);
    }
  }
  if (!hex && !octal) {
    while (is_digit(c = next_char())) text += static_cast<char>(c);
    if (c == '.' && !floating_text) {
      floating_text = true;
      text += '.';
      while (is_digit(c = next_char())) text += static_cast<char>(c);
    }
    if (c == 'e' || c == 'E') {
      int after = next_char();
      if (after == '+' || after == '-' || is_digit(after)) {
        floating_text = true;
        text += 'e';
        text += static_cast<char>(after);
        while (is_digit(c = next_char())) text += static_cast<char>(c);
      } else {
        // The number is dropped; the character after the 'e' is the token.
        // At a line end there is none, and ending the input silently would
        // pass a truncated text as good.
        lex_token->value = {};
        if (!after) {
          lex_error("Declaration syntax error");
          return TOK_INT_CONSTANT;
        }
        return static_cast<int8_t>(after);
      }
    }
    give_back(c);
  }

  bool is_unsigned = false, is_long = false, is_float = false;
  c = next_char();
  if (c == 'f' || c == 'F') {
    is_float = true;
  } else if (c == 'u' || c == 'U') {
    is_unsigned = true;
    int l = next_char();
    if (l == 'l' || l == 'L') is_long = true;
    else give_back(l);
  } else if (c == 'l' || c == 'L') {
    is_long = true;
  } else {
    give_back(c);
  }

  if (floating_text) {
    if (is_unsigned) lex_error("Declaration syntax error");
    return floating(std::atof(text.c_str()), is_long, is_float);
  }
  if (octal && is_float) lex_error("Declaration syntax error");
  // With the float flag the digits are a floating constant of their own
  // class: no integer range applies, and the decimal text converts exactly.
  if (is_float && !octal) return floating(std::strtod(text.c_str(), nullptr), false, true);

  uint64_t value = 0;
  bool too_large = false;
  size_t start = hex ? 2 : 0;
  int base = hex ? 16 : octal ? 8 : 10;
  for (size_t i = start; i < text.size() && !too_large; ++i) {
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(hex_value(text[i]));
    too_large = value > MAX_CONSTANT;
  }
  if (is_float && !too_large) return floating(static_cast<double>(value), false, true);

  int32_t code;
  if (too_large) code = 0;
  else if (is_unsigned) code = is_long ? TOK_ULONG_CONSTANT : TOK_UINT_CONSTANT;
  else if (is_long) code = value <= 4294967294u ? TOK_LONG_CONSTANT : TOK_ULONG_CONSTANT;
  else if (value <= 2147483647u) code = TOK_INT_CONSTANT;
  else code = hex || octal ? TOK_UINT_CONSTANT : TOK_ULONG_CONSTANT;
  lex_token->value = {};
  if (!code) {
    lex_error("Value is too large (max=%lu)", static_cast<unsigned long>(MAX_CONSTANT));
    return TOK_INT_CONSTANT;
  }
  lex_token->value.w[0] = static_cast<uint32_t>(value);
  return code;
}

// A character followed by '=' makes the compound form.
int32_t with_equals(int32_t single, int32_t compound) {
  int c = next_char();
  if (c == '=') return compound;
  give_back(c);
  return single;
}

int32_t read_token() {
  int c;
  do {
    token_start = pos;
    c = next_char();
  } while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  token_start = pos - (c ? 1 : 0);
  lex_token->value = {};
  switch (c) {
    case 0: return TOK_END;
    case '!': return with_equals(TOK_NOT, TOK_NE);
    case '%': return with_equals('%', TOK_MOD_ASSIGN);
    case '*': return with_equals('*', TOK_MUL_ASSIGN);
    case '=': return with_equals(TOK_ASSIGN, TOK_EQ);
    case '^': return with_equals(TOK_XOR, TOK_XOR_ASSIGN);
    case '/': {
      int next = next_char();
      if (next == '=') return TOK_DIV_ASSIGN;
      if (next == '/') {
        while (next_char() != 0) {}
        return TOK_LINE_COMMENT;
      }
      give_back(next);
      return '/';
    }
    case '+': {
      int next = next_char();
      if (next == '+') return TOK_INC;
      give_back(next);
      return with_equals('+', TOK_ADD_ASSIGN);
    }
    case '-': {
      int next = next_char();
      if (next == '-') return TOK_DEC;
      if (next == '>') return TOK_ARROW;
      give_back(next);
      return with_equals('-', TOK_SUB_ASSIGN);
    }
    case '|': {
      int next = next_char();
      if (next == '|') return TOK_LOGICAL_OR;
      give_back(next);
      return with_equals(TOK_BIT_OR, TOK_OR_ASSIGN);
    }
    case '&': {
      int next = next_char();
      if (next == '&') return TOK_LOGICAL_AND;
      give_back(next);
      return with_equals(TOK_BIT_AND, TOK_AND_ASSIGN);
    }
    case '<':
    case '>': {
      // A run of two or more forms one shift token.
      bool shift = false;
      int next;
      while ((next = next_char()) == c) shift = true;
      give_back(next);
      if (c == '<') return shift ? with_equals(TOK_SHL, TOK_SHL_ASSIGN) : with_equals(TOK_LT, TOK_LE);
      return shift ? with_equals(TOK_SHR, TOK_SHR_ASSIGN) : with_equals(TOK_GT, TOK_GE);
    }
    case '\'': return character_constant();
    case '"': return string_literal();
    case '.': {
      int next = next_char();
      give_back(next);
      if (is_digit(next)) return number('.');
      return '.';
    }
    default:
      break;
  }
  if (is_letter(c) || c == '_' || c == '$') return identifier(c);
  if (is_digit(c)) return number(c);
  return static_cast<int8_t>(c);
}

}  // namespace

int lex_next_char() {
  for (;;) {
    unsigned char c = line[pos];
    if (c == 0xFF) return 0;
    if (c != 0) {
      ++pos;
      return c;
    }
    if (pos != token_start) return 0;  // a token is under way
    fetch_line();
  }
}

int32_t lex_read_token() { return read_token(); }

int lex_pending_count() { return lex_ring_state.pushed_back; }

Operand* lex_pending_token(int i) { return &lex_ring[(lex_ring_state.next + i) % 3]; }

void lex_reset() {
  // Tokens of an earlier text may name symbols that are gone.
  for (Operand& slot : lex_ring) slot = Operand{};
  fetch_line();
  lex_ring_state = {0, 0, 0};
  lex_token = &lex_ring[0];
  symbol_name_space = NAME_SPACE_ORDINARY;
}
