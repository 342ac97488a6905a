// Declarators, parameter lists and type names.
//
// Each function reads one grammar symbol and puts the type nodes it builds
// in front of the operand's chain: a suffix (array or function) goes in front
// of everything read so far, and a run of stars goes in front of the nodes
// of the direct declarator that follows it. The chain then stands in reverse
// order in front of the base nodes, which type_reverse_declarator mends.
#include "interpreter/compiler/declarators.h"

#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/declarations.h"
#include "interpreter/compiler/expressions.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"

namespace {

// Puts a run of pointer nodes (front first, tail last) in front of the
// nodes that were added since `mark` (the operand's head at that time).
void put_pointers_in_front(Operand* operand, TypeNode* pointers) {
  if (!pointers)
    return;
  TypeNode* tail = pointers;
  while (tail->next)
    tail = tail->next;
  tail->next = operand->type;
  operand->type = pointers;
}


// Adjusts a parameter's own type: a function is a pointer to it, an array a
// pointer to its element.
void adjust_parameter_type(Symbol* symbol) {
  TypeNode* head = symbol->type;
  if (!head)
    return;
  if (head->code == TYPE_PROTOTYPE || head->code == TYPE_FUNCTION) {
    if (TypeNode* pointer = type_node_new(TYPE_POINTER, head)) {
      pointer->base_mark = head->base_mark;
      symbol->type = pointer;
      symbol_cell_type_refresh(symbol);
    }
  } else if (head->code == TYPE_ARRAY) {
    if ((head = symbol_type_own(symbol))) {
      head->code = TYPE_POINTER;
      head->flags = static_cast<uint8_t>(type_default_unsafe ? TYPE_FLAG_UNSAFE : 0);
      head->length = 0;
    }
  }
}

// True when the token can only start a parameter list (after "(").
bool starts_parameter_list(int32_t token) {
  return token == ')' || token_starts_declaration(token);
}

}  // namespace

TypeNode* function_node_of(TypeNode* type) {
  while (type && (type->code == TYPE_POINTER || type->code == TYPE_INDIRECTION))
    type = type->next;
  return type && code_is_function(type->code) ? type : nullptr;
}

// pointer = "*" ("const" | "volatile" | "safe" | "unsafe")* pointer?
TypeNode* pointer_declarators() {
  TypeChainScope head;
  TypeNode** tail = &head.chain;
  for (;;) {
    TypeNode* node = type_node_new(TYPE_POINTER, nullptr);
    if (!node)
      break;
    *tail = node;
    tail = &node->next;
    int32_t token;
    for (;;) {
      token = next_token();
      if (token == TOK_CONST) node->flags |= TYPE_FLAG_READ_ONLY;
      else if (token == TOK_VOLATILE) {}
      else if (token == TOK_SAFE) node->flags &= static_cast<uint8_t>(~TYPE_FLAG_UNSAFE);
      else if (token == TOK_UNSAFE) node->flags |= TYPE_FLAG_UNSAFE;
      else break;
    }
    if (token != '*') {
      unread_token();
      break;
    }
  }
  // The chain is read left to right: the first star stands outermost in
  // front, and the reversal makes the one nearest the name the outermost.
  return head.release();
}

// declarator = "*" pointer direct-declarator | direct-declarator
void declarator(Operand* operand, int32_t token) {
  CompileDepth depth;
  if (!depth.ok)
    return;
  if (token == TOK_IDENTIFIER || token == TOK_TYPE_NAME || token == '(') {
    direct_declarator(operand, token);
    return;
  }
  if (token == '*') {
    TypeChainScope pointers(pointer_declarators());
    direct_declarator(operand, next_token());
    put_pointers_in_front(operand, pointers.release());
    return;
  }
  report_error("Declarator error");
  unread_token();
}

// direct-declarator = ("(" declarator ")" | identifier) suffix*
void direct_declarator(Operand* operand, int32_t token) {
  if (token == '(') {
    declarator(operand, next_token());
    expect_token(')', " )");
  } else if (token == TOK_IDENTIFIER || token == TOK_TYPE_NAME) {
    operand->symbol = token_symbol();
    operand->name_space = symbol_name_space;
  } else {
    report_error("Direct declarator error");
    unread_token();
    return;
  }
  declarator_suffixes(operand);
}

// suffix = "[" size? "]" | "(" parameters ")"
void declarator_suffixes(Operand* operand) {
  for (;;) {
    int32_t token = next_token();
    if (token == '[') {
      array_declarator(operand);
    } else if (token == '(') {
      function_declarator(operand);
      if (compiler.parameter_depth > 0)
        scope_remove_level(compiler.scope_level + 1);
    } else {
      unread_token();
      return;
    }
  }
}

// array = "[" assignment? "]"
void array_declarator(Operand* operand) {
  OperandScope size;
  parse_assignment_expression(size.get());
  uint32_t length = 0;
  int code = head_code(size.get());
  bool constant = !size->loaded && operand_is_constant(size.get());
  if (constant && (code == TYPE_INT || code == TYPE_UNSIGNED || code == TYPE_ULONG)) {
    length = size->value.w[0];
  } else if (constant || (code != TYPE_VOID && compiler.abstract_depth == 0)) {
    report_error("Constant int expression needed");
  }
  if (TypeNode* node = operand_push_node(operand, TYPE_ARRAY))
    node->length = length;
  expect_token(']', " ]");
}

// parameters = ")" | parameter-list ")"
void function_declarator(Operand* operand) {
  if (!type_make_function(operand)) {
    expect_token(')', " )");
    return;
  }
  FunctionInfo* info = operand->type->function_info;
  int32_t token = next_token();
  if (token == ')') {
    // f(): one unnamed "..." parameter.
    TypeNode* ellipsis = type_node_new(TYPE_ELLIPSIS, nullptr);
    function_param_append(info, ellipsis, nullptr);
    type_free_chain(ellipsis);
    return;
  }
  if (token_starts_declaration(token)) {
    unread_token();
    compiler.scope_level++;
    if (compiler.parameter_depth++ == 0)
      compiler.parameter_slot_base = local_cells_in_use();
    int32_t saved = local_cells_in_use();
    parameter_list(info);
    set_local_cells_in_use(saved);
    compiler.parameter_depth--;
    compiler.scope_level--;
  } else if (token == TOK_IDENTIFIER) {
    report_error("Unknown type '%s': possible old C type declaration", token_symbol()->name);
    // Skip the names.
    while (token != ')' && token != ';' && token != TOK_END && token != '{')
      token = next_token();
    unread_token();
  } else {
    report_error("Syntax error");
    unread_token();
  }
  expect_token(')', " )");
}

// parameter-specifiers = specifiers parameter-declarator
void parameter_specifiers(Operand* operand) {
  declaration_specifiers(operand);
  parameter_declarator(operand);
}

// parameter-list = parameter ("," (parameter | "..."))*
constexpr int MAX_PARAMETERS = 4096;
void parameter_list(FunctionInfo* info) {
  for (int count = 0;; count++) {
    int32_t token = next_token();
    OperandScope parameter;
    parameter->name_space = NAME_SPACE_ORDINARY;
    if (token_starts_declaration(token)) {
      parameter_specifiers(parameter.get());
    } else if (token == TOK_IDENTIFIER) {
      report_error("Unknown type '%s'", token_symbol()->name);
      type_reset_to_int(parameter.get());
    } else {
      report_error("Parameter declaration error");
      unread_token();
      return;
    }
    if (parameter->symbol) {
      declare(parameter.get());
      Symbol* symbol = parameter->symbol;
      if (symbol) {
        adjust_parameter_type(symbol);
        function_add_parameter(info, symbol->type, symbol->name);
      }
    } else {
      parameter->type = type_reverse_declarator(parameter->type);
      function_add_parameter(info, parameter->type, nullptr);
    }
    if (!parameter_list_more(info))
      return;
    if (count + 1 >= MAX_PARAMETERS) {
      report_error("Too many parameters (max=%d)", MAX_PARAMETERS);
      return;
    }
  }
}

// After a parameter: true when another parameter follows; "..." ends the list.
bool parameter_list_more(FunctionInfo* info) {
  int32_t token = next_token();
  if (token != ',') {
    unread_token();
    return false;
  }
  token = next_token();
  if (token != '.') {
    unread_token();
    return true;
  }
  if (next_token() != '.' || next_token() != '.') {
    report_error("Expected ...");
    unread_token();
    return false;
  }
  TypeNode* ellipsis = type_node_new(TYPE_ELLIPSIS, nullptr);
  function_param_append(info, ellipsis, nullptr);
  type_free_chain(ellipsis);
  return false;
}

// parameter-declarator = pointer? parameter-direct-declarator
void parameter_declarator(Operand* operand) {
  CompileDepth depth;
  if (!depth.ok)
    return;
  int32_t token = next_token();
  if (token == '*') {
    TypeChainScope pointers(pointer_declarators());
    parameter_direct_declarator(operand);
    put_pointers_in_front(operand, pointers.release());
    return;
  }
  unread_token();
  parameter_direct_declarator(operand);
}

// parameter-direct-declarator = (identifier | "(" parameter-declarator ")"
//                               | "(" parameters ")" | nothing) suffix*
void parameter_direct_declarator(Operand* operand) {
  int32_t token = next_token();
  if (token == TOK_IDENTIFIER || token == TOK_TYPE_NAME) {
    operand->symbol = token_symbol();
    operand->name_space = NAME_SPACE_ORDINARY;
  } else if (token == '(') {
    int32_t after = peek_token();
    if (starts_parameter_list(after)) {
      function_declarator(operand);
      scope_remove_level(compiler.scope_level + 1);
    } else {
      parameter_paren_declarator(operand);
    }
  } else if (token == '[') {
    unread_token();
  } else if (token == ',' || token == ')') {
    unread_token();
    return;
  } else {
    report_error("Parameter declaration error");
    unread_token();
    return;
  }
  declarator_suffixes(operand);
}

// "(" parameter-declarator ")"
void parameter_paren_declarator(Operand* operand) {
  parameter_declarator(operand);
  expect_token(')', " )");
}

// type-name = specifiers abstract-declarator?
int parse_type_name(Operand* operand) {
  int32_t token = next_token();
  if (!token_starts_type_name(token)) {
    unread_token();
    return 0;
  }
  type_specifiers(operand, token, nullptr);
  more_specifiers(operand);
  token = next_token();
  if (token == '(' || token == '*' || token == '[') {
    compiler.abstract_depth++;
    abstract_declarator(operand, token);
    compiler.abstract_depth--;
    operand->type = type_reverse_declarator(operand->type);
  } else if (token == TOK_IDENTIFIER) {
    report_error("extraneous identifier `%s'", token_symbol()->name);
  } else {
    unread_token();
  }
  return 1;
}

// Marks the specifier nodes read so far as base nodes (the head: the walks
// look for the first base-marked node).
void more_specifiers(Operand* operand) {
  if (operand->type && !operand->type->base_mark)
    if (TypeNode* head = type_own(&operand->type))
      head->base_mark = 1;
}

// abstract-declarator = "*" pointer abstract-after-pointer | "(" abstract-paren
//                     | "[" abstract-suffixes
void abstract_declarator(Operand* operand, int32_t token) {
  CompileDepth depth;
  if (!depth.ok)
    return;
  if (token == '*') {
    TypeChainScope pointers(pointer_declarators());
    abstract_after_pointer(operand);
    put_pointers_in_front(operand, pointers.release());
  } else if (token == '(') {
    abstract_paren(operand);
  } else if (token == '[') {
    unread_token();
    abstract_suffixes(operand);
  } else if (token == TOK_IDENTIFIER) {
    report_error("extraneous identifier `%s'", token_symbol()->name);
  } else {
    unread_token();
  }
}

// abstract-after-pointer = ("(" abstract-paren | "[" abstract-suffixes)?
void abstract_after_pointer(Operand* operand) {
  int32_t token = next_token();
  if (token == '(' || token == '[') {
    abstract_declarator(operand, token);
  } else if (token == TOK_IDENTIFIER) {
    report_error("extraneous identifier `%s'", token_symbol()->name);
  } else {
    unread_token();
  }
}

// abstract-paren = "(" abstract-declarator ")" abstract-suffixes
//                | "(" parameters ")" abstract-suffixes
void abstract_paren(Operand* operand) {
  int32_t token = next_token();
  if (token == '(' || token == '*' || token == '[') {
    abstract_declarator(operand, token);
    expect_token(')', " )");
  } else if (starts_parameter_list(token)) {
    unread_token();
    function_declarator(operand);
    scope_remove_level(compiler.scope_level + 1);
  } else {
    if (token == TOK_IDENTIFIER)
      report_error("extraneous identifier `%s'", token_symbol()->name);
    else
      report_error("Abstract declaration error");
    unread_token();
    return;
  }
  abstract_suffixes(operand);
}

// abstract-suffixes = ("[" size? "]" | "(" parameters ")")*
void abstract_suffixes(Operand* operand) {
  for (;;) {
    int32_t token = next_token();
    if (token == '[') {
      array_declarator(operand);
    } else if (token == '(') {
      function_declarator(operand);
      scope_remove_level(compiler.scope_level + 1);
    } else {
      unread_token();
      return;
    }
  }
}
