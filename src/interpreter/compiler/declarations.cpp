// Declarations.
//
// A declaration is read into one Operand: the specifiers give the base type
// (its nodes carry the base mark), each declarator puts its nodes in front,
// and declare() reverses them and decides what the name becomes. A symbol
// owns its type chain; the declaration's operand keeps a copy that only
// shares the descriptors, so disposing of the operand never touches the
// symbol's type.
//
// Storage: globals and statics get a global cell (aggregates a tracked block
// whose address the cell holds), automatic locals a local cell (aggregates
// room in the frame block, whose address is stored into the cell when the
// declaration is reached), constants no cell at all (their value is the
// symbol's own).
#include "interpreter/compiler/declarations.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/declarators.h"
#include "interpreter/compiler/expressions.h"
#include "interpreter/compiler/function_definition.h"
#include "interpreter/compiler/initialisers.h"
#include "interpreter/compiler/load_store.h"
#include "interpreter/compiler/struct_info.h"
#include "interpreter/compiler/struct_specifiers.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/preprocessor.h"

namespace {

// Lexer-made symbols to free at the end of the item, with their names: a
// symbol may have been declared and freed meanwhile, so it is found by
// pointer in its name's chain before it is touched.
std::vector<std::pair<Symbol*, std::string>> deferred_symbols;

// Set by declare_symbol when the operand took the symbol's own type (so the
// symbol's chain must not be replaced by the operand's).
bool took_symbol_type = false;

const char* keyword_text(int32_t token) {
  switch (token) {
    case TOK_AUTO: return "auto";
    case TOK_EXTERN: return "extern";
    case TOK_REGISTER: return "register";
    case TOK_STATIC: return "static";
    case TOK_TYPEDEF: return "typedef";
    default: return "";
  }
}

uint8_t storage_of(int32_t token) {
  switch (token) {
    case TOK_AUTO: return STORAGE_AUTO;
    case TOK_STATIC: return STORAGE_STATIC;
    case TOK_REGISTER: return STORAGE_REGISTER;
    case TOK_TYPEDEF: return STORAGE_TYPEDEF;
    case TOK_EXTERN: return STORAGE_EXTERN;
    default: return 0;
  }
}

bool is_storage_keyword(int32_t token) {
  return storage_of(token) != 0;
}

bool same_file(const char* a, const char* b) {
  return a == b || (a && b && std::strcmp(a, b) == 0);
}

bool in_current_file(const Symbol* symbol) {
  return same_file(symbol->file, symbol_current_file);
}

// A parameter of the function being defined: a symbol of its outermost
// level named like one of its parameters.
bool is_parameter(const Symbol* symbol) {
  if (symbol->level != 2 || !compiler.current_function)
    return false;
  const TypeNode* function = function_node_of(compiler.current_function->type);
  const FunctionInfo* info = function ? function->function_info : nullptr;
  for (int i = 0; info && i < info->parameter_count; i++)
    if (info->parameters[i].name && std::strcmp(info->parameters[i].name, symbol->name) == 0)
      return true;
  return false;
}

// A fresh symbol of the same name in the current scope, for the operand.
Symbol* new_symbol_like(Operand* operand, Symbol* old) {
  Symbol* fresh = symbol_insert(operand->name_space, old->name, TYPE_IDENTIFIER);
  if (fresh)
    fresh->level = static_cast<uint8_t>(compiler.scope_level);
  return fresh;
}

// Sets the type's head to the single builtin node recoded from the
// operand's function node.
void adopt_operand_type(Operand* operand, Symbol* symbol) {
  TypeNode* copy = type_copy(symbol->type);
  operand_free_type(operand);
  operand->type = copy;
  took_symbol_type = true;
}

// A zeroed tracked block for aggregate storage; code memory, freed by its
// owner (the symbol or a function's static cells).
void* storage_block(uint32_t size) {
  void* block = xmem_try_alloc("", __LINE__, size ? size : 1);
  if (!block) {
    report_error("Not enough memory for %lu bytes of storage", static_cast<unsigned long>(size));
    return nullptr;
  }
  xmem_set_mark("", __LINE__, block, XMEM_MARK_CODE);
  return block;
}

void add_static_cell(FunctionInfo* info, int32_t index) {
  int32_t* grown = static_cast<int32_t*>(
      code_array_room(info->static_cells, size_t(info->static_cell_count + 1) * sizeof(int32_t)));
  if (!grown)
    return;
  info->static_cells = grown;
  info->static_cells[info->static_cell_count++] = index;
}

// A static of a block outlives its symbol: the function being defined owns
// its cell (and the storage the cell gets) and gives both back when it goes;
// outside a function, the text does, until its top level has run.
void own_static_cell(int32_t index) {
  if (compiler.defining_function && compiler.current_function) {
    TypeNode* function = function_node_of(compiler.current_function->type);
    if (function && function->function_info)
      add_static_cell(function->function_info, index);
    return;
  }
  compiler.text_static_cells.push_back(index);
}

// Storage of a declared struct, union or array (declare, step 6).
void give_aggregate_storage(Operand* operand, Symbol* symbol) {
  uint32_t size = type_sizeof(symbol->type);
  uint32_t alignment = type_alignof(symbol->type);
  bool is_static = symbol->storage & STORAGE_STATIC;
  bool automatic = symbol->level >= 2 && !is_static;
  if (automatic) {
    if (compiler.temp_cells > 0)
      compiler.temp_buried = true;
    allocate_frame_object(operand, size, symbol->value, alignment, false);
    return;
  }
  if (symbol->type->flags & TYPE_FLAG_CONSTANT) {
    if (symbol->value.w[0] == 0 || symbol->value.w[0] == 0xFFFFFFFFu) {
      void* block = storage_block(size);
      symbol->value = ScriptValue{};
      symbol->value.w[0] = script_space_address(block);
    }
    return;
  }
  if (global_cell(symbol) && !global_cell_storage(symbol->value.i[0]))
    global_cell_set_storage(symbol->value.i[0], storage_block(size));
}

// `@` is accepted only in texts the engine composes itself.
bool binding_allowed() {
  return preproc_text_origin == SCRIPT_TEXT_ENGINE;
}

// After the declarator: when `@` follows, the declared type becomes a
// reference to it (every node base-marked).
bool take_reference_node(Operand* operand) {
  if (peek_token() != '@')
    return false;
  operand->type = type_reverse_declarator(operand->type);
  // The first base-marked node is the one the walks look for.
  if (TypeNode* head = type_own(&operand->type))
    head->base_mark = 1;
  if (TypeNode* reference = operand_push_node(operand, TYPE_REFERENCE))
    reference->base_mark = 1;
  return true;
}

// Size of an array's element; the error when it is 0.
void check_element_size(Operand* operand) {
  const TypeNode* type = operand->symbol ? operand->symbol->type : operand->type;
  if (head_code(type) != TYPE_ARRAY || operand->storage == STORAGE_TYPEDEF)
    return;
  if (type_sizeof(type->next) == 0) {
    if (const char* name = operand_name(operand))
      report_error("Ilegal size specified for %s", name);
    else
      report_error("Ilegal size specified");
  }
}

void skip_to_semicolon() {
  for (;;) {
    int32_t token = next_token();
    if (token == ';' || token == TOK_END)
      return;
    if (token == TOK_STRING_LITERAL && lex_token->value.w[0])
      xmem_free("", __LINE__, script_space_pointer(lex_token->value.w[0]));
  }
}

}  // namespace

ValueCell* global_cell(const Symbol* symbol) {
  ScriptEnvironment* environment = script_environment;
  if (!environment || !symbol)
    return nullptr;
  int32_t index = symbol->value.i[0];
  if (index < 0 || index >= environment->globals_in_use)
    return nullptr;
  return &environment->global_cells[index];
}

TypeNode* symbol_type_own(Symbol* symbol) {
  TypeNode* before = symbol->type;
  TypeNode* head = type_own(&symbol->type);
  if (head && head != before)
    symbol_cell_type_refresh(symbol);
  return head;
}

void symbol_cell_type_refresh(Symbol* symbol) {
  ScriptEnvironment* environment = script_environment;
  if (!environment || symbol->name_space != NAME_SPACE_ORDINARY || symbol->storage == STORAGE_TYPEDEF)
    return;
  int code = head_code(symbol->type);
  if (code == TYPE_BUILTIN || (symbol->type && (symbol->type->flags & TYPE_FLAG_CONSTANT)))
    return;
  int32_t index = symbol->value.i[0];
  bool global = symbol->level == 1 || (symbol->storage & STORAGE_STATIC);
  if (global && index >= 0 && index < environment->globals_in_use)
    environment->global_info[index].type = symbol->type;
  else if (!global && index >= 0 && index < environment->local_capacity)
    environment->local_types[index] = symbol->type;
}

void defer_lexer_symbol(Symbol* symbol) {
  if (symbol)
    deferred_symbols.emplace_back(symbol, symbol->name);
}

void forget_deferred_symbols() {
  deferred_symbols.clear();
}

void free_deferred_symbols() {
  if (deferred_symbols.empty())
    return;
  std::sort(deferred_symbols.begin(), deferred_symbols.end());
  deferred_symbols.erase(std::unique(deferred_symbols.begin(), deferred_symbols.end()), deferred_symbols.end());
  for (const auto& [symbol, name] : deferred_symbols) {
    bool listed = symbol_listed(symbol, name.c_str());
    // A token the lexer may give again still names it: keep it.
    bool held = false;
    for (int i = 0; i < lex_pending_count(); i++) {
      const Operand* token = lex_pending_token(i);
      if ((token->token == TOK_IDENTIFIER || token->token == TOK_TYPE_NAME) && token->value.ptr == symbol)
        held = true;
    }
    // Only a symbol still in the table and still undeclared.
    if (listed && !held && head_code(symbol->type) == TYPE_IDENTIFIER) {
      symbol_unlink(symbol);
      symbol_free(symbol);
    }
  }
  deferred_symbols.clear();
}

void qualify_declared_type(TypeNode** chain, bool written_const) {
  TypeNode* head = *chain;
  if (!head || code_is_function(head->code))
    return;  // a function type takes no qualifier
  uint8_t marks = TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY;
  if (!written_const && !(head->flags & marks))
    return;
  // What the qualifier makes of the declared object depends on where the
  // declaration stands, not on where a typedef it names was declared: a
  // value known at compile time at file scope, a read-only object in a
  // function or a parameter list; a const pointer is read-only wherever it
  // is, as `* const` makes it.
  bool read_only = head->code == TYPE_POINTER || compiler.parameter_depth > 0 || compiler.defining_function;
  uint8_t mark = read_only ? TYPE_FLAG_READ_ONLY : TYPE_FLAG_CONSTANT;
  type_flags_set(chain, static_cast<uint8_t>((head->flags & ~marks) | mark));
}

void type_reset_to_int(Operand* operand) {
  operand_free_type(operand);
  operand->type = type_node_new(TYPE_INT, nullptr);
  if (operand->type)
    operand->type->base_mark = 1;
}

// specifiers = (storage-class | type-specifier | type-qualifier)+
void type_specifiers(Operand* operand, int32_t first_token, uint8_t* storage) {
  enum { SIZE_NONE, SIZE_SHORT, SIZE_LONG, SIZE_LONG_LONG };
  int32_t base = 0;               // keyword of the base type, or TOK_TYPE_NAME / struct
  TypeChainScope base_chain;      // struct, union, enum or typedef chain
  int size = SIZE_NONE;
  int32_t sign = 0;
  bool is_const = false, is_volatile = false;
  bool storage_filled = storage == nullptr;
  uint8_t storage_class = 0;
  int32_t token = first_token;
  bool invalid = false;
  for (bool first = true;; first = false) {
    if (!first)
      token = next_token();
    if (is_storage_keyword(token)) {
      if (storage_filled) {
        invalid = true;
      } else {
        storage_filled = true;
        storage_class = storage_of(token);
        operand->token = token;
      }
      continue;
    }
    switch (token) {
      case TOK_CHAR: case TOK_INT: case TOK_FLOAT: case TOK_DOUBLE: case TOK_VOID:
        if (base) invalid = true;
        else base = token;
        continue;
      case TOK_STRUCT: case TOK_UNION: case TOK_ENUM: {
        TypeNode* chain = token == TOK_ENUM ? enum_specifier(operand) : struct_specifier(operand, token);
        if (base) {
          invalid = true;
          type_free_chain(chain);
        } else {
          base = token;
          base_chain.chain = chain;
        }
        continue;
      }
      case TOK_TYPE_NAME: {
        Symbol* name = token_symbol();
        if (!base && size == SIZE_NONE && !sign) {
          base = TOK_TYPE_NAME;
          base_chain.chain = type_copy(name->type);
          continue;
        }
        // A type name after a base type: the name being declared, or an error.
        if (name->level != compiler.scope_level || storage_class == STORAGE_TYPEDEF) {
          unread_token();
          break;
        }
        report_error("Illegal use of typedef %s", name->name);
        continue;
      }
      case TOK_SHORT:
        if (size != SIZE_NONE) invalid = true;
        else size = SIZE_SHORT;
        continue;
      case TOK_LONG:
        if (size == SIZE_NONE) size = SIZE_LONG;
        else if (size == SIZE_LONG) size = SIZE_LONG_LONG;
        else invalid = true;
        continue;
      case TOK_SIGNED: case TOK_UNSIGNED:
        if (sign) invalid = true;
        else sign = token;
        continue;
      case TOK_CONST:
        if (is_const) invalid = true;
        is_const = true;
        continue;
      case TOK_VOLATILE:
        if (is_volatile) invalid = true;
        is_volatile = true;
        continue;
      default:
        unread_token();
        break;
    }
    break;
  }
  if (invalid)
    report_error("invalid specification");
  // The type from the slots.
  int code = TYPE_INT;
  bool bad = false;
  switch (base) {
    case 0:
    case TOK_INT:
      if (size == SIZE_SHORT) code = sign == TOK_UNSIGNED ? TYPE_USHORT : TYPE_SHORT;
      else if (size == SIZE_LONG || size == SIZE_LONG_LONG) code = sign == TOK_UNSIGNED ? TYPE_ULONG : TYPE_LONG;
      else code = sign == TOK_UNSIGNED ? TYPE_UNSIGNED : TYPE_INT;
      break;
    case TOK_CHAR:
      code = sign == TOK_UNSIGNED ? TYPE_UCHAR : TYPE_CHAR;
      bad = size != SIZE_NONE;
      break;
    case TOK_FLOAT:
      code = TYPE_FLOAT;
      bad = size != SIZE_NONE || sign;
      break;
    case TOK_DOUBLE:
      code = TYPE_DOUBLE;
      bad = size == SIZE_SHORT || size == SIZE_LONG_LONG || sign;
      break;
    case TOK_VOID:
      code = TYPE_VOID;
      bad = size != SIZE_NONE || sign;
      break;
    default:
      bad = size != SIZE_NONE || sign;
      break;
  }
  if (bad)
    report_error("invalid type specification");
  TypeNode* chain = base_chain.release();
  if (!chain && base != TOK_STRUCT && base != TOK_UNION && base != TOK_ENUM && base != TOK_TYPE_NAME)
    chain = type_node_new(code, nullptr);
  // The walks look for the first base-marked node only: the head is marked,
  // and a typedef's chain behind it stays shared as it is.
  if (chain && !chain->base_mark)
    if (TypeNode* head = type_own(&chain))
      head->base_mark = 1;
  qualify_declared_type(&chain, is_const);
  operand_free_type(operand);
  operand->type = chain;
  if (storage)
    *storage = storage_class;
}

void declaration_specifiers(Operand* operand) {
  int32_t first = lex_token->token;
  uint8_t storage = 0;
  type_specifiers(operand, first, &storage);
  if (!storage) {
    operand->storage = 0;
    return;
  }
  bool file_scope = compiler.scope_level == 1 && !compiler.defining_function && compiler.parameter_depth == 0;
  if ((storage == STORAGE_AUTO || storage == STORAGE_REGISTER) && file_scope) {
    report_error("Illegal storage class usage");
    storage = 0;
  } else if (compiler.parameter_depth > 0 && storage != STORAGE_REGISTER) {
    report_error("Illegal storage class for parameter %s", keyword_text(operand->token));
    storage = 0;
  } else if (storage == STORAGE_EXTERN) {
    report_error(
        "The 'extern' modifier it's not allowed.\n   Try define your variable in the 'Global Code' editor\n"
        "   or in the 'Variables' panel, without 'extern' modifier.");
    storage = 0;
  }
  operand->storage = storage;
}

// declaration = specifiers (";" | declarator (function-body | init-declarator-rest))
int parse_declaration(Operand* operand) {
  operand->loaded = 0;
  int32_t token = next_token();
  if (!token_starts_declaration(token)) {
    unread_token();
    return 0;
  }
  operand->name_space = NAME_SPACE_ORDINARY;
  declaration_specifiers(operand);
  token = next_token();
  if (token == ';') {
    // A struct, union or enum declared without objects: the tag carries it.
  } else if (token == TOK_IDENTIFIER || token == TOK_TYPE_NAME || token == '(' || token == '*') {
    declarator(operand, token);
    parse_function_definition(operand);
  } else {
    report_error("Declaration error");
    if (token != TOK_END)
      skip_to_semicolon();
  }
  release_statement_temporaries();
  return 1;
}

void redeclaration_error(Operand* operand) {
  Symbol* symbol = operand->symbol;
  report_error(" Redeclaration of parameter `%s'\n", symbol ? symbol->name : "");
  if (symbol)
    operand->symbol = new_symbol_like(operand, symbol);
}

void declare_builtin_prototype(Operand* operand) {
  Symbol* symbol = operand->symbol;
  if (peek_token() != ';')
    report_error("Illegal redefinition of builtin function %s", symbol->name);
  if (!in_current_file(symbol) && code_is_function(head_code(symbol->type)))
    symbol_restamp(symbol);
  if (symbol->type && symbol->type->next)
    report_warning("2nd prototype for builtin -> %s", symbol->name);
  if (!code_is_function(head_code(operand->type))) {
    adopt_operand_type(operand, symbol);
    return;
  }
  type_free_chain(symbol->type);
  symbol->type = operand->type;
  operand->type = nullptr;
  if (TypeNode* head = type_own(&symbol->type))
    head->code = TYPE_BUILTIN;
  operand->type = type_copy(symbol->type);
  took_symbol_type = true;
  operand->value = symbol->value;
}

void declare_symbol(Operand* operand) {
  took_symbol_type = false;
  Symbol* symbol = operand->symbol;
  if (!symbol)
    return;
  TypeNode* type = operand->type;
  bool is_static = operand->storage == STORAGE_STATIC;
  bool is_extern = operand->storage & STORAGE_EXTERN;
  bool function_type = head_code(type) == TYPE_FUNCTION || head_code(type) == TYPE_PROTOTYPE;
  bool record = true;
  if (head_code(symbol->type) == TYPE_IDENTIFIER) {
    if (symbol_hidden_match && !is_static && !compiler.defining_function && compiler.parameter_depth == 0 &&
        compiler.struct_depth == 0) {
      redeclaration_error(operand);
    } else if (compiler.scope_level > 1 && !(function_type && compiler.parameter_depth == 0) && !is_extern) {
      // The lexer's symbol of a name met first here may be held by an
      // enclosing declarator (`double *g(double g)`): a block or parameter
      // list declares a symbol of its own, which its end frees; the
      // lexer's goes at the end of the item when nothing declared it.
      defer_lexer_symbol(symbol);
      operand->symbol = new_symbol_like(operand, symbol);
    }
  } else {
    // Whatever this declaration changes of an earlier text's symbol, a
    // roll-back of this text gives back.
    symbol_journal(symbol);
    bool same_scope =
        is_extern || ((symbol->level == compiler.scope_level || (function_type && compiler.parameter_depth == 0)) &&
                      symbol->name_space == operand->name_space);
    if (!same_scope) {
      operand->symbol = new_symbol_like(operand, symbol);
    } else if (!type_equal(type, symbol->type)) {
      int code = head_code(symbol->type);
      if (code == TYPE_BUILTIN) {
        declare_builtin_prototype(operand);
        return;
      }
      if (code == TYPE_REFERENCE) {
        if (is_extern && type_equal(type, symbol->type->next))
          adopt_operand_type(operand, symbol);
        else
          redeclaration_error(operand);
      } else if (symbol->level != compiler.scope_level || (is_static && !in_current_file(symbol))) {
        operand->symbol = new_symbol_like(operand, symbol);
      } else if (function_type && !symbol->defined && code_is_function(code)) {
        // A prototype completed: the new declaration replaces the old type.
      } else {
        redeclaration_error(operand);
      }
    } else {
      int code = head_code(symbol->type);
      if (compiler.defining_function && compiler.scope_level == 2 && is_parameter(symbol)) {
        redeclaration_error(operand);
      } else if (code == TYPE_FUNCTION) {
        if (peek_token() == '{') {
          if (in_current_file(symbol)) {
            FunctionInfo* old_info = symbol->type->function_info;
            FunctionInfo* new_info = type ? type->function_info : nullptr;
            bool unspecified = new_info && new_info->parameter_count > 0 &&
                               head_code(new_info->parameters[0].type) == TYPE_ELLIPSIS;
            if (old_info && new_info && !unspecified) {
              type_descriptor_changed(old_info, &old_info->compared);
              type_descriptor_changed(new_info, &new_info->compared);
              std::swap(old_info->parameter_count, new_info->parameter_count);
              std::swap(old_info->parameters, new_info->parameters);
            }
            symbol_restamp(symbol);
          } else {
            redeclaration_error(operand);
            goto record_it;
          }
        }
        adopt_operand_type(operand, symbol);
        operand->symbol = symbol;
        return;
      } else if (code == TYPE_BUILTIN) {
        declare_builtin_prototype(operand);
        return;
      } else if (in_current_file(symbol) || (!is_static && (head_code(type) == TYPE_PROTOTYPE || is_extern))) {
        // The symbol keeps its chain: other declarations may share the
        // descriptors it owns (variables of a typedef's struct, say), and
        // an array keeps its storage, whose address compiled code holds.
        if (code == TYPE_ARRAY && type_sizeof(type) != type_sizeof(symbol->type)) {
          redeclaration_error(operand);
          goto record_it;
        }
        symbol_restamp(symbol);
        if (code == TYPE_PROTOTYPE) {
          // A declared function takes the new declarator (its parameter
          // names serve a definition that follows); nothing else shares
          // the old descriptor but its call stub, which moves over.
          if (type && type->function_info && symbol->type->function_info) {
            type->function_info->call_stub = symbol->type->function_info->call_stub;
            symbol->type->function_info->call_stub = nullptr;
          }
        } else {
          adopt_operand_type(operand, symbol);
        }
        record = false;
      } else if (!is_static) {
        redeclaration_error(operand);
      } else {
        operand->symbol = new_symbol_like(operand, symbol);
      }
    }
  }
record_it:
  if (!record) {
    operand->value = operand->symbol->value;
    return;
  }
  symbol = operand->symbol;
  if (!symbol)
    return;
  // A name the lexer met in an earlier text is stamped as this text's, so
  // that a roll-back of this text takes the declaration back.
  if (head_code(symbol->type) == TYPE_IDENTIFIER)
    symbol_stamp(symbol);
  symbol->storage = operand->storage;
  if ((function_type && compiler.parameter_depth == 0) || is_extern)
    symbol->level = 1;
  else
    symbol->level = static_cast<uint8_t>(compiler.scope_level);
  // Deeper levels stand first in a chain: a symbol the lexer made at file
  // scope and now declared in a block moves to the head first, so the end
  // of the block finds it.
  symbol_link_head(symbol);
  symbol_order_by_level(symbol);
  symbol->name_space = operand->name_space;
  int kind = symbol->level;
  if (is_static) {
    kind = 1;
    if (compiler.scope_level == 1 && !compiler.defining_function)
      symbol->storage |= STORAGE_FILE_PRIVATE;
  }
  symbol_refile(symbol);
  bool constant = type && (type->flags & TYPE_FLAG_CONSTANT);
  if (symbol->name_space == NAME_SPACE_ORDINARY && operand->storage != STORAGE_TYPEDEF && !constant &&
      symbol->value.w[0] == 0xFFFFFFFFu) {
    if (kind >= 2 && compiler.temp_cells > 0)
      compiler.temp_buried = true;
    if (symbol_allocate_slot(symbol, kind) && is_static && symbol->level >= 2)
      own_static_cell(symbol->value.i[0]);
  }
  operand->value = symbol->value;
}

void declare(Operand* operand) {
  operand->type = type_reverse_declarator(operand->type);
  declare_symbol(operand);
  Symbol* symbol = operand->symbol;
  if (!symbol)
    return;
  if (code_is_function(head_code(operand->type))) {
    int result = head_code(operand->type->next);
    if (result == TYPE_ARRAY || code_is_function(result))
      report_error("Illegal return type for %s", symbol->name);
  }
  if (head_code(operand->type) == TYPE_ENUM && operand->name_space != NAME_SPACE_TAG)
    if (TypeNode* head = type_own(&operand->type))
      head->code = TYPE_INT;
  if (!took_symbol_type) {
    // The symbol owns the chain from now on; the operand keeps a copy.
    type_free_chain(symbol->type);
    symbol->type = operand->type;
    operand->type = type_copy(symbol->type);
    symbol_cell_type_refresh(symbol);
  }
  operand->value = symbol->value;
  if (operand->storage == STORAGE_TYPEDEF || compiler.parameter_depth > 0 ||
      operand->name_space != NAME_SPACE_ORDINARY)
    return;
  if (code_is_aggregate(head_code(symbol->type)))
    give_aggregate_storage(operand, symbol);
}

void allocate_frame_object(Operand* operand, uint32_t size, const ScriptValue& value, uint32_t alignment,
                           bool temporary) {
  int32_t before = compiler.frame_offset;
  int64_t offset = compiler.frame_offset;
  if (alignment > 1)
    offset = (offset + alignment - 1) & -static_cast<int64_t>(alignment);
  if (offset + size > INT32_MAX) {
    report_error("Ilegal array size specified (max=%ld bytes)", 2147483647L);
    return;
  }
  if (temporary) {
    if (compiler.temp_byte_start < 0)
      compiler.temp_byte_start = before;
    compiler.temp_bytes += static_cast<int32_t>(offset - before) + static_cast<int32_t>(size);
  }
  emit(operand, OP_AGGREGATE_ADDRESS, -1, static_cast<int32_t>(offset));
  emit_value(operand, OP_STORE_SAFE_PTR, value, 1);
  compiler.frame_offset = static_cast<int32_t>(offset + size);
  if (compiler.frame_offset > compiler.frame_max)
    compiler.frame_max = compiler.frame_offset;
}

void release_statement_temporaries() {
  int32_t in_use = local_cells_in_use();
  if (in_use > compiler.local_max)
    compiler.local_max = in_use;
  if (compiler.frame_offset > compiler.frame_max)
    compiler.frame_max = compiler.frame_offset;
  if (compiler.temp_cells == 0 && compiler.temp_bytes == 0)
    return;
  if (!compiler.temp_buried) {
    if (compiler.temp_cell_start >= 0)
      set_local_cells_in_use(compiler.temp_cell_start);
    if (compiler.temp_byte_start >= 0)
      compiler.frame_offset = compiler.temp_byte_start;
  }
  compiler.temp_cells = 0;
  compiler.temp_bytes = 0;
  compiler.temp_cell_start = -1;
  compiler.temp_byte_start = -1;
  compiler.temp_buried = false;
}

void temp_operand_create(Operand* result, const TypeNode* type, int kind) {
  if (kind >= 2 && compiler.temp_cell_start < 0)
    compiler.temp_cell_start = local_cells_in_use();
  Symbol* symbol = symbol_make_temp(kind);
  if (!symbol)
    return;
  if (kind >= 2)
    compiler.temp_cells++;
  TypeNode* copy = type_copy(type);
  if (copy && type_own(&copy)) {
    copy->base_mark = 1;
    copy->flags = static_cast<uint8_t>((copy->flags & TYPE_FLAG_UNSAFE) | TYPE_FLAG_TEMPORARY);
    type_free_chain(symbol->type);
    symbol->type = copy;
    symbol_cell_type_refresh(symbol);
  } else {
    type_free_chain(copy);
  }
  result->symbol = symbol;
  result->value = symbol->value;
  result->type = type_copy(symbol->type);
  result->storage = 0;
  result->name_space = symbol->name_space;
  if (!code_is_aggregate(head_code(symbol->type)))
    return;
  uint32_t size = type_sizeof(symbol->type);
  if (kind >= 2) {
    allocate_frame_object(result, size, symbol->value, type_alignof(symbol->type), true);
    return;
  }
  ValueCell* cell = global_cell(symbol);
  if (cell && !global_cell_storage(symbol->value.i[0]) &&
      global_cell_set_storage(symbol->value.i[0], storage_block(size))) {
    uint32_t address = cell->value.w[0];
    cell->value.w[1] = address;
    cell->value.w[2] = address + size;
  }
}

uint32_t set_object_bounds(Operand* operand) {
  Symbol* symbol = operand->symbol;
  if (!symbol || symbol->storage == STORAGE_TYPEDEF || symbol->name_space != NAME_SPACE_ORDINARY)
    return 0;
  int code = head_code(symbol->type);
  if (!code_is_aggregate(code) && code != TYPE_REFERENCE)
    return 0;
  if (symbol->level >= 2 && !(symbol->storage & STORAGE_STATIC))
    return 0;
  uint32_t size = type_sizeof(symbol->type);
  if (symbol->type->flags & TYPE_FLAG_CONSTANT) {
    symbol->value.w[1] = symbol->value.w[0];
    symbol->value.w[2] = symbol->value.w[0] + size;
    operand->value = symbol->value;
    return size;
  }
  if (ValueCell* cell = global_cell(symbol)) {
    // The cell's words are the script's copy of what the host recorded.
    uint32_t address = script_space_address(global_cell_storage(symbol->value.i[0]));
    if (code == TYPE_REFERENCE)
      address = cell->value.w[0];
    cell->value.w[0] = address;
    cell->value.w[1] = address;
    cell->value.w[2] = address + size;
  }
  return size;
}

ScriptValue aggregate_pointer(const Symbol* symbol) {
  ScriptValue value{};
  ScriptEnvironment* environment = script_environment;
  if (!symbol || symbol->name_space != NAME_SPACE_ORDINARY)
    return value;
  const TypeNode* type = symbol->type;
  bool bound = head_code(type) == TYPE_REFERENCE;
  if (bound)
    type = type->next;
  if (!code_is_aggregate(head_code(type)))
    return value;
  int32_t index = symbol->value.i[0];
  bool cell = environment && index >= 0 && index < environment->globals_in_use;
  uint32_t address = 0;
  if (bound)
    // An engine text bound it to an address; the machine checks every access.
    address = cell ? environment->global_cells[index].value.w[0] : 0;
  else if (symbol->type->flags & TYPE_FLAG_CONSTANT)
    address = symbol->value.w[0];
  else if (cell)
    address = script_space_address(global_cell_storage(index));
  if (address) {
    value.w[0] = value.w[1] = address;
    value.w[2] = address + type_sizeof(type);
  }
  return value;
}

bool address_binding_refused() {
  if (binding_allowed())
    return false;
  report_error("Address binding is not allowed in game scripts");
  return true;
}

void address_binding(Operand* operand) {
  Symbol* symbol = operand->symbol;
  if (address_binding_refused() || !symbol || head_code(symbol->type) != TYPE_REFERENCE) {
    // Read the address all the same, so the parse goes on behind it.
    OperandScope ignored;
    parse_assignment_expression(ignored.get());
    return;
  }
  TypeNode* head = symbol_type_own(symbol);
  if (!head)
    return;
  head->code = TYPE_POINTER;
  head->flags = static_cast<uint8_t>(type_default_unsafe ? TYPE_FLAG_UNSAFE : 0);
  bool saved = compiler.address_binding;
  compiler.address_binding = true;
  ValueCell* cell = global_cell(symbol);
  if (cell) {
    initialise_scalar_at(operand, symbol->type, reinterpret_cast<uint8_t*>(&cell->value), sizeof(ScriptValue));
  } else {
    OperandScope ignored;
    parse_assignment_expression(ignored.get());
  }
  compiler.address_binding = saved;
  if ((head = symbol_type_own(symbol))) {
    head->code = TYPE_REFERENCE;
    head->flags = 0;
  }
  operand_free_type(operand);
  operand->type = type_copy(symbol->type);
}

void init_declarator(Operand* operand, int32_t token) {
  declarator(operand, token);
  bool reference = take_reference_node(operand);
  declare(operand);
  scope_remove_level(compiler.scope_level + 1);
  int32_t next = next_token();
  if (next == TOK_ASSIGN && !reference) {
    parse_initialiser(operand);
  } else if (next == '@') {
    address_binding(operand);
  } else {
    unread_token();
  }
}

// init-declarator-list = ("," init-declarator)*
void init_declarator_list(Operand* operand) {
  // Each declarator starts from the base the first one was built on (found
  // once: the first declarator may be long).
  const TypeNode* base = operand->type;
  while (base && !base->base_mark)
    base = base->next;
  for (;;) {
    OperandScope next;
    next->storage = operand->storage;
    next->name_space = operand->name_space;
    next->type = type_copy(base);
    int32_t token = next_token();
    if (token != TOK_IDENTIFIER && token != TOK_TYPE_NAME && token != '(' && token != '*') {
      report_error("Init decl list error");
      unread_token();
      return;
    }
    init_declarator(next.get(), token);
    operand_join_code(operand, next.get());
    set_object_bounds(next.get());
    check_element_size(next.get());
    if (next_token() != ',') {
      unread_token();
      return;
    }
  }
}

void declaration_end(Operand* operand) {
  set_object_bounds(operand);
  check_element_size(operand);
  if (next_token() == ',')
    init_declarator_list(operand);
  else
    unread_token();
  declaration_expect_semicolon(operand);
}

void declaration_expect_semicolon(Operand*) {
  expect_token(';', " ;");
}

// The ordinary end of a declaration whose first declarator is read
// (called by the function-definition reader when no body follows).
void declaration_continue(Operand* operand) {
  bool reference = take_reference_node(operand);
  declare(operand);
  scope_remove_level(compiler.scope_level + 1);
  int32_t next = next_token();
  if (next == TOK_ASSIGN && !reference)
    parse_initialiser(operand);
  else if (next == '@')
    address_binding(operand);
  else
    unread_token();
  declaration_end(operand);
}
