// The preprocessor works on text, line by line. The line reader builds one
// logical line (continuations joined, comments replaced by a blank); the
// directive reader runs `#` lines; every other line is macro-expanded into
// the output line the lexer reads.
//
// Expansion is a rescanning text machine: each expansion result is pushed as
// a segment on top of the rest of the input, and the macro stays disabled
// (on the expansion chain) until its segment has been read to the end, so a
// result can still take its arguments from the text after the call. A name
// met while its macro is disabled is "painted": it carries a marker byte so
// that it is never expanded later either. Budgets bound the memory of the
// expansions in progress, and what a line expands to and scans on the way
// by the line's own length and output, never by the rest of its text, so
// that a runaway ends in a message at small cost wherever it stands, while
// the nests of ordinary texts never meet them; the stack bounds how deep
// arguments' expansions nest. Every step costs in proportion to the text it
// reads or writes.
#include "interpreter/text/preprocessor.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Refit.h"
#include "interpreter/text/preproc_expr.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/memory/stack_room.h"
#include "interpreter/text/source_table.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"

InputSource* preproc_input = nullptr;
int32_t preproc_input_depth = 0;
ScriptTextOrigin preproc_text_origin = SCRIPT_TEXT_GAME;
void (*preproc_comment_hook)(const char* text) = nullptr;

namespace {

// Marker bytes of the expander; the line reader drops them from the input.
constexpr char PAINT_MARK = '\x01';  // the next identifier is never expanded
constexpr char PARAM_MARK = '\x02';  // followed by PARAM_BASE + parameter index
constexpr int PARAM_BASE = 0x80;     // index bytes never equal a blank, '#' or a quote

constexpr int MAX_PARAMETERS = 127;
constexpr size_t MAX_DIRECTIVE_WORD = 27;

// Expansion budgets. A line (with the lines its calls take in) may produce
// OUTPUT_PER_BYTE bytes a byte of itself, and at least MIN_OUTPUT; no text
// made on the way (an argument, its expansion, a result) is larger than
// OUTPUT_PER_BYTE bytes a byte of the line, and at least MIN_PIECE. The text
// it scans on the way (every rescanned result and every argument, with
// STEP_WORK more for each) may reach LINE_WORK, WORK_PER_BYTE a byte of the
// line and WORK_PER_OUTPUT a byte it produced: enough for a nest that hands
// its text down dozens of levels, or a million small expansions, little
// enough that a runaway is refused in a fraction of a second, whatever the
// rest of the text holds. A text's lines together have the same budgets by
// the text's length, with TEXT_MIN_OUTPUT and TEXT_WORK, so that many lines
// cost no more than a long one.
constexpr size_t MIN_OUTPUT = size_t(16) << 20;
constexpr size_t MIN_PIECE = size_t(4) << 20;
constexpr size_t TEXT_MIN_OUTPUT = size_t(64) << 20;
constexpr size_t OUTPUT_PER_BYTE = 16;
constexpr size_t LINE_WORK = size_t(36) << 20;
constexpr size_t TEXT_WORK = size_t(64) << 20;
constexpr size_t WORK_PER_BYTE = 16;
constexpr size_t WORK_PER_OUTPUT = 4;
constexpr size_t STEP_WORK = 16;
// The records of the macro expansions in progress on a line, each a macro
// whose text is still read (a chain of nested expansions; a call whose
// result ends in a call): 4 MiB, about 52,000 expansions.
constexpr size_t LIVE_RECORD_BYTES = size_t(4) << 20;

const char* const CONSOLE_NAME = "::script::";

InputSource* console_source = nullptr;
bool has_pushed_char = false;
int pushed_char = 0;
std::string line_buf;
std::string out_buf;
bool defined_builtins = false;

// One open conditional group. Lines are skipped while the group's branch is
// not active or the group was opened inside a skipped region.
struct CondGroup {
  bool outer_skipping;
  bool active;
  bool taken;  // a branch of the group has been taken (or must never be)
};
std::vector<CondGroup> cond_stack;

enum DynamicMacro : uint8_t { NOT_DYNAMIC, DYN_FILE, DYN_LINE, DYN_DATE, DYN_TIME };

struct MacroRecord {
  std::string name;
  std::string text;  // parameters encoded as PARAM_MARK, number
  int32_t parameter_count = 0;
  bool function_like = false;
  std::vector<uint8_t> paste_marks;
  const char* file = nullptr;
  ScriptTextOrigin origin = SCRIPT_TEXT_ENGINE;  // of the text that defined it
  // A game's #undef of an engine macro: hides that macro from game texts
  // only. It has no text and never expands.
  bool removal = false;
  DynamicMacro dynamic = NOT_DYNAMIC;
  int32_t expanding = 0;  // live expansions: on the chain while nonzero
  int32_t slot = 0;       // position in the macro table
  // The macros an object-like text names, where they stand, found once for
  // the table as it is (`named_generation`) and the origin that reads it:
  // a nest of small expansions rescans their texts without a look-up.
  struct Named {
    uint32_t at;
    MacroRecord* macro;
  };
  std::vector<Named> named;
  uint64_t named_generation = 0;  // 0: not found yet
  ScriptTextOrigin named_origin = SCRIPT_TEXT_ENGINE;
};

// Changes with every change of the macro indexes: what a text names is
// found again.
uint64_t macro_generation = 1;

// The containers that own macro records live as long as the process and are
// never destroyed, so the records stay reachable until exit. The engine's
// macros and the game's (definitions and removals) are indexed apart: a name
// may have one of each, and each text sees them by its own origin.
using MacroIndex = std::unordered_map<std::string_view, MacroRecord*>;
std::vector<MacroRecord*>& macro_table = *new std::vector<MacroRecord*>;
MacroIndex& engine_macros = *new MacroIndex;
MacroIndex& game_macros = *new MacroIndex;

// While a mark is open every change of the macro table is logged, so that a
// roll-back can undo definitions and #undefs alike.
struct MacroLogEntry {
  bool removed;
  int32_t index;
  MacroRecord* record;  // owned by the log while removed
};
std::vector<MacroLogEntry>& macro_log = *new std::vector<MacroLogEntry>;
size_t macro_tombstones = 0;  // empty slots of the table
int32_t macro_live = 0;  // definitions, removals not counted
int32_t open_marks = 0;

std::vector<std::string> include_path_list;
std::vector<uint8_t> pointer_stack;  // 1 safe, 0 unsafe

int32_t live_expansions = 0;
bool expansion_failed = false;

// The expansion of one line: its size with the lines its calls took in,
// what it produced and scanned, and what the text's budgets leave it.
struct LineBudget {
  size_t line_bytes = 0;
  size_t produced = 0;
  size_t work = 0;
  size_t text_output = MIN_OUTPUT;
  size_t text_work = LINE_WORK;
};
LineBudget line_budget;

size_t saturating_left(size_t budget, size_t used) { return used < budget ? budget - used : 0; }

size_t output_limit() {
  return std::min(line_budget.text_output, std::max(MIN_OUTPUT, OUTPUT_PER_BYTE * line_budget.line_bytes));
}

// The most a text made on the way may hold.
size_t piece_limit() {
  return std::min(output_limit(), std::max(MIN_PIECE, OUTPUT_PER_BYTE * line_budget.line_bytes));
}

size_t work_limit() {
  size_t own = LINE_WORK + WORK_PER_BYTE * line_budget.line_bytes;
  return WORK_PER_OUTPUT * line_budget.produced + std::min(line_budget.text_work, own);
}

// Counts one step of `bytes` scanned; false once the line is past its budget.
bool charge_work(size_t bytes) {
  line_budget.work += bytes + STEP_WORK;
  return line_budget.work <= work_limit();
}

int parameter_index(char byte) { return static_cast<unsigned char>(byte) - PARAM_BASE; }

// First character of a piece as the lexer will see it (a paint mark is dropped).
char first_char(std::string_view piece) {
  return piece.size() > 1 && piece[0] == PAINT_MARK ? piece[1] : piece[0];
}

bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_ident_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ident_char(int c) { return is_ident_start(c) || is_digit(c); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Index past the closing quote of the literal whose opening quote is at
// `open` (a backslash escapes the next character); npos when it is unclosed.
size_t literal_end(std::string_view text, size_t open) {
  char quote = text[open];
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == quote) return i + 1;
  }
  return std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Sources and characters

void set_current_file() {
  symbol_current_file = preproc_input ? preproc_input->file_name : CONSOLE_NAME;
}

void pop_source() {
  InputSource* source = preproc_input;
  if (!source || source == console_source) return;
  preproc_input = source->previous;
  --preproc_input_depth;
  delete source;
  if (preproc_input && preproc_input != console_source) preproc_text_origin = preproc_input->origin;
  set_current_file();
}

int read_char() {
  if (has_pushed_char) {
    has_pushed_char = false;
    return pushed_char;
  }
  InputSource* source = preproc_input;
  if (!source || source->kind == INPUT_CONSOLE || source->left <= 0 || !source->text) return -1;
  --source->left;
  return static_cast<unsigned char>(source->text[source->position++]);
}

void unread_char(int c) {
  has_pushed_char = true;
  pushed_char = c;
}

void raise_line() {
  if (preproc_input) ++preproc_input->line;
}

// ---------------------------------------------------------------------------
// The line reader

void read_block_comment() {
  std::string text;
  int previous = 0;
  for (;;) {
    int c = read_char();
    if (c == -1) break;
    if (c == '\n') raise_line();
    if (previous == '*' && c == '/') {
      if (!text.empty()) text.pop_back();  // the '*' of the closing mark
      break;
    }
    if (preproc_comment_hook) text += static_cast<char>(c);
    previous = c;
  }
  if (preproc_comment_hook) preproc_comment_hook(text.c_str());
}

void read_line_comment() {
  std::string text;
  int previous = 0;
  for (;;) {
    int c = read_char();
    if (c == -1) break;
    if (c == '\r') continue;
    if (c == '\n') {
      if (previous == '\\') {  // a backslash carries the comment on
        raise_line();
        previous = 0;
        continue;
      }
      unread_char(c);
      break;
    }
    if (preproc_comment_hook) text += static_cast<char>(c);
    previous = c;
  }
  if (preproc_comment_hook) preproc_comment_hook(text.c_str());
}

// A backslash: joins the next line, or is copied with the next character.
// False when it was the last character of the source.
bool read_backslash() {
  int next = read_char();
  if (next == '\r') {
    int after = read_char();
    if (after == '\n') next = '\n';
    else unread_char(after);
  }
  if (next == '\n') {
    raise_line();
    return true;
  }
  if (next == -1) {
    preproc_error("Unexpected end of file");
    return false;
  }
  line_buf += '\\';
  if (next != '\r') line_buf += static_cast<char>(next);
  return true;
}

// Characters the line reader copies as they are (outside quotes), so that
// runs of them are copied at once.
const auto plain_chars = [] {
  std::array<bool, 256> plain{};
  for (int c = 0; c < 256; c++) plain[c] = true;
  for (int c : {0, int(PAINT_MARK), int(PARAM_MARK), int('\r'), int('\n'), int('\\'), int('"'),
                int('\''), int('/'), 0xFF})
    plain[c] = false;
  return plain;
}();

void read_logical_line() {
  line_buf.clear();
  int quote = 0;
  for (;;) {
    InputSource* source = preproc_input;
    if (!has_pushed_char && !quote && source && source->kind != INPUT_CONSOLE && source->text &&
        source->left > 0) {
      const unsigned char* text = reinterpret_cast<const unsigned char*>(source->text) + source->position;
      int32_t n = 0;
      // Blanks and empty lines before a line are passed over at once.
      if (line_buf.empty())
        for (; n < source->left && (is_space(text[n]) || text[n] == '\r'); n++)
          if (text[n] == '\n') ++source->line;
      int32_t start = n;
      while (n < source->left && plain_chars[text[n]]) n++;
      if (n > 0) {
        line_buf.append(reinterpret_cast<const char*>(text) + start, size_t(n - start));
        source->position += n;
        source->left -= n;
        continue;
      }
    }
    int c = read_char();
    if (c == -1) {
      if (preproc_input == console_source) return;
      if (!line_buf.empty()) {
        // A last line without a newline is numbered like every other line.
        raise_line();
        return;
      }
      if (preproc_input->previous == console_source && !cond_stack.empty()) {
        preproc_error("unterminated `#if' conditional");
        cond_stack.clear();
      }
      pop_source();
      if (preproc_input != console_source) continue;
      return;
    }
    if (c == 0 || c == PAINT_MARK || c == PARAM_MARK || c == '\r') continue;
    if (c == '\n') {
      raise_line();
      if (line_buf.empty() && preproc_input != console_source) continue;
      if (quote) {
        if (preproc_skipping()) line_buf += static_cast<char>(quote);
        else preproc_error(quote == '"' ? "unbalanced \"" : "unbalanced '");
      }
      return;
    }
    if (c == '\\') {
      if (!read_backslash()) return;
      continue;
    }
    if (quote) {
      line_buf += static_cast<char>(c);
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      line_buf += static_cast<char>(c);
      continue;
    }
    if (c == '/') {
      int next = read_char();
      if (next == '*' || next == '/') {
        if (next == '*') read_block_comment();
        else read_line_comment();
        if (!line_buf.empty() && line_buf.back() != ' ') line_buf += ' ';
        continue;
      }
      line_buf += '/';
      if (next == '\n') {  // copied with the '/': the logical line goes on
        raise_line();
        line_buf += '\n';
      } else {
        unread_char(next);
      }
      continue;
    }
    if (is_blank(c) && line_buf.empty()) continue;
    line_buf += static_cast<char>(c);
  }
}

// ---------------------------------------------------------------------------
// The macro table

// Names that may be macros: one bit for each hash of a macro's name, set
// when the macro is added and left set when it goes, so that a line whose
// names all miss it goes to the lexer without the expander.
constexpr uint32_t kFilterBits = uint32_t(1) << 16;
uint64_t macro_filter[kFilterBits / 64];

uint32_t filter_step(uint32_t hash, char c) { return hash * 31 + static_cast<unsigned char>(c); }

bool filter_may_hold(uint32_t hash) {
  hash ^= hash >> 16;
  hash &= kFilterBits - 1;
  return (macro_filter[hash / 64] >> (hash % 64)) & 1;
}

void filter_add(std::string_view name) {
  uint32_t hash = 0;
  for (char c : name) hash = filter_step(hash, c);
  hash ^= hash >> 16;
  hash &= kFilterBits - 1;
  macro_filter[hash / 64] |= uint64_t(1) << (hash % 64);
}

MacroIndex& index_of(const MacroRecord* record) {
  return record->origin == SCRIPT_TEXT_GAME ? game_macros : engine_macros;
}

MacroRecord* find_in(const MacroIndex& index, std::string_view name) {
  if (index.empty()) return nullptr;
  auto found = index.find(name);
  return found == index.end() ? nullptr : found->second;
}

// Origin of the text being read now (a nested text is read whole before the
// one below it goes on).
ScriptTextOrigin reading_origin() {
  return preproc_input && preproc_input != console_source ? preproc_input->origin : preproc_text_origin;
}

// The macro of the name as a text of the origin sees it. An engine text sees
// the engine's macros only, whatever a game defined or removed: a game could
// otherwise name a macro like an identifier the engine splices into its own
// texts, and have its expansion read as a text that may bind addresses and
// run interpreter commands, or remove a macro the engine's texts are built on.
// A game text sees the game's definition of the name, else the engine's
// unless a game text removed it.
MacroRecord* visible_macro(std::string_view name, ScriptTextOrigin origin) {
  if (origin == SCRIPT_TEXT_GAME) {
    if (MacroRecord* own = find_in(game_macros, name)) return own->removal ? nullptr : own;
  }
  return find_in(engine_macros, name);
}

MacroRecord* visible_macro(std::string_view name) { return visible_macro(name, reading_origin()); }

void refresh_dynamic(MacroRecord* macro) {
  const char* file = preproc_input ? preproc_input->file_name : CONSOLE_NAME;
  switch (macro->dynamic) {
    case DYN_FILE: macro->text = std::string("\"") + (file ? file : "") + "\""; break;
    case DYN_LINE: macro->text = std::to_string(preproc_input ? preproc_input->line : 0); break;
    case DYN_DATE: macro->text = "\"Jan  1 2000\""; break;
    case DYN_TIME: macro->text = "\"00:00:00\""; break;
    case NOT_DYNAMIC: break;
  }
}

// Slots of removed macros stay empty until no roll-back mark is open, so a
// removal costs no shifting and logged slot numbers stay valid. Done when
// half the table is empty, or (`always`) when any slot is.
void compact_macros(bool always = false) {
  if (open_marks > 0 || macro_tombstones == 0) return;
  if (!always && (macro_tombstones < 64 || macro_tombstones * 2 <= macro_table.size())) return;
  size_t live = 0;
  for (MacroRecord* record : macro_table) {
    if (!record) continue;
    record->slot = static_cast<int32_t>(live);
    macro_table[live++] = record;
  }
  macro_table.resize(live);
  macro_tombstones = 0;
}

void macro_add(MacroRecord* record) {
  int32_t slot = static_cast<int32_t>(macro_table.size());
  record->slot = slot;
  macro_table.push_back(record);
  index_of(record)[std::string_view(record->name)] = record;
  filter_add(record->name);
  ++macro_generation;
  if (!record->removal) ++macro_live;
  if (open_marks > 0) macro_log.push_back({false, slot, nullptr});
}

// Empties the slot; the caller owns the record afterwards.
MacroRecord* macro_take(int32_t slot) {
  MacroRecord* record = macro_table[slot];
  macro_table[slot] = nullptr;
  index_of(record).erase(std::string_view(record->name));
  ++macro_generation;
  ++macro_tombstones;
  if (!record->removal) --macro_live;
  return record;
}

void macro_remove(MacroRecord* record) {
  int32_t slot = record->slot;
  macro_take(slot);
  if (open_marks > 0) {
    macro_log.push_back({true, slot, record});
  } else {
    delete record;
    compact_macros();
  }
}

// Puts a removed record back into its slot (roll-back).
void macro_restore(int32_t slot, MacroRecord* record) {
  macro_table[slot] = record;
  record->slot = slot;
  index_of(record)[std::string_view(record->name)] = record;
  filter_add(record->name);
  ++macro_generation;
  --macro_tombstones;
  if (!record->removal) ++macro_live;
}

// Drops the last slot (roll-back of a definition).
void macro_drop_last() {
  MacroRecord* record = macro_table.back();
  macro_table.pop_back();
  if (record) {
    index_of(record).erase(std::string_view(record->name));
    ++macro_generation;
    if (!record->removal) --macro_live;
    delete record;
  } else {
    --macro_tombstones;
  }
}

// ---------------------------------------------------------------------------
// Expansion

// The run of name characters and dots that ends a text which only grows,
// followed as it grows: each look reads only what was added since the last,
// so that a text of "x.x.x..." is not read again at every piece.
struct TailRun {
  size_t end = 0;    // the text's size at the last look
  size_t start = 0;  // where the run that ended there starts

  bool starts_with_digit(std::string_view text) {
    if (end > text.size()) end = start = 0;
    size_t i = text.size();
    while (i > end && (is_ident_char(text[i - 1]) || text[i - 1] == '.')) --i;
    if (i > end) start = i;
    end = text.size();
    return start < end && is_digit(text[start]);
  }
};

// True when text ending in `before` followed by the character `next` would
// run together into one token. `tail` follows `before` from look to look.
bool needs_separator(std::string_view before, char next, TailRun& tail) {
  if (before.empty()) return false;
  char a = before.back();
  if (is_space(a) || is_space(next)) return false;
  if (is_ident_char(a) && is_ident_char(next)) return true;
  // Only a number takes a '.' into itself.
  if (next == '.' && is_ident_char(a)) return tail.starts_with_digit(before);
  if (a == '.' && is_digit(next)) return true;
  static const char* const glue = "+-*/%<>=!&|^#.:";
  return std::strchr(glue, a) && std::strchr(glue, next);
}

void append_separated(std::string& out, std::string_view piece, TailRun& tail) {
  if (piece.empty()) return;
  if (needs_separator(out, first_char(piece), tail)) out += ' ';
  out.append(piece);
}

// Appends the text without its paint marks, a run at a time.
void append_unmarked(std::string& out, std::string_view text) {
  for (size_t mark; (mark = text.find(PAINT_MARK)) != std::string_view::npos; text.remove_prefix(mark + 1))
    out.append(text.substr(0, mark));
  out.append(text);
}

std::array<bool, 256> plain_except(std::initializer_list<char> special) {
  std::array<bool, 256> plain{};
  plain.fill(true);
  for (char c : special) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}

// Appends an argument quoted: quotes and backslashes escaped, blank runs
// outside literals shrunk to one blank. It is written in place, within the
// most it can take: twice the argument and the quotes.
void append_stringized(std::string& out, std::string_view argument) {
  size_t begin = out.size();
  out.resize(begin + 2 * argument.size() + 2);
  char* const first = out.data() + begin;
  char* w = first;
  *w++ = '"';
  int quote = 0;
  for (size_t i = 0; i < argument.size(); ++i) {
    char c = argument[i];
    if (c == PAINT_MARK) continue;
    if (!quote && is_space(c)) {
      if (w[-1] != ' ' && w - first > 1) *w++ = ' ';
      continue;
    }
    if (quote) {
      if (c == '\\' && i + 1 < argument.size()) {
        *w++ = '\\';
        *w++ = '\\';
        c = argument[++i];
        if (c == '"' || c == '\\') *w++ = '\\';
        *w++ = c;
        continue;
      }
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
    if (c == '"' || c == '\\') *w++ = '\\';
    *w++ = c;
  }
  while (w - first > 1 && w[-1] == ' ') --w;
  *w++ = '"';
  out.resize(static_cast<size_t>(w - out.data()));
}

// A message at a given line: an error found after the text it belongs to
// has ended (the input is then another source, or none).
void error_at_line(int32_t line, const char* message) {
  message_forward("Error: line %d: %s\n", static_cast<int>(line), message);
  ++script_message_count;
  script_error_flag = 1;
}

// Characters an argument list is copied through at once: none opens a
// literal, nests, closes or splits the list.
const auto argument_plain = plain_except({'"', '\'', '(', ')', '{', '}', ','});

// What a character starts for the expander.
enum CharClass : uint8_t { CHAR_OTHER, CHAR_NAME, CHAR_DIGIT, CHAR_QUOTE, CHAR_DOT, CHAR_PAINT };

const auto char_classes = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; c++) {
    if (is_ident_start(c)) classes[c] = CHAR_NAME;
    else if (is_digit(c)) classes[c] = CHAR_DIGIT;
    else if (c == '"' || c == '\'') classes[c] = CHAR_QUOTE;
    else if (c == '.') classes[c] = CHAR_DOT;
    else if (c == PAINT_MARK) classes[c] = CHAR_PAINT;
  }
  return classes;
}();

uint8_t class_of(char c) { return char_classes[static_cast<unsigned char>(c)]; }

bool in_name(char c) { return class_of(c) == CHAR_NAME || class_of(c) == CHAR_DIGIT; }

// Where the first name at or after `pos` that the expander must look at
// starts: a painted name, or a macro the text sees; `text.size()` when there
// is none. The text is split into pieces as the expander splits it, so that
// no name is taken for part of a number or a literal. The look ends after
// the piece that reaches `span` bytes; it returns where it stopped. The
// macro found is put in `*found`.
size_t next_macro_name(std::string_view line, size_t pos, size_t span = std::string_view::npos,
                       MacroRecord** found = nullptr) {
  const char* text = line.data();
  size_t size = line.size();
  size_t stop = span < size - pos ? pos + span : size;
  while (pos < stop) {
    switch (class_of(text[pos])) {
      case CHAR_QUOTE:
        pos = std::min(literal_end(line, pos), size);
        break;
      case CHAR_PAINT:
        return pos;
      case CHAR_NAME: {
        size_t start = pos;
        uint32_t hash = 0;
        while (pos < size && in_name(text[pos])) hash = filter_step(hash, text[pos++]);
        MacroRecord* macro = filter_may_hold(hash) ? visible_macro(std::string_view(text + start, pos - start)) : nullptr;
        if (macro) {
          if (found) *found = macro;
          return start;
        }
        break;
      }
      case CHAR_DOT:
        if (!(pos + 1 < size && is_digit(text[pos + 1]))) {
          ++pos;
          while (pos < size && class_of(text[pos]) == CHAR_OTHER) ++pos;
          break;
        }
        [[fallthrough]];
      case CHAR_DIGIT:
        ++pos;
        while (pos < size && (in_name(text[pos]) || text[pos] == '.' ||
                              ((text[pos] == '+' || text[pos] == '-') && (text[pos - 1] == 'e' || text[pos - 1] == 'E'))))
          ++pos;
        break;
      default:
        ++pos;
        while (pos < size && class_of(text[pos]) == CHAR_OTHER) ++pos;
        break;
    }
  }
  return pos;
}

// False when the expander would copy the line as it is: no name in it is a
// macro the text sees.
bool line_needs_expander(std::string_view line) { return next_macro_name(line, 0) < line.size(); }

class Expander {
 public:
  Expander(std::string& out, bool more_lines, int depth)
      : out_(out), out_start_(out.size()), more_lines_(more_lines), depth_(depth) {}

  ~Expander() {
    while (segments_.size() > 1) pop_segment();
  }

  // Expands a text the expander keeps (and may lengthen with the lines a
  // call takes in).
  void run(std::string text) {
    segments_.push_back({std::move(text), {}, 0, nullptr});
    segments_.back().text = segments_.back().own;
    run_bottom();
  }

  // Expands a text that outlives the expander, without a copy.
  void run_view(std::string_view text) {
    segments_.push_back({{}, text, 0, nullptr});
    run_bottom();
  }

 private:
  struct Segment {
    std::string own;        // the text, unless it reads one that outlives it
    std::string_view text;  // what it reads
    size_t pos;
    MacroRecord* macro;  // disabled while the segment is live
    // The macro whose own text the segment reads, with its names found
    // (names_of), and the first of them not yet passed; NULL otherwise.
    const MacroRecord* named = nullptr;
    size_t next_named = 0;
  };

  static constexpr size_t SPAN = size_t(64) << 10;
  // The records of the expansions in progress, of every expander of the
  // line, take at most LIVE_RECORD_BYTES.
  static constexpr int32_t MAX_LIVE_EXPANSIONS = int32_t(LIVE_RECORD_BYTES / sizeof(Segment));

  // Segments never move while they live: a segment's text may be its own.
  std::deque<Segment> segments_;
  std::string& out_;
  size_t out_start_;
  TailRun tail_;  // of out_
  bool more_lines_;
  bool text_ended_ = false;  // a call's arguments ran past the end of the text
  int depth_;
  bool boundary_ = false;

  void run_bottom() {
    // An argument's expander runs inside the call's: the stack bounds how
    // deep arguments nest.
    if (depth_ > 0 && !stack_has_room()) {
      fail("Macro expansion nested too deeply for the compiler's stack");
    }
    for (;;) {
      Segment* segment = current();
      if (!segment) break;
      preproc_check_stop();
      if (expansion_failed) {
        emit_rest();
        break;
      }
      // Pieces that are no macro (other names, numbers, literals and the
      // rest) go out together, a span at a time between looks at the stop.
      std::string_view text = segment->text;
      size_t start = segment->pos;
      MacroRecord* macro = nullptr;
      size_t stop = segment->named ? next_named(*segment, &macro) : next_macro_name(text, start, SPAN, &macro);
      if (stop > start) {
        segment->pos = stop;
        emit(text.substr(start, stop - start));
        if (!macro || expansion_failed) continue;
      }
      identifier(*segment, macro);
    }
  }

  // Stops the expansion of this line, reporting once.
  static void fail(const char* message) {
    if (!expansion_failed) preproc_error("%s", message);
    expansion_failed = true;
    compile_refuse();
  }

  // As fail, but the budget is reported only once per source.
  static void fail_budget() {
    InputSource* source = preproc_input != console_source ? preproc_input : nullptr;
    if (!expansion_failed && !(source && source->expansion_refused)) preproc_error("Macro expansion too large");
    if (source) source->expansion_refused = true;
    expansion_failed = true;
    compile_refuse();
  }

  void pop_segment() {
    Segment& top = segments_.back();
    if (top.macro) {
      --top.macro->expanding;
      --live_expansions;
    }
    segments_.pop_back();
    boundary_ = true;
  }

  // The top segment with text left, popping finished expansions; NULL when
  // the bottom text is read too.
  Segment* current() {
    for (;;) {
      Segment& top = segments_.back();
      if (top.pos < top.text.size()) return &top;
      if (segments_.size() == 1) return nullptr;
      pop_segment();
    }
  }

  // Writes a piece out; a painted name gets its mark in front.
  void emit(std::string_view piece, bool painted = false) {
    if (piece.empty() && !painted) return;
    char first = painted ? (piece.empty() ? PAINT_MARK : piece[0]) : first_char(piece);
    // A growth of the output that would pass the game's memory is not made:
    // the text is refused, and leaves at the next step.
    size_t need = out_.size() + piece.size() + 2;
    if (need > out_.capacity() && !compile_memory_fits(std::max(need, 2 * out_.capacity()) - out_.capacity())) return;
    if (boundary_ && needs_separator(out_, first, tail_)) out_ += ' ';
    boundary_ = false;
    if (painted) out_ += PAINT_MARK;
    out_.append(piece);
    // What an argument expands to is held like the line's output, and no
    // larger; only the line's own output earns work.
    size_t made = out_.size() - out_start_;
    if (depth_ == 0) line_budget.produced = made;
    if (made > (depth_ == 0 ? output_limit() : piece_limit())) fail_budget();
  }

  void emit_rest() {
    for (size_t k = segments_.size(); k-- > 0;) {
      Segment& segment = segments_[k];
      emit(segment.text.substr(segment.pos));
      segment.pos = segment.text.size();
    }
  }

  // Where the next macro name of a segment that reads a macro's own text
  // starts (its text's end when none is left): the names found once.
  static size_t next_named(Segment& segment, MacroRecord** found) {
    const std::vector<MacroRecord::Named>& named = segment.named->named;
    size_t& next = segment.next_named;
    while (next < named.size() && named[next].at < segment.pos) ++next;
    if (next == named.size()) return segment.text.size();
    *found = named[next].macro;
    return named[next].at;
  }

  // The macros an object-like macro's text names, as the text being read
  // sees them, found again when the table has changed since; NULL for a
  // text too long to emit between two looks at the stop at once, and for a
  // dynamic text.
  static const MacroRecord* names_of(MacroRecord* macro) {
    if (macro->function_like || macro->dynamic != NOT_DYNAMIC || macro->text.size() > SPAN) return nullptr;
    ScriptTextOrigin origin = reading_origin();
    if (macro->named_generation == macro_generation && macro->named_origin == origin) return macro;
    macro->named.clear();
    std::string_view text = macro->text;
    for (size_t at = 0;;) {
      MacroRecord* named = nullptr;
      at = next_macro_name(text, at, std::string_view::npos, &named);
      if (at >= text.size()) break;
      macro->named.push_back({static_cast<uint32_t>(at), named});
      // A mark (which a text can hold where the cleaning took it for quoted)
      // goes with the name after it, as the expander reads it.
      if (text[at] == PAINT_MARK) ++at;
      while (at < text.size() && is_ident_char(text[at])) ++at;
    }
    macro->named_generation = macro_generation;
    macro->named_origin = origin;
    return macro;
  }

  // Pushes the expansion of `macro`: `text`, or `view` when `text` is
  // empty (a body that stays as it is while the segment lives).
  void push_segment(std::string text, MacroRecord* macro, std::string_view view = {}) {
    if (!charge_work(text.size() + view.size())) {
      fail_budget();
      return;
    }
    if (live_expansions >= MAX_LIVE_EXPANSIONS) {
      fail("Macro expansion nested too deeply");
      return;
    }
    // What the results and arguments in progress hold is the game's too.
    if (!text.empty()) compile_memory_poll();
    ++macro->expanding;
    ++live_expansions;
    segments_.push_back({std::move(text), view, 0, macro});
    if (view.empty()) segments_.back().text = segments_.back().own;
    else if (view.data() == macro->text.data()) segments_.back().named = names_of(macro);
    boundary_ = true;
  }

  // A painted name, or the name of `macro` (as the text sees it).
  void identifier(Segment& segment, MacroRecord* macro) {
    std::string_view text = segment.text;
    bool painted = text[segment.pos] == PAINT_MARK;
    size_t start = segment.pos + (painted ? 1 : 0);
    size_t end = start;
    while (end < text.size() && is_ident_char(text[end])) ++end;
    segment.pos = end;
    std::string_view word(text.data() + start, end - start);
    if (painted || !macro) {
      emit(word, painted);
      return;
    }
    if (macro->expanding > 0) {
      emit(word, true);
      return;
    }
    if (!macro->function_like) {
      // The macro table does not change during a line's expansion, and a
      // dynamic macro's text only before its segment lives.
      refresh_dynamic(macro);
      push_segment({}, macro, macro->text);
      if (expansion_failed) emit(word);
      return;
    }
    std::string name(word);  // the segment may go while the arguments are read
    if (!paren_follows()) {
      emit(name);
      return;
    }
    std::vector<std::string_view> arguments;  // in raw
    std::string raw;
    if (!collect_arguments(arguments, raw)) {
      emit(name);
      emit(raw);
      return;
    }
    bool no_arguments = macro->parameter_count == 0 && arguments.size() == 1 && arguments[0].empty();
    if (!no_arguments && static_cast<int32_t>(arguments.size()) != macro->parameter_count) {
      preproc_error("Macro syntax error");
      emit(name);
      emit(raw);
      return;
    }
    release_read_segment();
    std::string result = substitute(*macro, arguments);
    if (expansion_failed) {
      emit(name);
      return;
    }
    push_segment(std::move(result), macro);
    if (expansion_failed) emit(name);
  }

  // A segment read to its end stays until the next read pops it, to keep
  // its macro disabled; the text it held goes at once (a nest of calls
  // would hold every level's text until the innermost is read).
  void release_read_segment() {
    Segment& top = segments_.back();
    if (segments_.size() > 1 && top.pos == top.text.size() && !top.own.empty()) {
      std::string().swap(top.own);
      top.text = {};
      top.pos = 0;
    }
  }

  // Looks past blanks, through the live segments, for a '(' that would open
  // an argument list; nothing is consumed. A line end stops the search.
  bool paren_follows() const {
    for (size_t k = segments_.size(); k-- > 0;) {
      const Segment& segment = segments_[k];
      for (size_t p = segment.pos; p < segment.text.size(); ++p) {
        char c = segment.text[p];
        if (is_space(c)) continue;
        return c == '(';
      }
    }
    return false;
  }

  // Next character of the argument text; may finish segments and, at the
  // bottom of a source line, read the next logical line.
  int next_char() {
    for (;;) {
      Segment& top = segments_.back();
      if (top.pos < top.text.size()) return static_cast<unsigned char>(top.text[top.pos++]);
      if (segments_.size() > 1) {
        pop_segment();
        continue;
      }
      if (!more_lines_ || !continue_line(top)) return -1;
    }
  }

  // Lengthens the bottom segment, which is the expander's own, by a line.
  bool continue_line(Segment& bottom) {
    if (preproc_input == console_source) {
      preproc_error("Illegal line continuation during macro expansion");
      return false;
    }
    read_logical_line();
    if (line_buf.empty() && preproc_input == console_source) {
      text_ended_ = true;  // the caller reports it at the line of the call
      return false;
    }
    bottom.own += ' ';
    bottom.own += line_buf;
    bottom.text = bottom.own;
    line_budget.line_bytes += line_buf.size() + 1;
    return true;
  }

  // Copies the characters of the top segment up to the next one that
  // `plain` does not pass (or the segment's end) at once.
  void copy_run(std::string& raw, const std::array<bool, 256>& plain = argument_plain) {
    Segment& top = segments_.back();
    size_t from = top.pos, to = from;
    while (to < top.text.size() && plain[static_cast<unsigned char>(top.text[to])]) ++to;
    // Room for the closing characters that follow a long run.
    size_t need = raw.size() + (to - from);
    if (need > raw.capacity()) raw.reserve(need + need / 4);
    raw.append(top.text.substr(from, to - from));
    top.pos = to;
  }

  // Arguments split at commas outside quotes, () and {}; each trimmed.
  // `raw` receives the call's text as read, from the blanks before '(', and
  // holds the arguments, which are views of it.
  bool collect_arguments(std::vector<std::string_view>& arguments, std::string& raw) {
    const int32_t call_line = preproc_line();
    int c;
    while ((c = next_char()) != '(') raw += static_cast<char>(c);
    raw += '(';
    // Where each argument starts in raw, and the argument being read: the
    // rest of raw.
    std::vector<size_t> starts{raw.size()};
    auto take_argument = [&] { starts.push_back(raw.size()); };
    int depth = 0;
    for (;;) {
      copy_run(raw, argument_plain);
      if (raw.size() > piece_limit()) {
        fail_budget();
        return false;
      }
      c = next_char();
      if (c == -1) {
        if (!more_lines_ || text_ended_) error_at_line(call_line, "Missing `)'");
        return false;
      }
      raw += static_cast<char>(c);
      if (c == '"' || c == '\'') {
        // The literal to its closing quote (a backslash escapes the next
        // character), a segment at a time.
        bool escaped = false;
        for (;;) {
          Segment& top = segments_.back();
          size_t p = top.pos;
          bool closed = false;
          while (p < top.text.size() && !closed) {
            char d = top.text[p++];
            if (escaped) escaped = false;
            else if (d == '\\') escaped = true;
            else closed = d == c;
          }
          raw.append(top.text.substr(top.pos, p - top.pos));
          top.pos = p;
          if (closed) break;
          int d = next_char();  // the literal goes on past the segment
          if (d == -1) break;
          raw += static_cast<char>(d);
          if (escaped) escaped = false;
          else if (d == '\\') escaped = true;
          else if (d == c) break;
        }
        continue;
      }
      if (c == '(' || c == '{') {
        ++depth;
      } else if (c == ')' && depth == 0) {
        take_argument();
        for (size_t k = 0; k + 1 < starts.size(); ++k)
          arguments.push_back(trim(std::string_view(raw).substr(starts[k], starts[k + 1] - 1 - starts[k])));
        // Argument text is read again by every nested level: it counts.
        if (!charge_work(raw.size())) {
          fail_budget();
          return false;
        }
        return true;
      } else if ((c == ')' || c == '}') && depth > 0) {
        --depth;
      } else if (c == ',' && depth == 0) {
        take_argument();
      }
    }
  }

  // The argument's expansion into `store`; true when the argument names no
  // macro and is its own expansion (read once, with the call's text). Any
  // other is read again by an expander of its own: that counts.
  bool expand_argument(std::string_view argument, std::string& store) {
    if (!line_needs_expander(argument)) return true;
    if (!charge_work(argument.size())) {
      fail_budget();
      return false;
    }
    Expander inner(store, false, depth_ + 1);
    inner.run_view(argument);
    return false;
  }

  // The body with its parameters replaced; what it would scan is checked as
  // it grows, so that a parameter used many times is refused early.
  std::string substitute(const MacroRecord& macro, const std::vector<std::string_view>& arguments) {
    const std::string& body = macro.text;
    std::vector<std::string> stores(arguments.size());
    std::vector<std::string_view> expanded(arguments.size());
    std::vector<TailRun> expanded_tails(arguments.size());
    std::vector<bool> done(arguments.size(), false);
    std::string result;
    // Room for the body with each use of a parameter as long as its
    // argument, within what the result may reach: a long result grows
    // without a copy at each doubling.
    size_t estimate = body.size();
    for (size_t i = 0; i + 1 < body.size(); ++i)
      if (body[i] == PARAM_MARK && static_cast<size_t>(parameter_index(body[i + 1])) < arguments.size())
        estimate += arguments[static_cast<size_t>(parameter_index(body[++i]))].size();
    result.reserve(std::min(estimate, piece_limit() + 1));
    TailRun result_tail;
    for (size_t i = 0; i < body.size(); ++i) {
      char c = body[i];
      if (c == '"' || c == '\'') {
        size_t end = std::min(literal_end(body, i), body.size());
        result.append(body, i, end - i);
        i = end - 1;
        continue;
      }
      if (c == '#') {
        size_t next = i + 1;
        if (next < body.size() && body[next] == ' ') ++next;
        if (next + 1 < body.size() && body[next] == PARAM_MARK) {
          if (needs_separator(result, '"', result_tail)) result += ' ';
          append_stringized(result, arguments[parameter_index(body[next + 1])]);
          i = next + 1;
          if (!fits_work(result.size())) break;
          continue;
        }
      }
      if (c == PARAM_MARK && i + 1 < body.size()) {
        size_t index = static_cast<size_t>(parameter_index(body[++i]));
        if (index >= arguments.size()) continue;
        if (macro.paste_marks[index]) {
          append_unmarked(result, arguments[index]);
        } else {
          if (!done[index]) {
            bool itself = expand_argument(arguments[index], stores[index]);
            if (expansion_failed) return result;
            expanded[index] = itself ? arguments[index] : std::string_view(stores[index]);
            done[index] = true;
          }
          append_separated(result, expanded[index], result_tail);
          if (i + 1 < body.size() && !expanded[index].empty() &&
              needs_separator(expanded[index], body[i + 1], expanded_tails[index]))
            result += ' ';
        }
        if (!fits_work(result.size())) break;
        continue;
      }
      result += c;
    }
    return result;
  }

  // Whether a result of `bytes` may still be made and pushed; refuses it
  // when not.
  static bool fits_work(size_t bytes) {
    if (bytes <= piece_limit() && line_budget.work + bytes + STEP_WORK <= work_limit()) return true;
    fail_budget();
    return false;
  }
};

void expand_line(const std::string& line, std::string& out, bool more_lines) {
  InputSource* source = preproc_input != console_source ? preproc_input : nullptr;
  // A text refused once expands nothing more: it has failed, and its later
  // lines would only spend the budget again.
  if (source && source->expansion_refused) {
    out.append(line);
    return;
  }
  line_budget = LineBudget{};
  line_budget.line_bytes = line.size();
  if (source) {
    // The text's budgets cover all its lines: a text of many small lines
    // that each explode must not cost the budget once per line.
    size_t length = static_cast<size_t>(std::max(0, source->position) + std::max(0, source->left));
    size_t produced = static_cast<size_t>(source->produced_bytes);
    line_budget.text_output = saturating_left(std::max(TEXT_MIN_OUTPUT, OUTPUT_PER_BYTE * length), produced);
    line_budget.text_work = saturating_left(TEXT_WORK + WORK_PER_BYTE * length + WORK_PER_OUTPUT * produced,
                                            static_cast<size_t>(source->expanded_bytes));
  }
  size_t start = out.size();
  expansion_failed = false;
  {
    Expander expander(out, more_lines, 0);
    expander.run(line);
  }
  if (source && source == preproc_input) {
    source->expanded_bytes += line_budget.work;
    source->produced_bytes += out.size() - start;
  }
  out.erase(std::remove(out.begin(), out.end(), PAINT_MARK), out.end());
}

// ---------------------------------------------------------------------------
// #define

// Reads a macro definition: name, optional parameter list, replacement text.
// define = name ( "(" [ param { "," param } ] ")" )? replacement
// `origin` is that of the text the definition comes from.
bool parse_define(std::string_view text, ScriptTextOrigin origin) {
  size_t p = 0;
  while (p < text.size() && is_blank(text[p])) ++p;
  size_t name_start = p;
  while (p < text.size() && !is_blank(text[p]) && text[p] != '(') ++p;
  std::string name(text.substr(name_start, p - name_start));
  if (name.empty()) {
    preproc_error("Illegal macro definition");
    return false;
  }
  bool function_like = false;
  std::vector<std::string> parameters;
  if (p < text.size() && text[p] == '(') {
    function_like = true;
    ++p;
    size_t close = text.find(')', p);
    if (close == std::string_view::npos) {
      preproc_error("Illegal macro definition");
      return false;
    }
    std::string_view list = trim(text.substr(p, close - p));
    p = close + 1;
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view parameter = trim(list.substr(0, comma));
      bool valid = !parameter.empty() && is_ident_start(parameter[0]) &&
                   std::all_of(parameter.begin(), parameter.end(), is_ident_char);
      if (!valid) {
        preproc_error("Illegal macro definition");
        return false;
      }
      parameters.emplace_back(parameter);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
      if (trim(list).empty()) {
        preproc_error("Illegal macro definition");
        return false;
      }
    }
    if (parameters.size() > MAX_PARAMETERS) {
      preproc_error("Too many macro parameters (max=%d)", MAX_PARAMETERS);
      return false;
    }
  }
  std::string_view replacement = trim(text.substr(p));

  auto record = std::make_unique<MacroRecord>();
  record->name = name;
  record->function_like = function_like;
  record->parameter_count = static_cast<int32_t>(parameters.size());
  if (!function_like) {
    record->text = std::string(replacement);
  } else {
    // Encode parameters and shrink blank runs, outside quotes.
    std::string encoded;
    for (size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      if (c == '"' || c == '\'') {
        size_t end = literal_end(replacement, i);
        if (end == std::string_view::npos) {
          preproc_error(c == '"' ? "Missing end \" in macro token sequence"
                                 : "Missing end ' in macro token sequence");
          return false;
        }
        encoded.append(replacement.substr(i, end - i));
        i = end - 1;
      } else if (is_space(c)) {
        if (!encoded.empty() && encoded.back() != ' ') encoded += ' ';
      } else if (is_ident_start(c)) {
        size_t end = i;
        while (end < replacement.size() && is_ident_char(replacement[end])) ++end;
        std::string_view word = replacement.substr(i, end - i);
        auto found = std::find(parameters.begin(), parameters.end(), word);
        if (found != parameters.end()) {
          encoded += PARAM_MARK;
          encoded += static_cast<char>(PARAM_BASE + (found - parameters.begin()));
        } else {
          encoded.append(word);
        }
        i = end - 1;
      } else if (is_digit(c)) {
        size_t end = i;
        while (end < replacement.size() && (is_ident_char(replacement[end]) || replacement[end] == '.')) ++end;
        encoded.append(replacement.substr(i, end - i));
        i = end - 1;
      } else {
        encoded += c;
      }
    }
    // Remove each ## with the blanks around it, joining its neighbours.
    std::vector<uint8_t> marks(parameters.size(), 0);
    std::string joined;
    size_t parameter_end = std::string::npos;  // size of `joined` right after a parameter
    int last_parameter = -1;
    for (size_t i = 0; i < encoded.size(); ++i) {
      char c = encoded[i];
      if (c == '"' || c == '\'') {
        size_t end = std::min(literal_end(encoded, i), encoded.size());
        joined.append(encoded, i, end - i);
        i = end - 1;
        continue;
      }
      if (c == PARAM_MARK) {
        joined += c;
        joined += encoded[++i];
        last_parameter = parameter_index(encoded[i]);
        parameter_end = joined.size();
        continue;
      }
      if (c == '#' && i + 1 < encoded.size() && encoded[i + 1] == '#') {
        while (!joined.empty() && joined.back() == ' ' && joined.size() != parameter_end) joined.pop_back();
        if (joined.empty()) {
          preproc_error("macro definition begins with ##");
          return false;
        }
        if (joined.size() == parameter_end && size_t(last_parameter) < marks.size()) marks[last_parameter] = 1;
        i += 2;
        while (i < encoded.size() && encoded[i] == ' ') ++i;
        if (i >= encoded.size()) {
          preproc_error("macro definition ends with ##");
          return false;
        }
        // A mark whose index byte is no parameter's marks nothing.
        if (encoded[i] == PARAM_MARK && i + 1 < encoded.size() &&
            size_t(parameter_index(encoded[i + 1])) < marks.size())
          marks[parameter_index(encoded[i + 1])] = 1;
        --i;
        continue;
      }
      joined += c;
    }
    record->text = std::move(joined);
    record->paste_marks = std::move(marks);
  }
  record->file = preproc_input ? preproc_input->file_name : CONSOLE_NAME;
  record->origin = origin;

  if (MacroRecord* old = visible_macro(record->name, origin)) {
    if (old->function_like != record->function_like || old->parameter_count != record->parameter_count ||
        old->text != record->text) {
      preproc_error("Re-declaration of macro %s", record->name.c_str());
      return false;
    }
    return true;
  }
  // A game's definition takes the place of its removal of the engine's macro.
  if (origin == SCRIPT_TEXT_GAME)
    if (MacroRecord* removal = find_in(game_macros, record->name)) macro_remove(removal);
  macro_add(record.release());
  return true;
}

// ---------------------------------------------------------------------------
// Directives

bool skipping_now() {
  if (cond_stack.empty()) return false;
  const CondGroup& group = cond_stack.back();
  return group.outer_skipping || !group.active;
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view first_word(std::string_view text) {
  text = skip_blanks(text);
  size_t end = 0;
  while (end < text.size() && !is_space(text[end])) ++end;
  return text.substr(0, end);
}

bool evaluate_condition(std::string_view text) {
  std::string expression(text);
  return if_expression_eval(expression) != 0;
}

// if = "#if" expression
void directive_if(std::string_view rest) {
  bool outer = skipping_now();
  bool value = false;
  if (!outer) {
    if (trim(rest).empty()) preproc_error("empty '#if' directive");
    else value = evaluate_condition(rest);
  }
  cond_stack.push_back({outer, value, outer || value});
}

// ifdef = ("#ifdef" | "#ifndef") name
void directive_ifdef(std::string_view rest, bool want_defined) {
  bool outer = skipping_now();
  bool value = false;
  if (!outer) {
    std::string_view name = first_word(rest);
    if (name.empty() || !is_ident_start(name[0])) {
      preproc_error("Illegal macro identifier");
    } else {
      value = (visible_macro(name) != nullptr) == want_defined;
    }
  }
  cond_stack.push_back({outer, value, outer || value});
}

// elif = "#elif" expression
void directive_elif(std::string_view rest) {
  if (cond_stack.empty()) return;
  CondGroup& group = cond_stack.back();
  if (group.outer_skipping) return;
  if (group.taken) {
    group.active = false;
    return;
  }
  bool value = evaluate_condition(rest);
  cond_stack.back().active = value;
  cond_stack.back().taken = value;
}

void directive_else() {
  if (cond_stack.empty()) {
    preproc_error("Unmatched #else");
    return;
  }
  CondGroup& group = cond_stack.back();
  if (group.outer_skipping) return;
  group.active = !group.taken;
  group.taken = true;
}

void directive_endif() {
  if (cond_stack.empty()) {
    preproc_error("Unmatched #endif");
    return;
  }
  cond_stack.pop_back();
}

// include = "#include" ( '"' name '"' | "<" name ">" | word )
void directive_include(std::string_view rest) {
  rest = trim(rest);
  if (rest.empty()) {
    preproc_error("empty '#include' directive");
    return;
  }
  std::string name;
  if (rest[0] == '"' || rest[0] == '<') {
    char close = rest[0] == '"' ? '"' : '>';
    size_t end = rest.find(close, 1);
    if (end == std::string_view::npos) {
      preproc_error(close == '"' ? "Missing \"" : "Missing >");
      return;
    }
    name = std::string(rest.substr(1, end - 1));
  } else {
    name = preproc_expand_text(std::string(first_word(rest)));
  }
  preproc_error("failed to open include file %s", name.c_str());
}

void set_pointer_kind(bool unsafe) { type_default_unsafe = unsafe; }

// pragma = "#pragma" ( "push_safeptr" | "push_unsafeptr" | "pop_ptr" | text )
void directive_pragma(std::string_view rest) {
  std::string text = preproc_expand_text(std::string(trim(rest)));
  std::string_view view = trim(text);
  if (view.empty()) return;
  if (view.find("push_safeptr") != std::string_view::npos) {
    pointer_stack.push_back(1);
    set_pointer_kind(false);
  } else if (view.find("push_unsafeptr") != std::string_view::npos) {
    pointer_stack.push_back(0);
    set_pointer_kind(true);
  } else if (view.find("pop_ptr") != std::string_view::npos) {
    if (!pointer_stack.empty()) pointer_stack.pop_back();
    set_pointer_kind(!pointer_stack.empty() && pointer_stack.back() == 0);
  } else {
    message_forward("Warning: Unrecognised pragma (%s): %s line  %d\n", std::string(view).c_str(),
                    preproc_input && preproc_input->file_name ? preproc_input->file_name : "",
                    static_cast<int>(preproc_line()));
  }
}

// A game text's #undef of an engine macro leaves the engine's record for the
// engine's texts and hides it from game texts with a removal record.
void directive_undef(std::string_view rest) {
  std::string_view name = first_word(rest);
  if (reading_origin() == SCRIPT_TEXT_ENGINE) {
    if (MacroRecord* macro = find_in(engine_macros, name)) macro_remove(macro);
    return;
  }
  MacroRecord* own = find_in(game_macros, name);
  if (own && own->removal) return;
  if (own) macro_remove(own);
  if (!find_in(engine_macros, name)) return;
  auto removal = std::make_unique<MacroRecord>();
  removal->name = std::string(name);
  removal->file = preproc_input ? preproc_input->file_name : CONSOLE_NAME;
  removal->origin = SCRIPT_TEXT_GAME;
  removal->removal = true;
  macro_add(removal.release());
}

// directive = "#" [ word rest ]
void run_directive() {
  std::string_view line = std::string_view(line_buf).substr(1);
  line = skip_blanks(line);
  if (line.empty()) return;
  size_t length = 0;
  while (length < line.size() && ((line[length] >= 'a' && line[length] <= 'z') ||
                                  (line[length] >= 'A' && line[length] <= 'Z')))
    ++length;
  std::string_view word = line.substr(0, length);
  std::string_view rest = line.substr(length);
  bool skipping = skipping_now();
  if (length > MAX_DIRECTIVE_WORD) word = std::string_view();

  if (word == "define") {
    if (skipping) return;
    if (trim(rest).empty()) preproc_error("empty '#define' directive");
    else parse_define(rest, reading_origin());
  } else if (word == "elif") {
    directive_elif(rest);
  } else if (word == "else") {
    directive_else();
  } else if (word == "endif") {
    directive_endif();
  } else if (word == "error") {
    if (skipping) return;
    std::string text = preproc_expand_text(std::string(trim(rest)));
    preproc_error("%s", text.empty() ? "#error" : text.c_str());
  } else if (word == "if") {
    directive_if(rest);
  } else if (word == "ifdef") {
    directive_ifdef(rest, true);
  } else if (word == "ifndef") {
    directive_ifdef(rest, false);
  } else if (word == "include") {
    if (!skipping) directive_include(rest);
  } else if (word == "pragma") {
    if (!skipping) directive_pragma(rest);
  } else if (word == "undef") {
    if (!skipping) directive_undef(rest);
  } else {
    preproc_error("undefined or invalid # directive");
  }
}

void drop_sources_above(int32_t depth) {
  while (preproc_input && preproc_input != console_source && preproc_input_depth > depth) pop_source();
  has_pushed_char = false;
}

void clear_sources() {
  while (preproc_input && preproc_input != console_source) pop_source();
  has_pushed_char = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations

void preproc_error(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  message_forward("Error: line %d: %s\n", static_cast<int>(preproc_line()), message);
  ++script_message_count;
  script_error_flag = 1;
}

void preproc_stop_compile() {
  // The engine's own texts are short, and the shutdown after a stop needs
  // them (to remove what the game defined).
  // A refused text has its one message already; a stop on its way out adds none.
  if (compile_refused) throw CompileStopped{};
  if (!vm_stop_requested() || reading_origin() == SCRIPT_TEXT_ENGINE) return;
  // A stop may come before the text's first line.
  if (preproc_line() > 0) {
    preproc_error("%s", kCompileStoppedText);
  } else {
    message_forward("Error: %s\n", kCompileStoppedText);
    ++script_message_count;
    script_error_flag = 1;
  }
  throw CompileStopped{};
}

bool preproc_skipping() { return skipping_now(); }

int preproc_pointer_kind() { return type_default_unsafe ? 0 : 1; }

int preproc_startup() {
  clear_sources();
  if (console_source) {
    preproc_input = console_source->previous;
    delete console_source;
    console_source = nullptr;
  }
  const char* name = intern_table_add(&source_file_table, CONSOLE_NAME);
  if (!name) return 0;
  console_source = new InputSource{INPUT_CONSOLE, name, 0, nullptr, 0, 0, SCRIPT_TEXT_ENGINE, preproc_input, 0, 0, false};
  preproc_input = console_source;
  preproc_input_depth = 0;
  set_current_file();
  line_buf.clear();
  out_buf.clear();
  cond_stack.clear();
  if (!defined_builtins) {
    defined_builtins = true;
    static const struct { const char* text; DynamicMacro kind; } builtins[] = {
        {"__FILE__=emp", DYN_FILE}, {"__LINE__=emp", DYN_LINE}, {"__DATE__=emp", DYN_DATE},
        {"__TIME__=emp", DYN_TIME}, {"__STDC__=1", NOT_DYNAMIC}};
    for (const auto& builtin : builtins) {
      define_macro_text(builtin.text);
      std::string_view name_part(builtin.text);
      name_part = name_part.substr(0, name_part.find('='));
      if (MacroRecord* macro = find_in(engine_macros, name_part)) macro->dynamic = builtin.kind;
    }
  }
  return 1;
}

void preproc_shutdown() {
  clear_sources();
  delete console_source;
  console_source = nullptr;
  preproc_input = nullptr;
  preproc_input_depth = 0;
  for (MacroRecord* macro : macro_table) delete macro;
  macro_table.clear();
  macro_tombstones = 0;
  macro_live = 0;
  engine_macros.clear();
  game_macros.clear();
  ++macro_generation;
  std::fill(std::begin(macro_filter), std::end(macro_filter), 0);
  for (MacroLogEntry& entry : macro_log)
    if (entry.removed) delete entry.record;
  macro_log.clear();
  open_marks = 0;
  include_path_list.clear();
  pointer_stack.clear();
  set_pointer_kind(false);
  cond_stack.clear();
  line_buf = std::string();
  out_buf = std::string();
  defined_builtins = false;
  symbol_current_file = CONSOLE_NAME;
}

InputSource* preproc_push_text(int32_t kind, const char* file_name, const char* display_name) {
  (void)display_name;
  if (!console_source) preproc_startup();
  const char* name = intern_table_add(&source_file_table, file_name ? file_name : "STRING");
  if (!name) return nullptr;
  auto* source = new InputSource{kind, name, 0, nullptr, 0, 0, SCRIPT_TEXT_GAME, preproc_input, 0, 0, false};
  preproc_input = source;
  ++preproc_input_depth;
  preproc_text_origin = SCRIPT_TEXT_GAME;
  set_current_file();
  return source;
}

InputSource* preproc_push_string(const char* text, int32_t length, const char* file_name,
                                 ScriptTextOrigin origin) {
  InputSource* source = preproc_push_text(INPUT_TEXT, file_name, file_name);
  if (!source) return nullptr;
  source->text = text;
  source->position = 0;
  source->left = length;
  source->origin = origin;
  preproc_text_origin = origin;
  return source;
}

char* preproc_next_line() {
  if (!console_source) preproc_startup();
  for (;;) {
    compile_memory_poll();
    preproc_check_stop();
    read_logical_line();
    bool at_console = preproc_input == console_source;
    if (!line_buf.empty() && line_buf[0] == ':') {
      if (skipping_now()) {
        if (at_console) { out_buf.clear(); break; }
        continue;
      }
      out_buf = line_buf;
      break;
    }
    if (!line_buf.empty() && line_buf[0] == '#') {
      run_directive();
      if (at_console) { out_buf.clear(); break; }
      continue;
    }
    if (skipping_now()) {
      if (at_console) { out_buf.clear(); break; }
      continue;
    }
    out_buf.clear();
    if (line_needs_expander(line_buf)) expand_line(line_buf, out_buf, true);
    else out_buf.swap(line_buf);
    break;
  }
  if (preproc_input == console_source) out_buf += '\xFF';
  return out_buf.data();
}

void preproc_release_buffers() {
  constexpr size_t kKept = size_t(64) << 10;
  if (line_buf.capacity() > kKept) std::string().swap(line_buf);
  if (out_buf.capacity() > kKept) std::string().swap(out_buf);
}

void preproc_trim() {
  if (open_marks > 0) return;
  compact_macros(true);
  Refit(macro_table);
  Refit(macro_log);
  Refit(engine_macros);
  Refit(game_macros);
  // The names the game's macros set stand out of the filter again, and the
  // engine's macros find what their texts name anew.
  std::fill(std::begin(macro_filter), std::end(macro_filter), 0);
  for (MacroRecord* record : macro_table) {
    filter_add(record->name);
    std::vector<MacroRecord::Named>().swap(record->named);
    record->named_generation = 0;
  }
  ++macro_generation;
  std::string().swap(line_buf);
  std::string().swap(out_buf);
  Refit(cond_stack);
  Refit(include_path_list);
  Refit(pointer_stack);
}

std::string preproc_expand_text(const std::string& text) {
  std::string out;
  expand_line(text, out, false);
  return out;
}

int define_macro_text(const char* text) {
  if (!text) return 0;
  std::string copy(text);
  // The line reader drops the expander's marker bytes; this text bypasses it.
  copy.erase(std::remove_if(copy.begin(), copy.end(), [](char c) { return c == PAINT_MARK || c == PARAM_MARK; }),
             copy.end());
  size_t equals = copy.find('=');
  if (equals != std::string::npos) copy[equals] = ' ';
  else copy += " 1";
  int errors = script_message_count;
  parse_define(copy, SCRIPT_TEXT_ENGINE);
  return script_message_count == errors ? 1 : 0;
}

void macro_remove_file(const char* file_name) {
  if (!file_name) return;
  for (int32_t slot = static_cast<int32_t>(macro_table.size()); slot-- > 0;) {
    MacroRecord* macro = slot < static_cast<int32_t>(macro_table.size()) ? macro_table[slot] : nullptr;
    if (macro && macro->file && std::strcmp(macro->file, file_name) == 0) macro_remove(macro);
  }
}

bool macro_remove_files(const char* const* file_names, size_t count, bool (*give_up)()) {
  std::unordered_set<std::string_view> wanted;
  for (size_t i = 0; i < count; i++)
    if (file_names[i]) wanted.emplace(file_names[i]);
  // Macros share their file's name: each copy met is looked up once.
  std::unordered_map<const char*, bool> verdicts;
  constexpr int32_t kLookEvery = 4096;
  int32_t until_look = kLookEvery;
  for (int32_t slot = static_cast<int32_t>(macro_table.size()); slot-- > 0;) {
    if (--until_look == 0) {
      until_look = kLookEvery;
      if (give_up && give_up()) return false;
    }
    MacroRecord* macro = slot < static_cast<int32_t>(macro_table.size()) ? macro_table[slot] : nullptr;
    if (!macro || !macro->file) continue;
    auto [verdict, added] = verdicts.emplace(macro->file, false);
    if (added) verdict->second = wanted.count(macro->file) != 0;
    if (verdict->second) macro_remove(macro);
  }
  return true;
}

bool macro_defined(const char* name) { return visible_macro(name) != nullptr; }

void macro_remove_game() {
  for (int32_t slot = static_cast<int32_t>(macro_table.size()); slot-- > 0;) {
    MacroRecord* macro = slot < static_cast<int32_t>(macro_table.size()) ? macro_table[slot] : nullptr;
    if (macro && macro->origin == SCRIPT_TEXT_GAME) macro_remove(macro);
  }
}

const char* macro_text(const char* name) {
  MacroRecord* macro = visible_macro(name);
  return macro && !macro->function_like ? macro->text.c_str() : nullptr;
}

int32_t macro_count() { return macro_live; }

std::vector<std::string> macro_listing() {
  std::vector<std::string> listing;
  for (const MacroRecord* macro : macro_table) {
    if (!macro) continue;
    std::string entry = macro->name;
    if (macro->function_like) entry += "(" + std::to_string(macro->parameter_count) + ")";
    entry += ' ';
    entry += macro->file ? macro->file : "";
    entry += ": ";
    // A dynamic macro's text is made anew at every use.
    if (macro->removal) entry += "(removed from game texts)";
    else entry += macro->dynamic == NOT_DYNAMIC ? macro->text : std::string("(dynamic)");
    listing.push_back(std::move(entry));
  }
  return listing;
}

PreprocMark preproc_mark() {
  PreprocMark mark;
  mark.macros = static_cast<int32_t>(macro_table.size());
  mark.macro_log = static_cast<int32_t>(macro_log.size());
  mark.include_paths = static_cast<int32_t>(include_path_list.size());
  mark.file_names = source_file_table.count();
  mark.pointer_kinds = pointer_stack;
  mark.pointer_unsafe = type_default_unsafe;
  ++open_marks;
  return mark;
}

static void close_mark() {
  if (open_marks > 0) --open_marks;
  if (open_marks == 0) {
    for (MacroLogEntry& entry : macro_log)
      if (entry.removed) delete entry.record;
    macro_log.clear();
    compact_macros();
  }
}

void preproc_release_mark(const PreprocMark& mark) {
  (void)mark;
  close_mark();
}

void preproc_reset_to_mark(const PreprocMark& mark) {
  cond_stack.clear();
  // Undo the logged changes newest first; what is left above the mark (a
  // change made while no mark was open) goes too.
  int32_t first = std::clamp<int32_t>(mark.macro_log, 0, static_cast<int32_t>(macro_log.size()));
  for (int32_t k = static_cast<int32_t>(macro_log.size()); k-- > first;) {
    MacroLogEntry& entry = macro_log[k];
    if (entry.removed) macro_restore(entry.index, entry.record);
    else macro_drop_last();
  }
  macro_log.resize(first);
  while (static_cast<int32_t>(macro_table.size()) > mark.macros) macro_drop_last();
  clear_sources();
  if (static_cast<int32_t>(include_path_list.size()) > mark.include_paths)
    include_path_list.resize(std::max(0, mark.include_paths));
  intern_table_truncate(&source_file_table, mark.file_names);
  pointer_stack = mark.pointer_kinds;
  set_pointer_kind(mark.pointer_unsafe);
  close_mark();
}

int include_path_add(const char* path) {
  if (!path) return 0;
  if (std::find(include_path_list.begin(), include_path_list.end(), path) == include_path_list.end())
    include_path_list.emplace_back(path);
  return 1;
}

int include_path_remove(const char* path) {
  if (!path) return 0;
  auto found = std::find(include_path_list.begin(), include_path_list.end(), path);
  if (found == include_path_list.end()) return 0;
  include_path_list.erase(found);
  return 1;
}

const std::vector<std::string>& include_paths() { return include_path_list; }

void preproc_drop_inputs_above(int32_t depth) { drop_sources_above(depth); }
