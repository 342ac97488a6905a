// Token reading for the parser.
#include "interpreter/compiler/tokens.h"

#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/preprocessor.h"

// Steers the parser's token reading: expect_token either checks one token and pushes a wrong one
// back, or, while script_recovery_flag is set, skips ahead to a point where parsing can resume.
// The two classifiers look only at the token code they are given and consume nothing.
uint64_t tokens_consumed_count = 0;

int expect_token(int32_t token, const char* text) {
  int32_t found = next_token();
  if (!script_recovery_flag) {
    if (found == token)
      return 1;
    report_error("Expected %s", text);
    unread_token();
    return 0;
  }
  while (found != token && found != ';') {
    if (found == TOK_END)
      return 0;
    // A skipped string literal still holds a block of the script space that nothing will take
    // over, so it is freed here.
    if (found == TOK_STRING_LITERAL && lex_token->value.w[0])
      xmem_free("", __LINE__, script_space_pointer(lex_token->value.w[0]));
    found = next_token();
  }
  script_recovery_flag = 0;
  if (found != token)
    unread_token();
  return 1;
}

// Valid only while lex_token carries a symbol, as the pointer is cast as it stands.
Symbol* token_symbol() {
  return static_cast<Symbol*>(lex_token->value.ptr);
}

bool token_starts_declaration(int32_t token) {
  switch (token) {
    case TOK_AUTO: case TOK_EXTERN: case TOK_REGISTER: case TOK_STATIC: case TOK_TYPEDEF:
      return true;
    default:
      return token_starts_type_name(token);
  }
}

bool token_starts_type_name(int32_t token) {
  switch (token) {
    case TOK_CHAR: case TOK_CONST: case TOK_DOUBLE: case TOK_ENUM: case TOK_FLOAT:
    case TOK_INT: case TOK_LONG: case TOK_SHORT: case TOK_SIGNED: case TOK_STRUCT:
    case TOK_UNION: case TOK_UNSIGNED: case TOK_VOID: case TOK_VOLATILE: case TOK_TYPE_NAME:
      return true;
    default:
      return false;
  }
}
