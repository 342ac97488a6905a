// The parser's side of the token stream: reading and pushing back tokens
// (the current line number follows every token, for the messages), the
// expected-token check that also resynchronises after an error, and the
// token classes the grammar decides on.
#pragma once
#include <cstdint>

#include "interpreter/driver/script_errors.h"
#include "interpreter/text/lexer.h"
#include "interpreter/text/preprocessor.h"

// Tokens read and not pushed back so far in this text.
extern uint64_t tokens_consumed_count;

// Reads the next token; its code. The token's record is lex_token.
// Inline, as the parser reads every token several times. Both reads leave
// the compile of a game text by CompileStopped once a stop was requested
// (see preproc_check_stop), so whatever holds the parse state as it unwinds
// gives it back.
inline int32_t next_token() {
  preproc_check_stop();
  int32_t token = lex_next_token();
  // What the parse holds besides code and lines (operands, types, symbols)
  // is looked at every few thousand tokens.
  if (__builtin_expect((++tokens_consumed_count & 4095) == 0, 0))
    compile_memory_poll();
  // The end of input keeps the line of the last token (the source is gone).
  if (token != TOK_END)
    script_error_line = preproc_line();
  return token;
}
// Pushes the current token back.
inline void unread_token() {
  lex_unread_token();
  if (tokens_consumed_count > 0)
    tokens_consumed_count--;
}
// Reads the next token and pushes it back; its code.
inline int32_t peek_token() {
  preproc_check_stop();
  int32_t token = lex_peek_token();
  if (token != TOK_END)
    script_error_line = preproc_line();
  return token;
}
// Tokens read so far in this text (the statement loop's progress check).
inline uint64_t tokens_consumed() { return tokens_consumed_count; }
inline void tokens_reset() { tokens_consumed_count = 0; }

// Reads the next token. Outside recovery: 1 when it is the expected one;
// otherwise "Expected %s" with the text, the token is pushed back, 0. In
// recovery: tokens are skipped up to the expected token or a ';' (which is
// pushed back when it is not the expected token) and recovery ends, 1; the
// end of input gives 0 and recovery goes on.
int expect_token(int32_t token, const char* text);

// The symbol of an identifier or type-name token.
Symbol* token_symbol();

// `auto`, `char`, `const`, `double`, `enum`, `extern`, `float`, `int`,
// `long`, `register`, `short`, `signed`, `static`, `struct`, `typedef`,
// `union`, `unsigned`, `void`, `volatile` or a type name.
bool token_starts_declaration(int32_t token);
// The keywords of a type name (no storage class) or a type name.
bool token_starts_type_name(int32_t token);
