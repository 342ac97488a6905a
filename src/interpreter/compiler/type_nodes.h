// Type chains of the script compiler: a type is a list of small nodes,
// outermost first (a pointer to int is a pointer node, then an int node).
// Struct, union and function nodes carry a descriptor.
//
// Ownership. Chains share their tails. A node's holders are whatever points
// at it: a symbol, an operand, an instruction, a journal entry, a
// descriptor's member or parameter array, and the node in front of it in
// another chain. Each holder counts one in `references`; the last to let go
// frees the node, which then lets go of its next and of its descriptor.
// type_copy shares: it counts one more on the head, so a typedef, each use
// of a name and an instruction refer to the chain they name in O(1) instead
// of copying it, and a chain of n typedefs holds n nodes, not n^2/2.
// A node counted more than once is frozen: nothing writes to it. A writer
// first makes the node its own: type_own copies a shared head (one node,
// whose copy shares the rest), type_own_path every node down to a deeper
// one, so a change never shows through another holder. The functions that
// take a chain and give one back (type_node_new in front of `next`,
// type_free of a head, type_reverse_declarator) take over the caller's
// count and hand it back with the result.
//
// Descriptors count the nodes that point at them and go with the last, so
// a chain in a symbol, an instruction or an operand never outlives what it
// describes. The sharing byte is the declarations' note of which node took
// the descriptor from the declaration that made it (0) or borrows it (1);
// a node marked TYPE_DESCRIPTOR_WEAK is the last node of a member's chain
// that names the member's own struct: it is not counted (the struct would
// keep itself alive), and only the struct's member arrays and the operands
// of the expressions that read the member hold it, never a symbol.
//
// Roll-back of a failed text frees the nodes its symbols, operands and code
// held, each holder letting go of its count; a journal entry holds the
// chain an earlier text's symbol had, so that restoring it gives back the
// very nodes, unchanged since they were frozen while shared. Nodes and
// descriptors are tracked code memory, out of reach of script stores;
// nodes are counted without a record (xmem_try_alloc_node).
//
// Walks. Each node keeps, found when first asked and good while the chain
// behind it stays as it is, the last node of its chain and the size and
// alignment of its run of arrays and indirections (for the element size it
// was found with, when the element is a struct still growing): type_sizeof,
// type_alignof and type_last cost O(1) amortised, whatever the depth.
// Comparisons keep what they find too (type_nodes.cpp), so that two deep
// types compared again, or two of one shape, cost O(1). type_own and
// type_own_path clear the caches of the nodes they hand out; a node is
// changed only through them, or before anything asked about it (a node
// being built).
//
// Sizes are the script's, not the host's: int and long 4, a safe pointer 12
// (address, lower bound, upper bound), an unsafe pointer 4.
#pragma once
#include <cstdint>

#include "interpreter/machine/code.h"

struct StructInfo;
struct FunctionInfo;
struct Symbol;

enum TypeCode : uint16_t {
  TYPE_CHAR = 2,
  TYPE_UCHAR = 3,
  TYPE_SHORT = 4,
  TYPE_USHORT = 5,
  TYPE_INT = 6,
  TYPE_ENUM = 7,
  TYPE_UNSIGNED = 8,
  TYPE_LONG = 9,
  TYPE_ULONG = 10,
  TYPE_LLONG = 11,
  TYPE_FLOAT = 12,
  TYPE_DOUBLE = 13,
  TYPE_POINTER = 14,
  TYPE_VOID = 15,
  TYPE_STRUCT = 16,
  TYPE_UNION = 17,
  TYPE_INDIRECTION = 18,
  TYPE_ARRAY = 19,
  TYPE_FUNCTION = 20,           // script function being defined or called
  TYPE_PROTOTYPE = 21,          // function declared with a prototype
  TYPE_COMMAND = 23,            // interpreter command (name space 0)
  TYPE_BUILTIN = 24,            // host function
  TYPE_ELLIPSIS = 25,           // "..." of a parameter list
  TYPE_REFERENCE = 27,          // name bound to a host address with @
  TYPE_IDENTIFIER = 364,        // not declared yet (the identifier token)
};

enum : uint8_t {
  TYPE_FLAG_CONSTANT = 0x02,
  TYPE_FLAG_READ_ONLY = 0x04,
  TYPE_FLAG_TEMPORARY = 0x10,
  TYPE_FLAG_UNSAFE = 0x20,      // pointer nodes: clear = safe pointer
  // Pointer nodes made by array decay: an array converts to a pointer to
  // its element's type without the check of the const it points to.
  TYPE_FLAG_ARRAY_ADDRESS = 0x40,
};

constexpr uint32_t SAFE_POINTER_SIZE = 12;
constexpr uint32_t UNSAFE_POINTER_SIZE = 4;

// shares_descriptor value of a member's uncounted reference to its own struct.
constexpr uint8_t TYPE_DESCRIPTOR_WEAK = 2;

struct TypeNode {
  uint16_t code;
  uint8_t shares_descriptor;  // 1: borrows the descriptor; 0: took it from its declaration
  uint8_t base_mark;          // 1: came from the declaration's type specifiers
  uint8_t flags;
  mutable uint8_t cached;          // which of the caches below hold (type_nodes.cpp)
  mutable uint8_t traits;          // what type_equal's signature leaves open
  mutable uint8_t run_alignment;   // alignment of the run's element
  union {
    uint32_t length;              // array (19)
    StructInfo* struct_info;      // struct, union (16, 17)
    FunctionInfo* function_info;  // function (20, 21, 24)
    void* descriptor;
  };
  TypeNode* next;
  uint32_t references;            // holders; more than one: frozen
  mutable uint32_t signature;     // the chain's shape as type_equal sees it; 0: none
  mutable const TypeNode* last;   // the last node of the chain
  mutable uint32_t run_size_key;  // element size run_size was found for
  mutable uint32_t run_size;      // size of the run of arrays and indirections
};

struct FunctionParameter {
  TypeNode* type;  // owned
  char* name;      // tracked copy; NULL for an unnamed parameter
  uint32_t words[2];
};

// Counted without a record (xmem_try_alloc_node), as its parameter array,
// which holds exactly parameter_count entries.
struct FunctionInfo {
  int32_t parameter_count;
  FunctionParameter* parameters;
  int32_t literal_count;
  void** literals;          // storage of the string literals of the body
  int32_t static_cell_count;
  int32_t* static_cells;    // global cells holding static aggregate storage
  int32_t template_count;
  void** templates;         // compile-time images of aggregate initialisers
  char* comment;
  CodeRecord* call_stub;    // built once for calls from the host
  int32_t references;       // type nodes that point at it
  uint8_t compared;         // has results in the comparison tables (type_nodes.cpp)
};

// The compiler's carrier of one expression, token or declaration.
struct Operand {
  int32_t token;
  uint8_t name_space;
  uint8_t loaded;
  uint8_t storage;  // 0, 1 auto, 2 static, 4 register, 8 typedef, 16 extern, 128 enum constant
  Symbol* symbol;
  CodeRecord code;
  TypeNode* type;
  ScriptValue value;
};

// Pointer nodes made from now on are unsafe when set (the preprocessor's
// pointer pragmas change it); safe at start.
extern bool type_default_unsafe;

// A new node in front of `next`, whose count it takes over; NULL when the
// tracked allocator refuses the node (`next` is then still the caller's).
TypeNode* type_node_new(int code, TypeNode* next);
// The chain, shared: one more count on its head; O(1), never refused.
TypeNode* type_copy(const TypeNode* chain);
// The chain from its first base-marked node on, shared.
TypeNode* type_copy_base(const TypeNode* chain);
// As type_copy (a shared chain keeps every node's sharing byte).
TypeNode* type_copy_shallow(const TypeNode* chain);
// Lets go of the head; returns its next, whose count passes to the caller.
TypeNode* type_free(TypeNode* node);
// Lets go of the chain.
void type_free_chain(TypeNode* chain);
// Makes the node *link the holder's own, copying it when it is shared (the
// copy shares the rest of the chain), and clears its caches: the node to
// write to, or NULL when a copy was refused (*link is then unchanged).
TypeNode* type_own(TypeNode** link);
// Makes every node from *link down to `target` (a node of that chain) the
// holder's own; the target's own node, or NULL when a copy was refused.
TypeNode* type_own_path(TypeNode** link, const TypeNode* target);
// Sets an array node's length: a node of the holder's own (type_own).
void type_set_length(TypeNode* node, uint32_t length);
// Flag changes on the head of the chain at *link, which is made the
// holder's own only when the flags change.
void type_flags_set(TypeNode** link, uint8_t flags);
void type_flags_add(TypeNode** link, uint8_t flags);
void type_flags_clear(TypeNode** link, uint8_t flags);
TypeNode* type_reverse_declarator(TypeNode* chain);
// The last node of a chain (NULL for NULL).
const TypeNode* type_last(const TypeNode* chain);

bool type_equal(const TypeNode* a, const TypeNode* b);
bool type_same_pointer_kind(const TypeNode* a, const TypeNode* b);
bool prototype_equal(const TypeNode* a, const TypeNode* b);

uint32_t type_sizeof(const TypeNode* chain);
// The size of an array of `length` elements of `element_size` bytes; past
// the largest object, an error and 4.
uint32_t type_array_size(uint32_t element_size, uint32_t length);
uint32_t type_alignof(const TypeNode* chain);

constexpr int TYPE_TEXT_SIZE = 64;
// Printable text of a chain into a buffer of TYPE_TEXT_SIZE bytes.
char* type_to_text(const TypeNode* chain, char* buffer);

// Puts a prototype node (21) with a new, zeroed descriptor in front of the
// operand's type; false when the allocation is refused.
bool type_make_function(Operand* operand);
bool function_add_parameter(FunctionInfo* info, TypeNode* chain, const char* name);
bool function_param_append(FunctionInfo* info, const TypeNode* chain, const char* name);
bool function_is_variadic(const FunctionInfo* info);
int function_unnamed_parameter(const FunctionInfo* info);
void function_info_free(FunctionInfo* info);
// A descriptor's parameters or members are about to change, or it goes:
// the comparisons kept of it go first.
void type_descriptor_changed(const void* descriptor, uint8_t* compared);
// Stores a collected comment in the descriptor of the function being
// compiled (function_comment_target), when it has none yet.
void function_comment_set(const char* text);
// The operand of the function being compiled (set by the compiler), or NULL.
extern Operand* function_comment_target;
