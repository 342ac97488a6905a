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
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/Refit.h"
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
  RUN_ENDS_IN_AGGREGATE = 0x02,  // the run's element is the last node, a struct or union
  CACHED_RUN_SIZE = 0x04,
  RUN_SIZE_OVERFLOW = 0x08,  // a length of the run took the size past the largest object
  PAIRED = 0x10,             // the node has entries in the pair results (below)
  CACHED_SIGNATURE = 0x40,
};

// Traits of a chain with a signature: where equal signatures do not tell
// unequal chains apart.
enum : uint8_t {
  POINTS_TO_VOID = 0x01,  // a pointer of its run points to void
  ENDS_IN_STRUCT = 0x02,  // other structs may have equal members
};

bool code_is_struct_node(const TypeNode* node) {
  return node->code == TYPE_STRUCT || node->code == TYPE_UNION;
}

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

// Results of long walks over two chains that depend on their nodes alone:
// of type_equal when the walk met no descriptor it had to compare, and of
// type_same_pointer_kind. A pair of deep chains compared again (two deep
// pointers, at every statement) then costs a look-up, not a walk. A node
// does not change while it is shared, and a writer's own node (type_own)
// or a freed one takes its entries along.
// THROUGH: type_equal passes the two runs of pointers and arrays to the
// pair of nodes after them, whose descriptors decide.
enum : uint8_t { EQUAL_KNOWN = 1, EQUAL = 2, KIND_KNOWN = 4, SAME_KIND = 8, THROUGH = 16 };
constexpr size_t kLongWalk = 16;  // the steps of a comparison worth keeping
using NodePair = std::pair<const void*, const void*>;
struct PairResult {
  uint8_t bits;
  const TypeNode* a_end;  // THROUGH: the pair after the runs
  const TypeNode* b_end;
};
std::unordered_map<NodePair, PairResult, PairHash>& pair_results =
    *new std::unordered_map<NodePair, PairResult, PairHash>;
std::unordered_map<const void*, std::unordered_set<const void*>>& pair_partners =
    *new std::unordered_map<const void*, std::unordered_set<const void*>>;

PairResult pair_result(const TypeNode* a, const TypeNode* b) {
  if (!(a->cached & PAIRED) || !(b->cached & PAIRED))
    return {};
  auto found = pair_results.find({a, b});
  return found == pair_results.end() ? PairResult{} : found->second;
}

// Comparisons of two descriptors (structs whose member lists are closed,
// prototypes) are kept the same way, by the descriptors' addresses, from
// the outermost comparison only (the nested ones may have taken a pair
// still open as equal), when it met no struct still being declared, was
// not cut short by the stack and took kLongWalk steps or more (nodes
// walked, members and parameters compared): a short one costs less than
// keeping it, and a prototype declared again on every line of a text is
// compared once a line, its new descriptor freed at once.
bool comparison_unsettled = false;
size_t comparison_steps = 0;

uint8_t descriptor_result(const void* a, uint8_t a_compared, const void* b, uint8_t b_compared) {
  if (!a_compared || !b_compared)
    return 0;
  auto found = pair_results.find({a, b});
  return found == pair_results.end() ? 0 : found->second.bits;
}

void remember_descriptors(const void* a, uint8_t* a_compared, const void* b, uint8_t* b_compared, bool equal) {
  try {
    pair_results[{a, b}].bits |= static_cast<uint8_t>(EQUAL_KNOWN | (equal ? EQUAL : 0));
    pair_partners[a].insert(b);
    pair_partners[b].insert(a);
    *a_compared = *b_compared = 1;
  } catch (const std::bad_alloc&) {
  }
}

void remember_pairs(const std::vector<std::pair<const TypeNode*, const TypeNode*>>& pairs, uint8_t bits,
                    const TypeNode* a_end = nullptr, const TypeNode* b_end = nullptr) {
  try {
    for (const auto& [a, b] : pairs) {
      PairResult& result = pair_results[{a, b}];
      result.bits |= bits;
      if (bits & THROUGH) {
        result.a_end = a_end;
        result.b_end = b_end;
      }
      pair_partners[a].insert(b);
      pair_partners[b].insert(a);
      a->cached |= PAIRED;
      b->cached |= PAIRED;
    }
  } catch (const std::bad_alloc&) {
  }
}

// The pairs a long walk starts from: the first, and the one after it (the
// first may be a head just copied to change a flag); a walk shorter than
// kLongWalk keeps none, so that short comparisons (the members of two
// structs, say) stay out of the tables.
struct PassedPairs {
  std::vector<std::pair<const TypeNode*, const TypeNode*>> kept;
  size_t steps = 0;
  void pass(const TypeNode* a, const TypeNode* b) {
    if (steps++ < 2)
      kept.emplace_back(a, b);
  }
  void remember(uint8_t bits, const TypeNode* a_end = nullptr, const TypeNode* b_end = nullptr) const {
    if (steps >= kLongWalk)
      remember_pairs(kept, bits, a_end, b_end);
  }
};

// Signatures: a number for the shape of a chain of pointers and arrays
// over a last node without a next (a scalar, void, a union, a struct by its
// descriptor), the same for two chains exactly when type_equal follows the
// same codes down both (int and enum alike, lengths aside) to the same last
// node. Equal signatures are equal types; unequal ones are unequal types
// unless a pointer to void or a struct lies on the way (traits). The table
// that gives the numbers lives while a node holds one.
using SignatureKey = std::pair<uint64_t, uint64_t>;
struct SignatureHash {
  size_t operator()(const SignatureKey& key) const {
    return std::hash<uint64_t>()(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
  }
};
std::unordered_map<SignatureKey, uint32_t, SignatureHash>& signatures =
    *new std::unordered_map<SignatureKey, uint32_t, SignatureHash>;
size_t nodes_signed = 0;

void forget_signature(const TypeNode* node) {
  if (!(node->cached & CACHED_SIGNATURE))
    return;
  node->cached &= static_cast<uint8_t>(~CACHED_SIGNATURE);
  if (node->signature && --nodes_signed == 0)
    std::unordered_map<SignatureKey, uint32_t, SignatureHash>().swap(signatures);
  node->signature = 0;
}

// The signature of one node over its next's (0: the chain has none).
uint32_t sign_node(const TypeNode* node, uint32_t next_signature, uint8_t next_traits, uint8_t* traits) {
  SignatureKey key;
  *traits = 0;
  switch (node->code) {
    case TYPE_POINTER:
    case TYPE_ARRAY:
      if (!next_signature)
        return 0;
      key = {node->code, next_signature};
      *traits = next_traits;
      if (node->code == TYPE_POINTER && node->next->code == TYPE_VOID)
        *traits |= POINTS_TO_VOID;
      break;
    case TYPE_INT:
    case TYPE_ENUM:
      key = {TYPE_INT, 0};  // whatever follows
      break;
    case TYPE_STRUCT:
      if (node->next || !node->struct_info || node->shares_descriptor == TYPE_DESCRIPTOR_WEAK)
        return 0;  // a descriptor the node does not hold
      key = {TYPE_STRUCT, reinterpret_cast<uintptr_t>(node->struct_info)};
      *traits = ENDS_IN_STRUCT;
      break;
    case TYPE_FUNCTION:
    case TYPE_PROTOTYPE:
    case TYPE_BUILTIN:
      return 0;
    default:
      if (node->next)
        return 0;
      key = {node->code, 0};
      break;
  }
  try {
    auto [at, made] = signatures.try_emplace(key, 0);
    if (made) {
      if (signatures.size() >= UINT32_MAX) {
        signatures.erase(at);
        return 0;
      }
      at->second = static_cast<uint32_t>(signatures.size());
    }
    return at->second;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// The chain's signature, found from the innermost node that has none yet.
uint32_t signature_of(const TypeNode* chain, uint8_t* traits) {
  if (!(chain->cached & CACHED_SIGNATURE) && chain->code != TYPE_POINTER && chain->code != TYPE_ARRAY) {
    // A last node alone (a function's head, say), signed without a path.
    chain->signature = sign_node(chain, 0, 0, &chain->traits);
    chain->cached |= CACHED_SIGNATURE;
    if (chain->signature)
      nodes_signed++;
  }
  if (!(chain->cached & CACHED_SIGNATURE)) {
    std::vector<const TypeNode*> path;
    const TypeNode* node = chain;
    while (node && !(node->cached & CACHED_SIGNATURE)) {
      path.push_back(node);
      if (node->code != TYPE_POINTER && node->code != TYPE_ARRAY)
        break;  // a last node, or one that signs nothing
      node = node->next;
    }
    for (size_t i = path.size(); i-- > 0;) {
      const TypeNode* at = path[i];
      const TypeNode* next = at->next;
      uint32_t next_signature = 0;
      uint8_t next_traits = 0;
      if (next && (next->cached & CACHED_SIGNATURE)) {
        next_signature = next->signature;
        next_traits = next->traits;
      }
      at->signature = sign_node(at, next_signature, next_traits, &at->traits);
      at->cached |= CACHED_SIGNATURE;
      if (at->signature)
        nodes_signed++;
    }
  }
  *traits = chain->traits;
  return chain->signature;
}

// A node or descriptor is about to change or go: its pairs go first.
void forget_pairs_of(const void* key) {
  auto found = pair_partners.find(key);
  if (found == pair_partners.end())
    return;
  for (const void* partner : found->second) {
    pair_results.erase({key, partner});
    pair_results.erase({partner, key});
    if (partner == key)
      continue;
    auto other = pair_partners.find(partner);
    if (other != pair_partners.end()) {
      other->second.erase(key);
      if (other->second.empty())
        pair_partners.erase(other);
    }
  }
  pair_partners.erase(found);
  if (pair_partners.empty()) {  // the tables' room goes back with their last pair
    std::unordered_map<NodePair, PairResult, PairHash>().swap(pair_results);
    std::unordered_map<const void*, std::unordered_set<const void*>>().swap(pair_partners);
  }
}

void forget_pairs(const TypeNode* node) {
  forget_signature(node);
  if (!(node->cached & PAIRED))
    return;
  node->cached &= static_cast<uint8_t>(~PAIRED);
  forget_pairs_of(node);
}

bool struct_members_equal(const StructInfo* a, const StructInfo* b) {
  if (a && b && (!a->complete || !b->complete))
    comparison_unsettled = true;
  if (!a || !b || a->member_count != b->member_count)
    return false;
  for (int i = 0; i < open_pair_count; i++)
    if (open_pairs[i][0] == a && open_pairs[i][1] == b)
      return true;
  if (known_equal(a, b))
    return true;
  if (open_pair_count == kMaxOpenPairs) {
    comparison_unsettled = true;
    return false;
  }
  ComparisonScope scope;
  open_pairs[open_pair_count][0] = a;
  open_pairs[open_pair_count][1] = b;
  open_pair_count++;
  bool equal = true;
  for (int i = 0; i < a->member_count && equal; i++) {
    comparison_steps++;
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
  forget_pairs(node);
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
    forget_pairs(node);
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
  forget_pairs(node);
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
namespace {

// The comparison of two descriptors: kept, or made (and kept when it is the
// outermost and settled).
template <typename Compare>
bool descriptors_equal(const void* a, uint8_t* a_compared, const void* b, uint8_t* b_compared, Compare compare) {
  if (uint8_t known = descriptor_result(a, *a_compared, b, *b_compared); known & EQUAL_KNOWN)
    return known & EQUAL;
  bool outermost = comparisons_open == 0 && open_pair_count == 0;
  bool unsettled = comparison_unsettled;
  comparison_unsettled = false;
  size_t steps_before = comparison_steps;
  bool equal = compare();
  if (outermost && !comparison_unsettled && comparison_steps - steps_before >= kLongWalk)
    remember_descriptors(a, a_compared, b, b_compared, equal);
  comparison_unsettled = comparison_unsettled || unsettled;
  return equal;
}

// type_equal's walk; `plain` is cleared when the result rests on
// descriptors (which a struct being declared may still change), and
// `through` tells that the walk passed both runs of pointers and arrays
// to the descriptors that decided.
bool equal_walk(const TypeNode*& a, const TypeNode*& b, PassedPairs& passed, bool& plain, bool& through) {
  for (;;) {
    comparison_steps++;
    if (!a || !b)
      return false;
    if (a == b)
      return true;  // a shared tail equals itself, whatever its kind
    if (PairResult known = pair_result(a, b); known.bits) {
      if (known.bits & EQUAL_KNOWN)
        return known.bits & EQUAL;
      if (known.bits & THROUGH) {
        a = known.a_end;
        b = known.b_end;
      }
    }
    switch (a->code) {
      case TYPE_INT:
      case TYPE_ENUM:
        return b->code == TYPE_INT || b->code == TYPE_ENUM;
      case TYPE_POINTER:
      case TYPE_ARRAY:
        passed.pass(a, b);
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
        if (a->struct_info == b->struct_info)
          return true;
        plain = false;
        through = true;
        if (!a->struct_info || !b->struct_info)
          return false;
        return descriptors_equal(a->struct_info, &a->struct_info->compared, b->struct_info,
                                 &b->struct_info->compared,
                                 [&] { return struct_members_equal(a->struct_info, b->struct_info); });
      case TYPE_FUNCTION:
      case TYPE_PROTOTYPE:
      case TYPE_BUILTIN:
        plain = false;
        through = true;
        if (!is_function_code(b->code))
          return false;
        if (!a->function_info || !b->function_info || a->function_info == b->function_info)
          return prototype_equal(a, b);
        return descriptors_equal(a->function_info, &a->function_info->compared, b->function_info,
                                 &b->function_info->compared, [&] { return prototype_equal(a, b); });
      default:
        while (a && b && a->code == b->code) {
          comparison_steps++;
          if (a == b)
            return true;
          a = a->next;
          b = b->next;
        }
        return !a && !b;
    }
  }
}

}  // namespace

bool type_equal(const TypeNode* a, const TypeNode* b) {
  if (!a || !b)
    return false;
  if (a == b)
    return true;
  uint8_t a_traits, b_traits;
  uint32_t a_signature = signature_of(a, &a_traits);
  if (a_signature) {
    uint32_t b_signature = signature_of(b, &b_traits);
    if (a_signature == b_signature)
      return true;
    if (b_signature && !(a_traits | b_traits))
      return false;
  }
  PassedPairs passed;
  bool plain = true, through = false;
  // The walk leaves a and b where it decided.
  bool equal = equal_walk(a, b, passed, plain, through);
  if (plain)
    passed.remember(static_cast<uint8_t>(EQUAL_KNOWN | (equal ? EQUAL : 0)));
  else if (through)
    passed.remember(THROUGH, a, b);
  return equal;
}

bool prototype_equal(const TypeNode* a, const TypeNode* b) {
  if (!a || !b || !is_function_code(a->code) || !is_function_code(b->code))
    return false;
  // Parameters that are themselves functions recurse: a comparison deep in
  // an expression's nest may meet a type nested deeper still.
  if (!compile_enter()) {
    comparison_unsettled = true;
    return false;
  }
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
      for (int i = 0; i < info_a->parameter_count; i++) {
        comparison_steps++;
        if (!type_equal(info_a->parameters[i].type, info_b->parameters[i].type))
          return false;
      }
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
  PassedPairs passed;
  bool same = true;
  for (; a && b && a != b; a = a->next, b = b->next) {
    if (PairResult known = pair_result(a, b); known.bits & KIND_KNOWN) {
      same = known.bits & SAME_KIND;
      break;
    }
    passed.pass(a, b);
    if (a->code != b->code)
      break;
    if ((a->flags & TYPE_FLAG_UNSAFE) != (b->flags & TYPE_FLAG_UNSAFE)) {
      same = false;
      break;
    }
  }
  passed.remember(static_cast<uint8_t>(KIND_KNOWN | (same ? SAME_KIND : 0)));
  return same;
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

uint32_t element_alignof(const TypeNode* node) {
  if (!node)
    return 0;
  int scalar = scalar_size(node->code);
  if (scalar >= 0)
    return static_cast<uint32_t>(scalar);
  switch (node->code) {
    case TYPE_POINTER:
      return 4;
    case TYPE_STRUCT:
    case TYPE_UNION:
      return node->struct_info ? static_cast<uint32_t>(node->struct_info->alignment) : 0;
    default:
      return 0;
  }
}

// A run's element is the struct or union that ends the chain, whose size
// grows while it is declared (the sizes were found for run_size_key), or a
// node of fixed size and alignment.
bool run_size_known(const TypeNode* node) {
  if (!(node->cached & CACHED_RUN_SIZE))
    return false;
  return !(node->cached & RUN_ENDS_IN_AGGREGATE) || node->run_size_key == element_sizeof(type_last(node));
}

// Finds the sizes of the run's nodes from the innermost out, each the size
// of the rest times its length (an indirection's is the rest's), down to
// the first node that knows its size.
void find_run_sizes(const TypeNode* chain) {
  std::vector<const TypeNode*> path;
  const TypeNode* stop = chain;
  while (stop && in_run(stop) && !run_size_known(stop)) {
    path.push_back(stop);
    stop = stop->next;
  }
  uint32_t size, key;
  uint8_t alignment, ends = 0;
  bool overflow = false;
  if (stop && in_run(stop)) {
    size = stop->run_size;
    key = stop->run_size_key;
    alignment = stop->run_alignment;
    overflow = stop->cached & RUN_SIZE_OVERFLOW;
    ends = stop->cached & RUN_ENDS_IN_AGGREGATE;
  } else {
    size = key = element_sizeof(stop);
    alignment = static_cast<uint8_t>(element_alignof(stop));
    if (stop && code_is_struct_node(stop) && !stop->next)
      ends = RUN_ENDS_IN_AGGREGATE;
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
    node->run_size_key = key;
    node->run_alignment = alignment;
    node->cached = static_cast<uint8_t>((node->cached & ~(RUN_SIZE_OVERFLOW | RUN_ENDS_IN_AGGREGATE)) |
                                        CACHED_RUN_SIZE | ends | (overflow ? RUN_SIZE_OVERFLOW : 0));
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
  if (!run_size_known(chain))
    find_run_sizes(chain);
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
  if (!chain || !in_run(chain))
    return element_alignof(chain);
  if (!run_size_known(chain))
    find_run_sizes(chain);
  if (chain->cached & RUN_ENDS_IN_AGGREGATE)
    return element_alignof(type_last(chain));
  return chain->run_alignment;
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
  type_descriptor_changed(info, &info->compared);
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

void type_tables_refit() {
  Refit(pair_results);
  Refit(pair_partners);
  Refit(dead_descriptors);
}

void type_descriptor_changed(const void* descriptor, uint8_t* compared) {
  if (*compared) {
    *compared = 0;
    forget_pairs_of(descriptor);
  }
}

void function_info_free(FunctionInfo* info) {
  if (!info)
    return;
  type_descriptor_changed(info, &info->compared);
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
