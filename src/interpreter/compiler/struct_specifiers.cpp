// Struct, union and enum specifiers.
//
// A tag is a symbol in the tag name space whose type is the tagged node;
// every use of the tag shares that node, and the descriptor goes with the
// last node that counts it. Member names are not symbols: a member's declarator is read for
// its type and name, and the descriptor keeps both.
#include "interpreter/compiler/struct_specifiers.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/declarations.h"
#include "interpreter/compiler/declarators.h"
#include "interpreter/compiler/expressions.h"
#include "interpreter/compiler/struct_info.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

// While member lists are read: the copies made of shared nodes so that a
// member's chain ends in an uncounted node of its own struct, by the node
// each copies, so that the members of one type (a typedef of a pointer to
// the struct, say) share one copy rather than each copying the chain. Each
// list keeps its own; they go, with their counts, when the list closes.
struct WeakCopies {
  std::unordered_map<const TypeNode*, TypeNode*> copies;
  WeakCopies* outer;
  ~WeakCopies() {
    for (auto& [original, copy] : copies) {
      type_free_chain(const_cast<TypeNode*>(original));
      type_free_chain(copy);
    }
  }
};
WeakCopies* weak_copies = nullptr;

// Makes the chain at *link end in an uncounted node of `info` (its last
// node names it): the shared nodes on the way are copied, or replaced by
// the copy an earlier member made of them.
void end_in_weak_node(TypeNode** link, StructInfo* info) {
  std::vector<std::pair<const TypeNode*, TypeNode*>> made;
  for (;;) {
    TypeNode* node = *link;
    if (node->references > 1 && weak_copies) {
      auto found = weak_copies->copies.find(node);
      if (found != weak_copies->copies.end()) {
        *link = type_copy(found->second);
        type_free_chain(node);
        break;
      }
    }
    bool shared = node->references > 1;
    TypeNode* own = type_own(link);
    if (!own)
      return;
    if (shared)
      made.emplace_back(node, own);
    if (!own->next) {
      own->shares_descriptor = TYPE_DESCRIPTOR_WEAK;
      info->references--;  // counted while it was a copy
      break;
    }
    link = &own->next;
  }
  if (!weak_copies)
    return;
  try {
    for (auto& [original, copy] : made)
      if (weak_copies->copies.emplace(original, copy).second) {
        type_copy(original);
        type_copy(copy);
      }
  } catch (const std::bad_alloc&) {
  }
}

char* host_name(const char* name) {
  size_t length = std::strlen(name);
  char* copy = static_cast<char*>(xmem_try_alloc_host("", __LINE__, length + 1));
  if (!copy)
    return nullptr;
  std::memcpy(copy, name, length);
  xmem_set_mark("", __LINE__, copy, XMEM_MARK_CODE);
  return copy;
}

// The tag as read in the tag name space; the token after it is read in the
// name space that was current.
int32_t read_tag_token() {
  uint8_t saved = symbol_name_space;
  symbol_name_space = NAME_SPACE_TAG;
  int32_t token = next_token();
  symbol_name_space = saved;
  return token;
}

// Declares `symbol` as a tag of a fresh node of the code; the tag symbol.
Symbol* declare_tag(Symbol* symbol, int code) {
  OperandScope tag;
  tag->symbol = symbol;
  tag->name_space = NAME_SPACE_TAG;
  tag->type = type_node_new(code, nullptr);
  if (!tag->type)
    return nullptr;
  if (code_is_struct(code)) {
    tag->type->struct_info = struct_info_new();
    if (!tag->type->struct_info) {
      report_error("Not enough memory for a struct");
      return nullptr;
    }
  }
  declare(tag.get());
  return tag->symbol;
}

// "{" member-list "}"
void read_member_list(TypeNode* node) {
  compiler.scope_level++;
  compiler.struct_depth++;
  struct_member_list(node);
  compiler.struct_depth--;
  compiler.scope_level--;
  expect_token('}', " }");
}

bool member_type_keyword(int32_t token) {
  return token_starts_type_name(token);
}

}  // namespace

// struct-specifier = ("struct" | "union") (identifier? "{" member-list "}" | identifier)
TypeNode* struct_specifier(Operand* operand, int32_t keyword) {
  int code = keyword == TOK_UNION ? TYPE_UNION : TYPE_STRUCT;
  CompileDepth depth;
  if (!depth.ok) {
    TypeNode* empty = type_node_new(code, nullptr);
    if (empty)
      empty->struct_info = struct_info_new();
    return empty;
  }
  compiler.struct_stack.push_back(operand);
  TypeNode* result = nullptr;
  Symbol* tag = nullptr;
  int32_t token = read_tag_token();
  if (token == '{') {
    TypeChainScope made(type_node_new(code, nullptr));
    if (made.chain) {
      made.chain->struct_info = struct_info_new();
      read_member_list(made.chain);
    }
    result = made.release();
  } else if (token == TOK_IDENTIFIER || token == TOK_TYPE_NAME) {
    Symbol* symbol = token_symbol();
    int32_t after = next_token();
    int existing = head_code(symbol->type);
    bool is_tag = code_is_struct(existing);
    // A tag declared inside a struct body belongs to the scope of the
    // outermost struct's declaration, and owns its descriptor there: the
    // enclosing struct only shares it, so neither outlives the other's use.
    int tag_level = compiler.scope_level - compiler.struct_depth;
    if (!is_tag || existing == TYPE_IDENTIFIER || (after == '{' && symbol->level < tag_level)) {
      int saved = compiler.scope_level;
      compiler.scope_level = tag_level;
      tag = declare_tag(symbol, code);
      compiler.scope_level = saved;
    } else {
      tag = symbol;
    }
    if (tag) {
      if (after == '{')
        read_member_list(tag->type);
      else
        unread_token();
      result = type_copy(tag->type);
    } else {
      unread_token();
    }
  } else {
    report_error("Struct/Union declaration error");
    unread_token();
  }
  // A tag declared in a parameter list goes with the list; the function's
  // parameter, sharing its node, keeps the descriptor.
  compiler.struct_stack.pop_back();
  if (!result) {
    result = type_node_new(code, nullptr);
    if (result)
      result->struct_info = struct_info_new();
  }
  return result;
}

// member-list = member-declaration+
void struct_member_list(TypeNode* node) {
  if (!node->struct_info)
    node->struct_info = struct_info_new();
  StructInfo* info = node->struct_info;
  if (!info)
    return;
  int32_t saved = local_cells_in_use();
  bool was_complete = info->complete;
  WeakCopies copies;
  copies.outer = weak_copies;
  weak_copies = &copies;
  struct Restore {
    WeakCopies* outer;
    ~Restore() { weak_copies = outer; }
  } restore{copies.outer};
  int members = 0;
  int32_t token;
  while (member_type_keyword(token = next_token())) {
    struct_member_declaration(node, token, was_complete);
    members++;
  }
  if (members == 0)
    report_error("Struct/Union list declaration error");
  if (!was_complete) {
    info->complete = 1;
    int64_t alignment = info->alignment > 0 ? info->alignment : 1;
    int64_t size = (info->size + alignment - 1) & -alignment;
    info->size = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
  }
  unread_token();
  set_local_cells_in_use(saved);
}

// member-declaration = specifiers member-declarators ";"
void struct_member_declaration(TypeNode* node, int32_t token, bool was_complete) {
  OperandScope members;
  type_specifiers(members.get(), token, nullptr);
  more_specifiers(members.get());
  struct_member_declarators(node, members.get(), was_complete);
  expect_token(';', " ;");
}

// member-declarators = member-declarator ("," member-declarator)*
// member-declarator  = declarator (":" width)? | ":" width
void struct_member_declarators(TypeNode* node, Operand* members, bool was_complete) {
  StructInfo* info = node->struct_info;
  bool is_union = node->code == TYPE_UNION;
  for (int count = 0;; count++) {
    int32_t token = next_token();
    if (token != TOK_IDENTIFIER && token != TOK_TYPE_NAME && token != '(' && token != '*' && token != ':') {
      report_error("Struct/Union member declaration error");
      unread_token();
      return;
    }
    OperandScope member;
    member->type = type_copy(members->type);
    member->name_space = NAME_SPACE_ORDINARY;
    bool bit_field = token == ':';
    if (!bit_field) {
      declarator(member.get(), token);
      scope_remove_level(compiler.scope_level + 1);
      if (next_token() == ':')
        bit_field = true;
      else
        unread_token();
    }
    if (bit_field) {
      report_error("Bit fields not supported");
      OperandScope width;
      parse_conditional_expression(width.get());
    }
    member->type = type_reverse_declarator(member->type);
    int code = head_code(member.get());
    bool refused = code_is_struct(code) && (!member->type->struct_info || !member->type->struct_info->complete);
    if (refused)
      report_error("Illegal Struct/Union member");
    Symbol* name = member->symbol;
    // A refused member is left out: completed later, its struct could
    // otherwise come to contain itself.
    if (name && !was_complete && info && !refused)
      struct_add_member(info, is_union, name->name, member->type);
    if (name && head_code(name->type) == TYPE_IDENTIFIER)
      defer_lexer_symbol(name);
    if (next_token() != ',' || count > 100000) {
      unread_token();
      return;
    }
  }
}

void struct_add_member(StructInfo* info, bool is_union, const char* name, const TypeNode* type) {
  if (type_sizeof(type) == 0) {
    // Left out, like a refused member: an incomplete struct inside it could
    // come to contain the struct being declared.
    report_error("Incomplete data type for struct/union member %s", name);
    return;
  }
  if (struct_member_find(info, name) >= 0)
    report_error("Duplication of identifier in struct/union");
  int32_t count = info->member_count + 1;
  // The arrays double, so a long member list is not copied at every member.
  TypeNode** types = info->member_types;
  char** names = info->member_names;
  int32_t* offsets = info->member_offsets;
  if (count > info->member_capacity) {
    int32_t capacity = std::max(count, 2 * info->member_capacity);
    types = static_cast<TypeNode**>(code_array_grow(info->member_types, size_t(capacity) * sizeof(TypeNode*)));
    if (types)
      info->member_types = types;
    names = static_cast<char**>(code_array_grow(info->member_names, size_t(capacity) * sizeof(char*)));
    if (names)
      info->member_names = names;
    offsets = static_cast<int32_t*>(code_array_grow(info->member_offsets, size_t(capacity) * sizeof(int32_t)));
    if (offsets)
      info->member_offsets = offsets;
    if (types && names && offsets)
      info->member_capacity = capacity;
  }
  TypeNode* stored = type_copy(type);
  char* saved_name = host_name(name);
  if (!types || !names || !offsets || !stored || !saved_name) {
    type_free_chain(stored);
    xmem_free("", __LINE__, saved_name);
    report_error("Not enough memory for a struct member");
    return;
  }
  // A member's reference to the struct it belongs to is not counted: the
  // struct would otherwise keep itself alive. Only a chain's last node can
  // be a struct.
  const TypeNode* last = type_last(stored);
  if (code_is_struct(last->code) && last->struct_info == info && last->shares_descriptor != TYPE_DESCRIPTOR_WEAK)
    end_in_weak_node(&stored, info);
  if ((stored->flags & TYPE_FLAG_CONSTANT) || stored->code == TYPE_ENUM) {
    if (TypeNode* head = type_own(&stored)) {
      if (head->flags & TYPE_FLAG_CONSTANT)
        head->flags = static_cast<uint8_t>((head->flags & ~TYPE_FLAG_CONSTANT) | TYPE_FLAG_READ_ONLY);
      if (head->code == TYPE_ENUM)
        head->code = TYPE_INT;
    }
  }
  uint32_t size = type_sizeof(stored);
  int64_t alignment = type_alignof(stored);
  int64_t offset = 0;
  if (!is_union) {
    int64_t a = alignment > 0 ? alignment : 1;
    offset = (info->size + a - 1) & -a;
    int64_t end = offset + size;
    if (end > INT32_MAX) {
      report_error("Ilegal array size specified (max=%ld bytes)", 2147483647L);
      end = offset;
    }
    info->size = static_cast<int32_t>(end);
  } else if (static_cast<int64_t>(size) > info->size) {
    info->size = static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size);
  }
  if (alignment > info->alignment)
    info->alignment = static_cast<int32_t>(alignment);
  int32_t index = info->member_count;
  info->member_types[index] = stored;
  info->member_names[index] = saved_name;
  info->member_offsets[index] = static_cast<int32_t>(offset);
  info->member_count = count;
  struct_member_added(info);
}

namespace {

// enumerator-list = enumerator ("," enumerator)*
// enumerator      = identifier ("=" conditional)?
void enumerator_list() {
  int32_t counter = 0;
  // Every enumerator's type: one constant int node, shared.
  TypeChainScope constant_int(type_node_new(TYPE_INT, nullptr));
  if (constant_int.chain) {
    constant_int.chain->flags = TYPE_FLAG_CONSTANT;
    constant_int.chain->base_mark = 1;
  }
  for (int count = 0;; count++) {
    int32_t token = next_token();
    if (token != TOK_IDENTIFIER) {
      report_error("Expected identifier in enumeration");
      unread_token();
      return;
    }
    OperandScope enumerator;
    enumerator->symbol = token_symbol();
    enumerator->name_space = NAME_SPACE_ORDINARY;
    enumerator->storage = STORAGE_ENUM_CONSTANT;
    enumerator->type = type_copy(constant_int.chain);
    declare(enumerator.get());
    Symbol* symbol = enumerator->symbol;
    if (next_token() == TOK_ASSIGN) {
      OperandScope value;
      parse_conditional_expression(value.get());
      if (value->loaded || !operand_is_constant(value.get()) || head_code(value.get()) != TYPE_INT) {
        report_error("Assignment must be constant");
        return;
      }
      counter = value->value.i[0];
    } else {
      unread_token();
    }
    if (symbol) {
      symbol->value = ScriptValue{};
      symbol->value.i[0] = counter;
    }
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1);
    if (next_token() != ',' || count > 1000000) {
      unread_token();
      return;
    }
  }
}

}  // namespace

// enum-specifier = "enum" (identifier? "{" enumerator-list "}" | identifier)
TypeNode* enum_specifier(Operand*) {
  int32_t token = read_tag_token();
  if (token == '{') {
    enumerator_list();
    expect_token('}', " }");
    return type_node_new(TYPE_ENUM, nullptr);
  }
  if (token == TOK_IDENTIFIER || token == TOK_TYPE_NAME) {
    Symbol* symbol = token_symbol();
    int32_t after = next_token();
    int existing = head_code(symbol->type);
    if (existing == TYPE_IDENTIFIER || after == '{') {
      Symbol* tag = declare_tag(symbol, TYPE_ENUM);
      if (after == '{') {
        enumerator_list();
        expect_token('}', " }");
      } else {
        unread_token();
      }
      return tag ? type_copy(tag->type) : type_node_new(TYPE_ENUM, nullptr);
    }
    unread_token();
    if (existing == TYPE_ENUM)
      return type_copy(symbol->type);
    report_error("Enumeration declaration error");
    return type_node_new(TYPE_ENUM, nullptr);
  }
  report_error("Enumeration declaration error");
  unread_token();
  return type_node_new(TYPE_ENUM, nullptr);
}
