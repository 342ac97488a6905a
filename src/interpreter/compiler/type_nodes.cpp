// Type chains: construction, sharing and copying on write, comparison,
// sizes and printable texts (the ownership rule is in type_nodes.h). Every
// allocation is tracked code memory and may be refused by the game-memory
// limit; the functions that allocate return NULL (or false) then, and never
// touch a short block.
#include "interpreter/compiler/type_nodes.h"

#include <cstdio>
#include <bit>
#include <cstring>
#include <iterator>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "interpreter/driver/script_errors.h"
#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/struct_info.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/tracked_allocator.h"

bool type_default_unsafe = false;
Operand* function_comment_target = nullptr;

namespace {

constexpr int64_t kMaxObjectSize = 2147483647;

// Nodes and descriptors hold host pointers: host memory, never the script
// space. Nodes go only through these: they have no record (see
// xmem_try_alloc_node).
TypeNode* node_memory() {
  return static_cast<TypeNode*>(xmem_try_alloc_node(sizeof(TypeNode)));
}

void node_free(TypeNode* node) {
  xmem_free_node(node, sizeof(TypeNode));
}

// Names and comments the host reads: host memory too.
char* save_code_string(const char* text) {
  char* copy = string_save_host(text);
  if (copy)
    xmem_set_mark("", __LINE__, copy, XMEM_MARK_CODE);
  return copy;
}

bool has_descriptor(const TypeNode* node) {
  switch (node->code) {
    case TYPE_STRUCT:
    case TYPE_UNION:
    case TYPE_FUNCTION:
    case TYPE_PROTOTYPE:
    case TYPE_BUILTIN:
      return node->descriptor != nullptr;
    default:
      return false;
  }
}

bool is_function_code(int code) {
  return code == TYPE_FUNCTION || code == TYPE_PROTOTYPE || code == TYPE_BUILTIN;
}

// Size and alignment of the scalar codes; -1 for the others.
int scalar_size(int code) {
  switch (code) {
    case TYPE_CHAR: case TYPE_UCHAR: return 1;
    case TYPE_SHORT: case TYPE_USHORT: return 2;
    case TYPE_INT: case TYPE_ENUM: case TYPE_UNSIGNED: case TYPE_LONG: case TYPE_ULONG:
    case TYPE_FLOAT: return 4;
    case TYPE_LLONG: case TYPE_DOUBLE: return 8;
    case TYPE_VOID: return 0;
    default: return -1;
  }
}

int32_t* references_of(const TypeNode* node) {
  if (!has_descriptor(node))
    return nullptr;
  if (node->code == TYPE_STRUCT || node->code == TYPE_UNION)
    return &node->struct_info->references;
  return &node->function_info->references;
}

// The descriptor count a node takes part in (none for a member's reference
// to its own struct).
int32_t* counted_references(const TypeNode* node) {
  return node->shares_descriptor == TYPE_DESCRIPTOR_WEAK ? nullptr : references_of(node);
}

// Which caches of a node hold.
enum : uint8_t {
  CACHED_LAST = 0x01,
  CACHED_ELEMENT = 0x02,
  CACHED_RUN_SIZE = 0x04,
  RUN_SIZE_OVERFLOW = 0x08,  // a length of the run took the size past the largest object
};

bool in_run(const TypeNode* node) {
  return node->code == TYPE_ARRAY || node->code == TYPE_INDIRECTION;
}

bool parameter_is_ellipsis(const FunctionInfo* info, int index) {
  const TypeNode* type = info->parameters[index].type;
  return type && type->code == TYPE_ELLIPSIS;
}

bool begins_unspecified(const FunctionInfo* info) {
  return info->parameter_count > 0 && parameter_is_ellipsis(info, 0);
}

// The pairs of descriptors whose members are being compared. A struct that
// points at itself (or a ring of them) brings a pair back while it is still
// open: that pair is taken as equal, since any difference shows up in the
// comparison that opened it. Deeper than the stack is taken as different.
constexpr int kMaxOpenPairs = 256;
const StructInfo* open_pairs[kMaxOpenPairs][2];
int open_pair_count = 0;

// The pairs of descriptors found equal since the outermost comparison
// began (struct members, function parameters), each compared once: a
// struct whose members are two of the struct before it, or a function
// whose parameters are two pointers to the function before it, nested n
// times, would otherwise be compared 2^n times. A pair found while an open
// pair was taken as equal is kept all the same: every result is a
// conjunction, so should that pair differ, so does the outermost one.
struct PairHash {
  size_t operator()(const std::pair<const void*, const void*>& pair) const {
    return std::hash<const void*>()(pair.first) * 31 + std::hash<const void*>()(pair.second);
  }
};
std::unordered_set<std::pair<const void*, const void*>, PairHash>& equal_pairs =
    *new std::unordered_set<std::pair<const void*, const void*>, PairHash>;
int comparisons_open = 0;

class ComparisonScope {
 public:
  ComparisonScope() { ++comparisons_open; }
  ~ComparisonScope() {
    if (--comparisons_open == 0 && !equal_pairs.empty())
      std::unordered_set<std::pair<const void*, const void*>, PairHash>().swap(equal_pairs);
  }
  ComparisonScope(const ComparisonScope&) = delete;
  ComparisonScope& operator=(const ComparisonScope&) = delete;
};

bool known_equal(const void* a, const void* b) {
  return equal_pairs.count({a, b}) != 0;
}

void remember_equal(const void* a, const void* b) {
  if (comparisons_open <= 1)
    return;  // the outermost: nothing asks again
  try {
    equal_pairs.insert({a, b});
  } catch (const std::bad_alloc&) {
  }
}

bool struct_members_equal(const StructInfo* a, const StructInfo* b) {
  if (!a || !b || a->member_count != b->member_count)
    return false;
  for (int i = 0; i < open_pair_count; i++)
    if (open_pairs[i][0] == a && open_pairs[i][1] == b)
      return true;
  if (known_equal(a, b))
    return true;
  if (open_pair_count == kMaxOpenPairs)
    return false;
  ComparisonScope scope;
  open_pairs[open_pair_count][0] = a;
  open_pairs[open_pair_count][1] = b;
  open_pair_count++;
  bool equal = true;
  for (int i = 0; i < a->member_count && equal; i++) {
    const char* name_a = a->member_names[i] ? a->member_names[i] : "";
    const char* name_b = b->member_names[i] ? b->member_names[i] : "";
    equal = std::strcmp(name_a, name_b) == 0 && type_equal(a->member_types[i], b->member_types[i]);
  }
  open_pair_count--;
  if (equal)
    remember_equal(a, b);
  return equal;
}

// Appends as much of a piece as fits in the 64-byte text.
void append_text(char* buffer, const char* piece) {
  size_t used = std::strlen(buffer);
  size_t room = TYPE_TEXT_SIZE - 1 - used;
  size_t length = std::strlen(piece);
  if (length > room)
    length = room;
  std::memcpy(buffer + used, piece, length);
  buffer[used + length] = '\0';
}

const char* node_text(int code) {
  switch (code) {
    case TYPE_CHAR: return "char ";
    case TYPE_UCHAR: return "unsigned char ";
    case TYPE_SHORT: return "short ";
    case TYPE_USHORT: return "unsigned short ";
    case TYPE_INT: return "int ";
    case TYPE_ENUM: return "enum ";
    case TYPE_UNSIGNED: return "unsigned ";
    case TYPE_LONG: return "long int ";
    case TYPE_ULONG: return "unsigned long int ";
    case TYPE_LLONG: return "long long ";
    case TYPE_FLOAT: return "float ";
    case TYPE_DOUBLE: return "double ";
    case TYPE_POINTER: return "* ";
    case TYPE_VOID: return "void ";
    case TYPE_STRUCT: case TYPE_UNION: return "struct ";
    case TYPE_INDIRECTION: return "";
    case TYPE_FUNCTION: case TYPE_PROTOTYPE: case TYPE_BUILTIN: return "function ";
    case TYPE_ELLIPSIS: return "...";
    case TYPE_REFERENCE: return "Reference ";
    case TYPE_IDENTIFIER: return "Identifier ";
    default: return nullptr;
  }
}

}  // namespace

TypeNode* type_node_new(int code, TypeNode* next) {
  TypeNode* node = node_memory();
  if (!node)
    return nullptr;
  node->code = static_cast<uint16_t>(code);
  if (code == TYPE_POINTER && type_default_unsafe)
    node->flags = TYPE_FLAG_UNSAFE;
  node->next = next;
  node->references = 1;
  return node;
}

TypeNode* type_copy(const TypeNode* chain) {
  if (!chain)
    return nullptr;
  TypeNode* shared = const_cast<TypeNode*>(chain);
  shared->references++;
  return shared;
}

TypeNode* type_copy_base(const TypeNode* chain) {
  while (chain && !chain->base_mark)
    chain = chain->next;
  return type_copy(chain);
}

TypeNode* type_copy_shallow(const TypeNode* chain) {
  return type_copy(chain);
}

namespace {

// Descriptors whose last reference went while another was being freed: the
// outermost free frees them one after another, so that a type nested
// through thousands of parameter lists or struct bodies goes without a
// recursion as deep.
struct DeadDescriptor {
  bool is_struct;
  void* info;
};
std::vector<DeadDescriptor>& dead_descriptors = *new std::vector<DeadDescriptor>;
bool freeing_descriptors = false;

void free_descriptor(const DeadDescriptor& dead) {
  if (dead.is_struct)
    struct_info_free(static_cast<StructInfo*>(dead.info));
  else
    function_info_free(static_cast<FunctionInfo*>(dead.info));
}

void release_descriptor(const DeadDescriptor& dead) {
  if (freeing_descriptors) {
    try {
      dead_descriptors.push_back(dead);
      return;
    } catch (const std::bad_alloc&) {
      free_descriptor(dead);  // no room to wait: freed at once
      return;
    }
  }
  struct Draining {
    Draining() { freeing_descriptors = true; }
    ~Draining() { freeing_descriptors = false; }
  } draining;
  free_descriptor(dead);
  while (!dead_descriptors.empty()) {
    DeadDescriptor next = dead_descriptors.back();
    dead_descriptors.pop_back();
    free_descriptor(next);
  }
}

}  // namespace

namespace {

// Frees a node whose last holder let go, with its count on the descriptor.
void node_release(TypeNode* node) {
  int32_t* references = counted_references(node);
  if (references && --*references <= 0) {
    bool is_struct = node->code == TYPE_STRUCT || node->code == TYPE_UNION;
    void* info = is_struct ? static_cast<void*>(node->struct_info) : static_cast<void*>(node->function_info);
    if (info)
      release_descriptor({is_struct, info});
  }
  node_free(node);
}

}  // namespace

TypeNode* type_free(TypeNode* node) {
  if (!node)
    return nullptr;
  TypeNode* next = node->next;
  if (node->references > 1) {
    node->references--;
    if (next)
      next->references++;  // the caller's now, the node's stays
    return next;
  }
  node_release(node);
  return next;
}

void type_free_chain(TypeNode* chain) {
  while (chain && --chain->references == 0) {
    TypeNode* next = chain->next;
    node_release(chain);
    chain = next;
  }
}

TypeNode* type_own(TypeNode** link) {
  TypeNode* node = *link;
  if (!node)
    return nullptr;
  if (node->references <= 1) {
    node->cached = 0;
    return node;
  }
  TypeNode* copy = node_memory();
  if (!copy)
    return nullptr;
  *copy = *node;
  copy->references = 1;
  copy->cached = 0;
  if (copy->shares_descriptor == TYPE_DESCRIPTOR_WEAK)
    copy->shares_descriptor = 1;  // a copy counts, wherever it goes
  if (int32_t* references = counted_references(copy))
    ++*references;
  if (copy->next)
    copy->next->references++;
  node->references--;
  *link = copy;
  return copy;
}

TypeNode* type_own_path(TypeNode** link, const TypeNode* target) {
  for (;;) {
    const TypeNode* before = *link;
    if (!before)
      return nullptr;
    TypeNode* node = type_own(link);
    if (!node || before == target)
      return node;
    link = &node->next;
  }
}

void type_set_length(TypeNode* node, uint32_t length) {
  node->length = length;
  node->cached = 0;
}

void type_flags_set(TypeNode** link, uint8_t flags) {
  if (*link && (*link)->flags != flags)
    if (TypeNode* head = type_own(link))
      head->flags = flags;
}

void type_flags_add(TypeNode** link, uint8_t flags) {
  if (*link && ((*link)->flags & flags) != flags)
    if (TypeNode* head = type_own(link))
      head->flags |= flags;
}

void type_flags_clear(TypeNode** link, uint8_t flags) {
  if (*link && ((*link)->flags & flags))
    if (TypeNode* head = type_own(link))
      head->flags &= static_cast<uint8_t>(~flags);
}

// Relinks the declarator nodes in reverse order in place: the same result as
// re-creating them, without an allocation that could be refused. They are
// made the chain's own first (a shared one is copied).
TypeNode* type_reverse_declarator(TypeNode* chain) {
  if (!chain || chain->base_mark)
    return chain;
  for (TypeNode** link = &chain; *link && !(*link)->base_mark; link = &(*link)->next)
    if (!type_own(link))
      return chain;  // refused: left as it was, the text has failed
  TypeNode* reversed = nullptr;
  TypeNode* node = chain;
  while (node && !node->base_mark) {
    TypeNode* next = node->next;
    node->next = reversed;
    reversed = node;
    node = next;
  }
  chain->next = node;  // the old head is now the last declarator node
  return reversed;
}

const TypeNode* type_last(const TypeNode* chain) {
  if (!chain)
    return nullptr;
  if (chain->cached & CACHED_LAST)
    return chain->last;
  const TypeNode* stop = chain;
  while (stop->next && !(stop->cached & CACHED_LAST))
    stop = stop->next;
  const TypeNode* last = (stop->cached & CACHED_LAST) ? stop->last : stop;
  for (const TypeNode* node = chain;; node = node->next) {
    node->last = last;
    node->cached |= CACHED_LAST;
    if (node == stop)
      break;
  }
  return last;
}

// Pointers and arrays are followed in a loop, however long their run; only
// parameter lists recurse, as deep as the declarators that built them.
bool type_equal(const TypeNode* a, const TypeNode* b) {
  for (;;) {
    if (!a || !b)
      return false;
    if (a == b)
      return true;  // a shared tail equals itself, whatever its kind
    switch (a->code) {
      case TYPE_INT:
      case TYPE_ENUM:
        return b->code == TYPE_INT || b->code == TYPE_ENUM;
      case TYPE_POINTER:
      case TYPE_ARRAY:
        if (b->code != a->code)
          return false;
        if (a->code == TYPE_POINTER && ((a->next && a->next->code == TYPE_VOID) ||
                                        (b->next && b->next->code == TYPE_VOID)))
          return true;
        a = a->next;
        b = b->next;
        continue;
      case TYPE_STRUCT:
        if (b->code != TYPE_STRUCT)
          return false;
        return a->struct_info == b->struct_info ||
               struct_members_equal(a->struct_info, b->struct_info);
      case TYPE_FUNCTION:
      case TYPE_PROTOTYPE:
      case TYPE_BUILTIN:
        return is_function_code(b->code) && prototype_equal(a, b);
      default:
        while (a && b && a->code == b->code) {
          a = a->next;
          b = b->next;
        }
        return !a && !b;
    }
  }
}

bool prototype_equal(const TypeNode* a, const TypeNode* b) {
  if (!a || !b || !is_function_code(a->code) || !is_function_code(b->code))
    return false;
  // Parameters that are themselves functions recurse: a comparison deep in
  // an expression's nest may meet a type nested deeper still.
  if (!compile_enter())
    return false;
  const FunctionInfo* info_a = a->function_info;
  const FunctionInfo* info_b = b->function_info;
  if (!info_a || !info_b)
    return false;
  bool a_unspecified = begins_unspecified(info_a);
  bool b_unspecified = begins_unspecified(info_b);
  if (!a_unspecified && !b_unspecified) {
    if (info_a->parameter_count != info_b->parameter_count)
      return false;
    if (info_a != info_b && !known_equal(info_a, info_b)) {
      ComparisonScope scope;
      for (int i = 0; i < info_a->parameter_count; i++)
        if (!type_equal(info_a->parameters[i].type, info_b->parameters[i].type))
          return false;
      remember_equal(info_a, info_b);
    }
    return type_equal(a->next, b->next);
  }
  if (info_a->parameter_count > 1 && parameter_is_ellipsis(info_a, info_a->parameter_count - 1))
    return false;
  if (function_is_variadic(info_b))
    return false;
  // A call through an unspecified list widens these types, so they cannot match it.
  const FunctionInfo* specified = b_unspecified ? info_a : info_b;
  for (int i = 0; i < specified->parameter_count; i++) {
    const TypeNode* type = specified->parameters[i].type;
    if (type && (type->code == TYPE_CHAR || type->code == TYPE_UCHAR ||
                 type->code == TYPE_SHORT || type->code == TYPE_USHORT ||
                 type->code == TYPE_FLOAT))
      return false;
  }
  return type_equal(a->next, b->next);
}

bool type_same_pointer_kind(const TypeNode* a, const TypeNode* b) {
  for (; a && b && a != b; a = a->next, b = b->next) {
    if (a->code != b->code)
      return true;
    if ((a->flags & TYPE_FLAG_UNSAFE) != (b->flags & TYPE_FLAG_UNSAFE))
      return false;
  }
  return true;
}

// The size of the node after the arrays and indirections in front of it.
static uint32_t element_sizeof(const TypeNode* chain) {
  if (!chain)
    return 0;
  int scalar = scalar_size(chain->code);
  if (scalar >= 0)
    return static_cast<uint32_t>(scalar);
  switch (chain->code) {
    case TYPE_POINTER:
      return (chain->flags & TYPE_FLAG_UNSAFE) ? UNSAFE_POINTER_SIZE : SAFE_POINTER_SIZE;
    case TYPE_STRUCT:
    case TYPE_UNION:
      return chain->struct_info ? static_cast<uint32_t>(chain->struct_info->size) : 0;
    default:
      return 0;
  }
}

namespace {

// The node after the run of arrays and indirections that starts at `chain`
// (the chain itself when it starts none; NULL when the run ends the chain).
const TypeNode* run_element(const TypeNode* chain) {
  if (!chain || !in_run(chain))
    return chain;
  if (chain->cached & CACHED_ELEMENT)
    return chain->element;
  const TypeNode* stop = chain;
  while (stop && in_run(stop) && !(stop->cached & CACHED_ELEMENT))
    stop = stop->next;
  const TypeNode* element = stop && in_run(stop) ? stop->element : stop;
  for (const TypeNode* node = chain; node != stop; node = node->next) {
    node->element = element;
    node->cached |= CACHED_ELEMENT;
  }
  return element;
}

bool run_size_known(const TypeNode* node, uint32_t element_size) {
  return (node->cached & CACHED_RUN_SIZE) && node->run_size_key == element_size;
}

// Finds the sizes of the run's nodes from the innermost out, each the size
// of the rest times its length (an indirection's is the rest's), down to
// the first node that knows its size for this element size. An element
// whose size changes (a struct being declared) finds them again.
void find_run_sizes(const TypeNode* chain, uint32_t element_size) {
  std::vector<const TypeNode*> path;
  const TypeNode* stop = chain;
  while (stop && in_run(stop) && !run_size_known(stop, element_size)) {
    path.push_back(stop);
    stop = stop->next;
  }
  uint32_t size = element_size;
  bool overflow = false;
  if (stop && in_run(stop)) {
    size = stop->run_size;
    overflow = stop->cached & RUN_SIZE_OVERFLOW;
  }
  for (size_t i = path.size(); i-- > 0;) {
    const TypeNode* node = path[i];
    if (node->code == TYPE_ARRAY) {
      int64_t product = int64_t(static_cast<int32_t>(size)) * static_cast<int64_t>(node->length);
      if (product > kMaxObjectSize) {
        overflow = true;
        size = 4;
      } else {
        size = static_cast<uint32_t>(product);
      }
    }
    node->run_size = size;
    node->run_size_key = element_size;
    node->cached = static_cast<uint8_t>((node->cached & ~RUN_SIZE_OVERFLOW) | CACHED_RUN_SIZE |
                                        (overflow ? RUN_SIZE_OVERFLOW : 0));
  }
}

}  // namespace

// An array's size is its element's times its length, the element's first;
// a run of arrays keeps its sizes in its nodes, so that indexing an array
// of n dimensions asks n sizes in O(n), not O(n^2).
uint32_t type_sizeof(const TypeNode* chain) {
  if (!chain)
    return 0;
  if (!in_run(chain))
    return element_sizeof(chain);
  uint32_t element_size = element_sizeof(run_element(chain));
  if (!run_size_known(chain, element_size))
    find_run_sizes(chain, element_size);
  if (chain->cached & RUN_SIZE_OVERFLOW)
    report_error("Ilegal array size specified (max=%ld bytes)", static_cast<long>(kMaxObjectSize));
  return chain->run_size;
}

uint32_t type_array_size(uint32_t element_size, uint32_t length) {
  int64_t product = int64_t(static_cast<int32_t>(element_size)) * static_cast<int64_t>(length);
  if (product > kMaxObjectSize) {
    report_error("Ilegal array size specified (max=%ld bytes)", static_cast<long>(kMaxObjectSize));
    return 4;
  }
  return static_cast<uint32_t>(product);
}

uint32_t type_alignof(const TypeNode* chain) {
  chain = run_element(chain);
  if (!chain)
    return 0;
  int scalar = scalar_size(chain->code);
  if (scalar >= 0)
    return static_cast<uint32_t>(scalar);
  switch (chain->code) {
    case TYPE_POINTER:
      return 4;
    case TYPE_STRUCT:
    case TYPE_UNION:
      return chain->struct_info ? static_cast<uint32_t>(chain->struct_info->alignment) : 0;
    default:
      return 0;
  }
}

char* type_to_text(const TypeNode* chain, char* buffer) {
  buffer[0] = '\0';
  // A full text takes nothing more: a deep chain is not walked to its end.
  for (const TypeNode* node = chain; node && std::strlen(buffer) < TYPE_TEXT_SIZE - 1; node = node->next) {
    if (node->flags & (TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY))
      append_text(buffer, "const ");
    if (node->code == TYPE_ARRAY) {
      char piece[24];
      std::snprintf(piece, sizeof piece, "ARY[%d]", static_cast<int>(node->length));
      append_text(buffer, piece);
      continue;
    }
    const char* text = node_text(node->code);
    if (!text) {
      append_text(buffer, "Uknown identifier");
      return buffer;
    }
    append_text(buffer, text);
  }
  size_t length = std::strlen(buffer);
  if (length > 0 && buffer[length - 1] == ' ')
    buffer[length - 1] = '\0';
  return buffer;
}

bool type_make_function(Operand* operand) {
  FunctionInfo* info = static_cast<FunctionInfo*>(xmem_try_alloc_node(sizeof(FunctionInfo)));
  if (!info)
    return false;
  TypeNode* node = type_node_new(TYPE_PROTOTYPE, operand->type);
  if (!node) {
    xmem_free_node(info, sizeof(FunctionInfo));
    return false;
  }
  info->references = 1;
  node->function_info = info;
  operand->type = node;
  return true;
}

// The parameter array holds the count rounded up to a power of two, so that
// adding one is O(1) on average; its size follows from the count alone (the
// redeclaration of a definition swaps arrays with their counts).
static size_t parameter_capacity(int32_t count) {
  return count <= 0 ? 0 : std::bit_ceil(static_cast<uint32_t>(count));
}

bool function_param_append(FunctionInfo* info, const TypeNode* chain, const char* name) {
  char* saved = nullptr;
  if (name && !(saved = save_code_string(name)))
    return false;
  TypeNode* copy = type_copy(chain);
  if (chain && !copy) {
    xmem_free("", __LINE__, saved);
    return false;
  }
  int32_t count = info->parameter_count;
  if (static_cast<size_t>(count) == parameter_capacity(count)) {
    size_t size = parameter_capacity(count + 1) * sizeof(FunctionParameter);
    FunctionParameter* grown = static_cast<FunctionParameter*>(xmem_try_alloc_node(size));
    if (!grown) {
      type_free_chain(copy);
      xmem_free("", __LINE__, saved);
      return false;
    }
    if (info->parameters) {
      std::memcpy(grown, info->parameters, count * sizeof(FunctionParameter));
      xmem_free_node(info->parameters, parameter_capacity(count) * sizeof(FunctionParameter));
    }
    info->parameters = grown;
  }
  FunctionParameter& entry = info->parameters[info->parameter_count++];
  entry.type = copy;
  entry.name = saved;
  entry.words[0] = entry.words[1] = 0;
  return true;
}

bool function_add_parameter(FunctionInfo* info, TypeNode* chain, const char* name) {
  if (!function_param_append(info, chain, name))
    return false;
  // The stored chain is the given one, shared: it holds the descriptors as
  // long as the parameter list does.
  FunctionParameter& entry = info->parameters[info->parameter_count - 1];
  TypeNode* stored = entry.type;
  if (stored && stored->code == TYPE_PROTOTYPE) {
    // A parameter declared as a function is a pointer to that function.
    TypeNode* pointer = type_node_new(TYPE_POINTER, stored);
    if (!pointer)
      return false;
    entry.type = pointer;
  } else if (stored && stored->code == TYPE_ARRAY) {
    // A parameter declared as an array is a pointer to its element.
    stored = type_own(&entry.type);
    if (!stored)
      return false;
    stored->code = TYPE_POINTER;
    stored->descriptor = nullptr;
    stored->flags = static_cast<uint8_t>((stored->flags & ~TYPE_FLAG_UNSAFE) |
                                         (type_default_unsafe ? TYPE_FLAG_UNSAFE : 0));
  }
  return true;
}

bool function_is_variadic(const FunctionInfo* info) {
  return info && info->parameter_count > 1 &&
         parameter_is_ellipsis(info, info->parameter_count - 1);
}

int function_unnamed_parameter(const FunctionInfo* info) {
  if (!info || info->parameter_count == 0)
    return 0;
  const TypeNode* first = info->parameters[0].type;
  if (first && (first->code == TYPE_ELLIPSIS || first->code == TYPE_VOID))
    return 0;
  for (int i = 0; i < info->parameter_count; i++)
    if (!info->parameters[i].name && !parameter_is_ellipsis(info, i))
      return i + 1;
  return 0;
}

void function_info_free(FunctionInfo* info) {
  if (!info)
    return;
  for (int i = 0; i < info->parameter_count; i++) {
    type_free_chain(info->parameters[i].type);
    xmem_free("", __LINE__, info->parameters[i].name);
  }
  if (info->parameters)
    xmem_free_node(info->parameters, parameter_capacity(info->parameter_count) * sizeof(FunctionParameter));
  for (int i = 0; i < info->literal_count; i++)
    xmem_free("", __LINE__, info->literals[i]);
  xmem_free("", __LINE__, info->literals);
  for (int i = 0; i < info->static_cell_count; i++)
    global_cell_release(info->static_cells[i]);
  xmem_free("", __LINE__, info->static_cells);
  for (int i = 0; i < info->template_count; i++)
    xmem_free("", __LINE__, info->templates[i]);
  xmem_free("", __LINE__, info->templates);
  if (info->call_stub) {
    script_handle_release(info->call_stub->word);
    code_free(info->call_stub);
    xmem_free("", __LINE__, info->call_stub);
  }
  xmem_free("", __LINE__, info->comment);
  xmem_free_node(info, sizeof(FunctionInfo));
}

void function_comment_set(const char* text) {
  Operand* operand = function_comment_target;
  if (!operand || !text)
    return;
  for (TypeNode* node = operand->type; node; node = node->next) {
    if (node->code == TYPE_FUNCTION || node->code == TYPE_PROTOTYPE) {
      FunctionInfo* info = node->function_info;
      if (info && !info->comment)
        info->comment = save_code_string(text);
      return;
    }
  }
}
