// The lexer: turns preprocessed lines into tokens for the parser. It keeps a
// ring of the last three tokens so the parser can step back, decodes
// constants into their values and classes, builds string literals in tracked
// script memory and looks every identifier up in the symbol table, creating
// a fresh symbol for a name it has never seen.
#pragma once
#include <cstdint>

#include "interpreter/compiler/type_nodes.h"

enum TokenCode : int32_t {
  TOK_END = 0,
  TOK_PERCENT = '%',
  TOK_STAR = '*',
  TOK_PLUS = '+',
  TOK_MINUS = '-',
  TOK_DOT = '.',
  TOK_SLASH = '/',

  TOK_AUTO = 300,
  TOK_BREAK = 301,
  TOK_CASE = 302,
  TOK_CHAR = 303,
  TOK_CONST = 304,
  TOK_CONTINUE = 305,
  TOK_DEFAULT = 306,
  TOK_DO = 307,
  TOK_DOUBLE = 308,
  TOK_LONGJMP = 309,  // __longjmp
  TOK_SETJMP = 310,   // __setjmp
  TOK_ELSE = 311,
  TOK_ENUM = 312,
  TOK_EXTERN = 313,
  TOK_FLOAT = 314,
  TOK_FOR = 315,
  TOK_GOTO = 316,
  TOK_IF = 318,
  TOK_INT = 319,
  TOK_LONG = 320,
  TOK_REGISTER = 321,
  TOK_RETURN = 322,
  TOK_SAFE = 323,
  TOK_SHORT = 324,
  TOK_SIGNED = 325,
  TOK_SIZEOF = 326,
  TOK_STATIC = 327,
  TOK_STRUCT = 328,
  TOK_SWITCH = 329,
  TOK_TYPEDEF = 330,
  TOK_UNION = 331,
  TOK_UNSIGNED = 332,
  TOK_UNSAFE = 333,
  TOK_VOID = 334,
  TOK_VOLATILE = 335,
  TOK_WHILE = 336,

  TOK_STRING_LITERAL = 353,
  TOK_CHAR_CONSTANT = 354,
  TOK_INT_CONSTANT = 358,
  TOK_UINT_CONSTANT = 359,
  TOK_LONG_CONSTANT = 360,
  TOK_ULONG_CONSTANT = 361,
  TOK_FLOAT_CONSTANT = 362,
  TOK_DOUBLE_CONSTANT = 363,
  TOK_IDENTIFIER = 364,
  TOK_TYPE_NAME = 365,

  TOK_INC = 367,
  TOK_DEC = 368,
  TOK_ARROW = 369,
  TOK_SHL = 370,
  TOK_SHR = 371,
  TOK_LT = 374,
  TOK_LE = 375,
  TOK_EQ = 376,
  TOK_NE = 377,
  TOK_GT = 378,
  TOK_GE = 379,
  TOK_LOGICAL_OR = 380,
  TOK_BIT_OR = 381,
  TOK_XOR = 382,
  TOK_LOGICAL_AND = 383,
  TOK_BIT_AND = 384,
  TOK_NOT = 386,
  TOK_ASSIGN = 388,
  TOK_ADD_ASSIGN = 389,
  TOK_SUB_ASSIGN = 390,
  TOK_MUL_ASSIGN = 391,
  TOK_DIV_ASSIGN = 392,
  TOK_MOD_ASSIGN = 393,
  TOK_SHR_ASSIGN = 394,
  TOK_SHL_ASSIGN = 395,
  TOK_AND_ASSIGN = 396,
  TOK_OR_ASSIGN = 397,
  TOK_XOR_ASSIGN = 398,
  TOK_LINE_COMMENT = 399,
};

inline bool token_is_assignment(int32_t token) { return token >= TOK_ASSIGN && token <= TOK_XOR_ASSIGN; }

// The ring of the last three tokens; lex_token points at the current one.
// The lexer fills only the token code and the value of a slot:
//   int, char constants   value.i[0]
//   float, double         value.d (a float constant already rounded to float)
//   string literal        value.w[0] address, w[1] lower bound = address,
//                         w[2] upper bound = address + length + 1; the
//                         tracked block (script_space_pointer of the address)
//                         belongs to the parser from then on
//   identifier, type name value.ptr = the Symbol
extern Operand lex_ring[3];
extern Operand* lex_token;

// The ring's counters, for the inline reads below.
struct LexRingState {
  int32_t next;         // slot that receives (or already holds) the next token
  int32_t read;         // tokens read, counted up to 3
  int32_t pushed_back;  // tokens pushed back and not read again
};
extern LexRingState lex_ring_state;

// Lexes a new token into lex_token; its code.
int32_t lex_read_token();

// Reads the next token (or returns a pushed-back one) and returns its code.
inline int32_t lex_next_token() {
  LexRingState& ring = lex_ring_state;
  lex_token = &lex_ring[ring.next];
  ring.next = ring.next == 2 ? 0 : ring.next + 1;
  if (ring.read < 3) ++ring.read;
  if (ring.pushed_back > 0) {
    --ring.pushed_back;  // the slot still holds that token
    return lex_token->token;
  }
  return lex_token->token = lex_read_token();
}

// The code of the next token, leaving the ring as lex_next_token followed
// by lex_unread_token leaves it.
inline int32_t lex_peek_token() {
  LexRingState& ring = lex_ring_state;
  Operand* slot = &lex_ring[ring.next];
  int32_t token;
  if (ring.pushed_back > 0) {
    token = slot->token;
  } else {
    lex_token = slot;
    token = slot->token = lex_read_token();
    ring.pushed_back = 1;
  }
  if (ring.read > 2) ring.read = 2;
  lex_token = &lex_ring[ring.next == 0 ? 2 : ring.next - 1];
  return token;
}

// Pushes the current token back; nothing when no token has been read.
inline void lex_unread_token() {
  LexRingState& ring = lex_ring_state;
  if (ring.read == 0) return;
  ring.next = ring.next == 0 ? 2 : ring.next - 1;
  ++ring.pushed_back;
  --ring.read;
  lex_token = &lex_ring[ring.next == 0 ? 2 : ring.next - 1];
}
// Next character of the current line (0 at the line end while a token is
// under way, and at the end of the input).
int lex_next_char();
// Tokens pushed back and not read again yet, in the order they will come:
// their count, and the i-th of them.
int lex_pending_count();
Operand* lex_pending_token(int i);
// Resets the lexer for a new text: fetches its first line, clears the ring
// and the counters and makes the ordinary name space current.
void lex_reset();
