// Type chains: the script's sizes (safe pointer 12, unsafe 4, long 4),
// the comparison rules (int equals enum, unions all equal, array lengths
// ignored), prototype compatibility with unspecified lists, printable
// texts, and parameter adjustment with descriptor ownership.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "interpreter/driver/script_errors.h"
#include "interpreter/compiler/struct_info.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/compiler/type_nodes.h"

namespace {

// Filled by the callback below and emptied in SetUp, so a test sees only the diagnostics raised
// since it began.
std::vector<std::string> typeMessages;
void collectTypeMessage(const char* text) {
  typeMessages.emplace_back(text);
}

// A chain of the given codes, outermost first; array nodes take `length`.
TypeNode* chain(std::initializer_list<int> codes, uint32_t length = 0) {
  TypeNode* head = nullptr;
  std::vector<int> list(codes);
  // Walks the codes from the back because each new node takes the finished tail as its next:
  // {TYPE_ARRAY, TYPE_INT} makes the int node first and then the array over it. An empty list
  // gives null.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    head = type_node_new(*it, head);
    if (*it == TYPE_ARRAY)
      head->length = length;
  }
  return head;
}

// Marks only the head node, in place, and returns it so that the call can be nested inside keep().
// Anything else sharing that node would see the flag too.
TypeNode* unsafe(TypeNode* pointer) {
  pointer->flags |= TYPE_FLAG_UNSAFE;
  return pointer;
}

// A struct (or union) node with its own descriptor of named int members.
TypeNode* aggregate(int code, std::initializer_list<const char*> names) {
  // The descriptor and its arrays end up owned by the node returned, so releasing that node's
  // chain is all a test has to do.
  TypeNode* node = type_node_new(code, nullptr);
  StructInfo* info = struct_info_new();
  info->member_count = static_cast<int32_t>(names.size());
  info->member_types = static_cast<TypeNode**>(xmem_alloc("", 0, names.size() * sizeof(TypeNode*)));
  info->member_names = static_cast<char**>(xmem_alloc("", 0, names.size() * sizeof(char*)));
  int i = 0;
  for (const char* name : names) {
    info->member_types[i] = chain({TYPE_INT});
    info->member_names[i] = string_save(name);
    i++;
  }
  // Each member is an int of 4 bytes, so the size is 4 times the count: {"a", "b", "c"} gives 12
  // with alignment 4.
  info->size = info->alignment = 4;
  info->size *= info->member_count;
  info->complete = 1;
  node->struct_info = info;
  return node;
}

// A prototype node over a return type with the given parameter chains.
TypeNode* prototype(TypeNode* result, std::initializer_list<TypeNode*> parameters) {
  Operand operand = {};
  operand.type = result;
  // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void. The
  // call replaces operand.type with the function node, which is why later lines read operand.type
  // and not result.
  EXPECT_TRUE(type_make_function(&operand));
  for (TypeNode* parameter : parameters) {
    EXPECT_TRUE(function_add_parameter(operand.type->function_info, parameter, nullptr));
    // The parameter list holds the type on its own account by now, so the helper gives up the
    // caller's reference. Chains passed in are therefore used up and must not be kept or freed
    // again.
    type_free_chain(parameter);
  }
  return operand.type;
}

class Types : public ::testing::Test {
 protected:
  void SetUp() override {
    // The baselines below are read only after the allocator is set up, so whatever it counts for
    // itself is not mistaken for a leak.
    ASSERT_TRUE(xmem_init());
    typeMessages.clear();
    script_set_message_callback(collectTypeMessage);
    script_recovery_flag = 0;
    bytes = xmem_tracked_bytes;
    items = xmem_item_count;
  }
  // The kept chains have to go before the counters are compared. The global flags are put back as
  // well, because a test that switched the default pointer kind would otherwise change the sizes
  // seen by the next one.
  void TearDown() override {
    for (TypeNode* node : owned)
      type_free_chain(node);
    type_default_unsafe = false;
    script_error_flag = script_recovery_flag = 0;
    script_set_message_callback(nullptr);
    EXPECT_EQ(xmem_tracked_bytes, bytes) << "type memory leaked";
    EXPECT_EQ(xmem_item_count, items);
  }
  // Hands one reference to the fixture, which releases it in TearDown. A chain is kept by its head
  // only and must not also be freed by the test.
  TypeNode* keep(TypeNode* node) {
    owned.push_back(node);
    return node;
  }
  std::vector<TypeNode*> owned;
  uint32_t bytes = 0, items = 0;
};

TEST_F(Types, SizesAndAlignmentsAreTheScripts) {
  struct Case {
    TypeNode* type;
    uint32_t size, alignment;
  } cases[] = {
      {keep(chain({TYPE_CHAR})), 1, 1},
      {keep(chain({TYPE_USHORT})), 2, 2},
      {keep(chain({TYPE_INT})), 4, 4},
      {keep(chain({TYPE_LONG})), 4, 4},
      {keep(chain({TYPE_ULONG})), 4, 4},
      {keep(chain({TYPE_LLONG})), 8, 8},
      {keep(chain({TYPE_FLOAT})), 4, 4},
      {keep(chain({TYPE_DOUBLE})), 8, 8},
      {keep(chain({TYPE_VOID})), 0, 0},
      {keep(chain({TYPE_POINTER, TYPE_CHAR})), 12, 4},
      {keep(unsafe(chain({TYPE_POINTER, TYPE_CHAR}))), 4, 4},
      {keep(chain({TYPE_INDIRECTION, TYPE_DOUBLE})), 8, 8},
      {keep(chain({TYPE_STRUCT})), 0, 0},  // incomplete: no descriptor yet
      {keep(aggregate(TYPE_STRUCT, {"a", "b", "c"})), 12, 4},
      {keep(chain({TYPE_PROTOTYPE, TYPE_INT})), 0, 0},
      {keep(chain({TYPE_ELLIPSIS})), 0, 0},
  };
  // The failing type's code is printed because all the cases share these two lines.
  for (const Case& c : cases) {
    EXPECT_EQ(type_sizeof(c.type), c.size) << c.type->code;
    EXPECT_EQ(type_alignof(c.type), c.alignment) << c.type->code;
  }
  EXPECT_EQ(type_sizeof(nullptr), 0u);

  // char rows[10][20]: an array of 10 arrays of 20 chars.
  TypeNode* rows = keep(chain({TYPE_ARRAY, TYPE_CHAR}, 20));
  // chain() gives every array node the same length, so the outer dimension is added by hand. The
  // new head takes over the reference that keep() recorded, and the entry in owned must move to
  // it, or the outer node would never be freed.
  rows = type_node_new(TYPE_ARRAY, rows);
  rows->length = 10;
  owned.back() = rows;
  EXPECT_EQ(type_sizeof(rows), 200u);
  EXPECT_EQ(type_alignof(rows), 1u);
  TypeNode* pointers = keep(chain({TYPE_ARRAY, TYPE_POINTER, TYPE_CHAR}, 10));
  // 10 safe pointers of 12 bytes each.
  EXPECT_EQ(type_sizeof(pointers), 120u);
  EXPECT_TRUE(typeMessages.empty());
}

TEST_F(Types, AnArrayOverTwoGigabytesIsAnErrorAndCountsFourBytes) {
  // 0x10000000 doubles of 8 bytes come to 2147483648, one byte more than the largest size allowed.
  // The char array further down lands exactly on the limit and keeps its true size.
  TypeNode* huge = keep(chain({TYPE_ARRAY, TYPE_DOUBLE}, 0x10000000));
  EXPECT_EQ(type_sizeof(huge), 4u);
  ASSERT_EQ(typeMessages.size(), 1u);
  EXPECT_NE(typeMessages[0].find("Ilegal array size specified (max=2147483647 bytes)"),
            std::string::npos) << typeMessages[0];
  TypeNode* largest = keep(chain({TYPE_ARRAY, TYPE_CHAR}, 2147483647u));
  EXPECT_EQ(type_sizeof(largest), 2147483647u);
}

TEST_F(Types, DefaultPointerKindComesFromThePragmaState) {
  EXPECT_EQ(type_sizeof(keep(chain({TYPE_POINTER, TYPE_INT}))), 12u);
  // Each chain is built and measured under the setting in force at that moment: 12 bytes before
  // the switch, 4 after it.
  type_default_unsafe = true;
  EXPECT_EQ(type_sizeof(keep(chain({TYPE_POINTER, TYPE_INT}))), 4u);
}

TEST_F(Types, EqualityFollowsTheScriptsLooseRules) {
  // s1 and s2 have separate descriptors, so their equality must come from comparing members and
  // not addresses. s3 differs from them only in the name of its second member.
  TypeNode* s1 = keep(aggregate(TYPE_STRUCT, {"x", "y"}));
  TypeNode* s2 = keep(aggregate(TYPE_STRUCT, {"x", "y"}));
  TypeNode* s3 = keep(aggregate(TYPE_STRUCT, {"x", "z"}));
  struct Case {
    TypeNode *a, *b;
    bool equal;
  } cases[] = {
      {keep(chain({TYPE_INT})), keep(chain({TYPE_ENUM})), true},
      {keep(chain({TYPE_ENUM})), keep(chain({TYPE_INT, TYPE_CHAR})), true},
      {keep(chain({TYPE_POINTER, TYPE_INT})), keep(chain({TYPE_POINTER, TYPE_VOID})), true},
      {keep(chain({TYPE_POINTER, TYPE_VOID})), keep(chain({TYPE_POINTER, TYPE_CHAR})), true},
      {keep(chain({TYPE_POINTER, TYPE_INT})), keep(chain({TYPE_POINTER, TYPE_CHAR})), false},
      {keep(chain({TYPE_POINTER, TYPE_INT})), keep(unsafe(chain({TYPE_POINTER, TYPE_INT}))), true},
      {keep(chain({TYPE_ARRAY, TYPE_INT}, 3)), keep(chain({TYPE_ARRAY, TYPE_INT}, 5)), true},
      {keep(chain({TYPE_ARRAY, TYPE_INT}, 3)), keep(chain({TYPE_POINTER, TYPE_INT})), false},
      {keep(aggregate(TYPE_UNION, {"a"})), keep(aggregate(TYPE_UNION, {"b", "c"})), true},
      {s1, s2, true},
      {s1, s1, true},
      {s1, s3, false},
      {s1, keep(aggregate(TYPE_UNION, {"x", "y"})), false},
      {keep(chain({TYPE_DOUBLE})), keep(chain({TYPE_FLOAT})), false},
      {keep(chain({TYPE_DOUBLE})), keep(chain({TYPE_DOUBLE})), true},
      {keep(chain({TYPE_INDIRECTION, TYPE_CHAR})), keep(chain({TYPE_INDIRECTION})), false},
      {keep(chain({TYPE_CHAR})), nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(type_equal(c.a, c.b), c.equal) << c.a->code << " vs " << (c.b ? c.b->code : 0);
  // Null equals nothing, not even another null.
  EXPECT_FALSE(type_equal(nullptr, nullptr));
}

TEST_F(Types, PrototypesMatchUnspecifiedListsUnlessWidened) {
  // An ellipsis as the sole parameter stands for an unspecified list, while one that follows
  // another parameter makes the function variadic. A fresh prototype per call lets two unspecified
  // ones be compared without being the same node.
  auto unspecified = [] { return prototype(chain({TYPE_INT}), {chain({TYPE_ELLIPSIS})}); };
  TypeNode* open = keep(unspecified());
  TypeNode* int_charp = keep(prototype(chain({TYPE_INT}), {chain({TYPE_INT}), chain({TYPE_POINTER, TYPE_CHAR})}));
  TypeNode* with_char = keep(prototype(chain({TYPE_INT}), {chain({TYPE_CHAR})}));
  TypeNode* with_float = keep(prototype(chain({TYPE_INT}), {chain({TYPE_FLOAT})}));
  TypeNode* variadic = keep(prototype(chain({TYPE_INT}), {chain({TYPE_INT}), chain({TYPE_ELLIPSIS})}));
  TypeNode* same = keep(prototype(chain({TYPE_INT}), {chain({TYPE_INT}), chain({TYPE_POINTER, TYPE_CHAR})}));
  TypeNode* other_result = keep(prototype(chain({TYPE_DOUBLE}), {chain({TYPE_INT}), chain({TYPE_POINTER, TYPE_CHAR})}));
  TypeNode* fewer = keep(prototype(chain({TYPE_INT}), {chain({TYPE_INT})}));

  // Checked in both orders, since either side may be the unspecified one. int and char* pass
  // through C's default argument promotions unchanged, so they fit such a list; char would widen
  // to int and float to double, so those do not.
  EXPECT_TRUE(prototype_equal(int_charp, open));
  EXPECT_TRUE(prototype_equal(open, int_charp));
  EXPECT_TRUE(type_equal(int_charp, open));
  EXPECT_FALSE(prototype_equal(with_char, open));
  EXPECT_FALSE(prototype_equal(open, with_float));
  EXPECT_FALSE(prototype_equal(variadic, open));
  EXPECT_FALSE(prototype_equal(open, variadic));
  EXPECT_TRUE(prototype_equal(int_charp, same));
  EXPECT_FALSE(prototype_equal(int_charp, other_result));
  EXPECT_FALSE(prototype_equal(int_charp, fewer));
  EXPECT_TRUE(prototype_equal(open, keep(unspecified())));
  EXPECT_FALSE(type_equal(int_charp, keep(chain({TYPE_INT}))));
  EXPECT_TRUE(function_is_variadic(variadic->function_info));
  EXPECT_FALSE(function_is_variadic(open->function_info));
}

TEST_F(Types, PointerKindsDifferOnlyWhereTheCodesAgree) {
  TypeNode* safe_p = keep(chain({TYPE_POINTER, TYPE_INT}));
  TypeNode* unsafe_p = keep(unsafe(chain({TYPE_POINTER, TYPE_INT})));
  TypeNode* safe_q = keep(chain({TYPE_POINTER, TYPE_CHAR}));
  TypeNode* array = keep(chain({TYPE_ARRAY, TYPE_INT}, 2));
  // The flag is compared only between nodes of the same code. An array against an unsafe pointer,
  // or anything against null, counts as the same kind.
  EXPECT_FALSE(type_same_pointer_kind(safe_p, unsafe_p));
  EXPECT_TRUE(type_same_pointer_kind(safe_p, safe_q));
  EXPECT_TRUE(type_same_pointer_kind(array, unsafe_p));
  EXPECT_TRUE(type_same_pointer_kind(safe_p, nullptr));
}

TEST_F(Types, PrintableTexts) {
  char buffer[TYPE_TEXT_SIZE];
  TypeNode* p = keep(chain({TYPE_POINTER, TYPE_CHAR}));
  // The flag on the pointer node prints ahead of the star and the one on the char node ahead of
  // char, which gives the two consts in the expected text.
  p->flags |= TYPE_FLAG_READ_ONLY;
  p->next->flags |= TYPE_FLAG_CONSTANT;
  EXPECT_STREQ(type_to_text(p, buffer), "const * const char");
  EXPECT_STREQ(type_to_text(keep(chain({TYPE_ARRAY, TYPE_ULONG}, 10)), buffer), "ARY[10]unsigned long int");
  EXPECT_STREQ(type_to_text(keep(chain({TYPE_IDENTIFIER})), buffer), "Identifier");
  // The text ends at the command node: the int below it is not printed.
  EXPECT_STREQ(type_to_text(keep(chain({TYPE_POINTER, TYPE_COMMAND, TYPE_INT})), buffer), "* Uknown identifier");
  EXPECT_STREQ(type_to_text(keep(chain({TYPE_UNION})), buffer), "struct");
  EXPECT_STREQ(type_to_text(nullptr, buffer), "");
  // Forty pointer levels need more text than the buffer holds, so the result is cut to leave one
  // byte for the terminating null.
  TypeNode* deep = nullptr;
  for (int i = 0; i < 40; i++)
    deep = type_node_new(TYPE_POINTER, deep);
  keep(deep);
  EXPECT_EQ(std::string(type_to_text(deep, buffer)).size(), size_t(TYPE_TEXT_SIZE - 1));
}

TEST_F(Types, ParametersDeclaredAsArraysOrFunctionsBecomePointers) {
  Operand operand = {};
  operand.type = chain({TYPE_INT});
  ASSERT_TRUE(type_make_function(&operand));
  keep(operand.type);
  FunctionInfo* info = operand.type->function_info;

  TypeNode* array = chain({TYPE_ARRAY, TYPE_INT}, 5);
  ASSERT_TRUE(function_add_parameter(info, array, "values"));
  // Released before the stored type is looked at, so the checks below also show that the list does
  // not depend on the caller's chain. The length of 5 is gone: what remains is a plain pointer to
  // int, 12 bytes as a safe pointer.
  type_free_chain(array);
  TypeNode* stored = info->parameters[0].type;
  EXPECT_EQ(stored->code, TYPE_POINTER);
  EXPECT_EQ(stored->next->code, TYPE_INT);
  EXPECT_EQ(type_sizeof(stored), 12u);
  EXPECT_STREQ(info->parameters[0].name, "values");

  // int g(int): the stored chain shares the parameter's, descriptor and all.
  TypeNode* g = prototype(chain({TYPE_INT}), {chain({TYPE_INT})});
  FunctionInfo* g_info = g->function_info;
  ASSERT_TRUE(function_add_parameter(info, g, nullptr));
  stored = info->parameters[1].type;
  // The new pointer node sits on g itself and not on a duplicate, so g now has two holders.
  EXPECT_EQ(stored->next, g);
  type_free_chain(g);  // must leave the node and its descriptor to the list
  EXPECT_EQ(stored->code, TYPE_POINTER);
  ASSERT_EQ(stored->next->code, TYPE_PROTOTYPE);
  EXPECT_EQ(stored->next->function_info, g_info);
  EXPECT_EQ(g_info->parameter_count, 1);

  // Counts from 1: "values" has a name and the function parameter has none, so the answer is 2.
  // Zero means that no name is missing.
  EXPECT_EQ(function_unnamed_parameter(info), 2);
  EXPECT_EQ(info->parameter_count, 2);
}

TEST_F(Types, UnnamedParameterNumbers) {
  // Returns only the number; the prototype itself is handed to the fixture, which is why the
  // lambda captures its surroundings.
  auto with = [&](std::initializer_list<std::pair<int, const char*>> parameters) {
    Operand operand = {};
    operand.type = chain({TYPE_INT});
    type_make_function(&operand);
    keep(operand.type);
    for (auto [code, name] : parameters) {
      TypeNode* type = chain({code});
      function_add_parameter(operand.type->function_info, type, name);
      type_free_chain(type);
    }
    return function_unnamed_parameter(operand.type->function_info);
  };
  // An ellipsis or a lone void needs no name, so neither is reported.
  EXPECT_EQ(with({{TYPE_ELLIPSIS, nullptr}}), 0);
  EXPECT_EQ(with({{TYPE_VOID, nullptr}}), 0);
  EXPECT_EQ(with({{TYPE_INT, "a"}, {TYPE_ELLIPSIS, nullptr}}), 0);
  EXPECT_EQ(with({{TYPE_INT, "a"}, {TYPE_INT, nullptr}}), 2);
  EXPECT_EQ(with({{TYPE_INT, nullptr}}), 1);
}

TEST_F(Types, CopiesShareTheChainAndAWriterCopiesOnlyWhatItChanges) {
  // Not handed to keep(), because this test releases every reference itself to see when the
  // descriptor goes away.
  TypeNode* original = aggregate(TYPE_STRUCT, {"a", "b"});
  StructInfo* info = original->struct_info;
  uint32_t before = xmem_item_count;
  // A copy is one more reference to the same node, so the item count stays put, and the matching
  // free gives back only that reference.
  TypeNode* copy = type_copy(original);
  EXPECT_EQ(copy, original);  // no node made
  EXPECT_EQ(xmem_item_count, before);
  type_free_chain(copy);
  EXPECT_GE(xmem_find(info), 0);

  // A pointer to the struct, shared; the writer's own head shares the rest.
  TypeNode* pointer = type_node_new(TYPE_POINTER, type_copy(original));
  TypeNode* held = type_copy(pointer);
  // Takes the address of the variable because a shared head is replaced by a private one. The new
  // head still points at the same struct node, so setting the flag changes held to 4 bytes while
  // pointer stays at 12.
  TypeNode* written = type_own(&held);
  ASSERT_NE(written, nullptr);
  EXPECT_NE(written, pointer);
  EXPECT_EQ(written->next, pointer->next);
  written->flags |= TYPE_FLAG_UNSAFE;
  EXPECT_EQ(pointer->flags & TYPE_FLAG_UNSAFE, 0);
  EXPECT_EQ(type_sizeof(pointer), 12u);
  EXPECT_EQ(type_sizeof(held), 4u);
  // Its own now: owning it again copies nothing.
  EXPECT_EQ(type_own(&held), written);

  // A change deeper down copies the path to it, and only that.
  TypeNode* deep = type_copy(pointer);
  // Both the pointer and the struct node are shared, so both are duplicated, and the node returned
  // is the private copy of the one asked for.
  TypeNode* last = type_own_path(&deep, pointer->next);
  ASSERT_NE(last, nullptr);
  EXPECT_NE(deep, pointer);
  EXPECT_NE(last, original);
  EXPECT_EQ(last->struct_info, info);  // the copy counts the descriptor too
  // After these three releases only deep still reaches the descriptor, through its copied struct
  // node. The block must survive until that last chain is freed, and then be gone.
  type_free_chain(original);
  type_free_chain(pointer);
  type_free_chain(held);
  EXPECT_GE(xmem_find(info), 0);
  type_free_chain(deep);
  EXPECT_EQ(xmem_find(info), -1);
}

TEST_F(Types, SizesOfADeepRunAreKeptAndFollowTheirElement) {
  // Arrays of 3 of arrays of 3 ... of a struct: each size asked once.
  TypeNode* element = aggregate(TYPE_STRUCT, {"a"});
  TypeNode* run = element;
  // Ten levels of length 3 multiply the 4-byte struct by 3 to the tenth, 59049; one level further
  // in, the factor is 19683.
  for (int i = 0; i < 10; i++) {
    run = type_node_new(TYPE_ARRAY, run);
    run->length = 3;
  }
  keep(run);
  EXPECT_EQ(type_sizeof(run), 4u * 59049u);
  EXPECT_EQ(type_sizeof(run->next), 4u * 19683u);
  EXPECT_EQ(type_alignof(run), 4u);
  EXPECT_EQ(type_last(run), element);
  // The element grows (a struct being declared): the sizes follow.
  element->struct_info->size = 8;
  // Only the descriptor was changed and none of the array nodes, so a size kept from the earlier
  // ask must not be returned here.
  EXPECT_EQ(type_sizeof(run), 8u * 59049u);
  // Past the largest object, each ask reports it, the size taken as 4 at
  // the length that passed it.
  element->struct_info->size = 4000000;
  // Five levels give 4000000 * 243 = 972000000, which fits; the sixth would give 2916000000, so
  // that level counts as 4. The remaining four levels multiply it by 81, making 324.
  EXPECT_EQ(type_sizeof(run), 4u * 81u);
  ASSERT_FALSE(typeMessages.empty());
  EXPECT_NE(typeMessages.back().find("Ilegal array size specified"), std::string::npos);
  // Cleared so that the second ask starts from no pending error and its single message can be
  // counted.
  script_recovery_flag = 0;
  typeMessages.clear();
  EXPECT_EQ(type_sizeof(run), 4u * 81u);
  EXPECT_EQ(typeMessages.size(), 1u);
}

TEST_F(Types, CopyBaseStartsAtTheFirstBaseNode) {
  TypeNode* declared = chain({TYPE_POINTER, TYPE_ARRAY, TYPE_INT}, 4);
  // The mark shows where the base type begins, so the pointer and array in front of it are skipped
  // by the copy.
  declared->next->next->base_mark = 1;
  keep(declared);
  // The base is a reference of its own and is kept separately from the declared chain.
  TypeNode* base = keep(type_copy_base(declared));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->code, TYPE_INT);
  EXPECT_EQ(base->next, nullptr);
}

TEST_F(Types, ReverseDeclaratorReordersOnlyTheDeclaratorNodes) {
  // Parsed outside-in: pointer, then array(3), in front of base nodes int.
  TypeNode* parsed = chain({TYPE_POINTER, TYPE_ARRAY, TYPE_INT, TYPE_CHAR}, 3);
  parsed->flags |= TYPE_FLAG_UNSAFE;
  parsed->next->next->base_mark = 1;
  parsed->next->next->next->base_mark = 1;
  // The parsed chain is used up by the call, so only the result is kept. The flag travels with its
  // pointer node, and the marked nodes keep their order at the end.
  TypeNode* reversed = keep(type_reverse_declarator(parsed));
  ASSERT_EQ(reversed->code, TYPE_ARRAY);
  EXPECT_EQ(reversed->length, 3u);
  ASSERT_EQ(reversed->next->code, TYPE_POINTER);
  EXPECT_EQ(reversed->next->flags, TYPE_FLAG_UNSAFE);
  EXPECT_EQ(reversed->next->next->code, TYPE_INT);
  EXPECT_EQ(reversed->next->next->next->code, TYPE_CHAR);
  // An array of 3 unsafe pointers, 4 bytes each. Left in parsed order, the type would be a single
  // pointer of 4 bytes.
  EXPECT_EQ(type_sizeof(reversed), 12u);

  TypeNode* base_only = chain({TYPE_INT});
  base_only->base_mark = 1;
  // With no declarator nodes in front there is nothing to turn round, and the same node comes
  // back.
  EXPECT_EQ(type_reverse_declarator(keep(base_only)), base_only);
}

TEST_F(Types, AFunctionDescriptorTakesItsCommentLiteralsAndTemplatesAlong) {
  Operand operand = {};
  operand.type = chain({TYPE_VOID});
  ASSERT_TRUE(type_make_function(&operand));
  FunctionInfo* info = operand.type->function_info;
  // Comments go to the function this global points at, and the first one stays. It is set back to
  // null because operand is a local that dies with the test.
  function_comment_target = &operand;
  function_comment_set("// moves the hero");
  function_comment_set("// a later comment is ignored");
  function_comment_target = nullptr;
  ASSERT_NE(info->comment, nullptr);
  EXPECT_STREQ(info->comment, "// moves the hero");
  info->literal_count = 1;
  // The arrays and their entries are tracked blocks that the descriptor takes over, so they must
  // come from this allocator and are not freed here.
  info->literals = static_cast<void**>(xmem_alloc("", 0, sizeof(void*)));
  info->literals[0] = string_save("hello");
  info->template_count = 1;
  info->templates = static_cast<void**>(xmem_alloc("", 0, sizeof(void*)));
  info->templates[0] = xmem_alloc("", 0, 64);
  type_free_chain(operand.type);  // the fixture checks that nothing is left
}

TEST_F(Types, NodesAreCodeMemoryThatRollBackSpares) {
  // The sequence number the next tracked block will get. The two nodes made below take mark and
  // mark + 1.
  uint32_t mark = xmem_sequence + 1;
  uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
  TypeNode* node = keep(chain({TYPE_POINTER, TYPE_INT}));
  // Counted as tracked blocks, each with a sequence number of its own.
  EXPECT_EQ(xmem_tracked_bytes, bytes + 2 * sizeof(TypeNode));
  EXPECT_EQ(xmem_item_count, items + 2);
  EXPECT_EQ(xmem_sequence + 1, mark + 2);
  // The range covers exactly the two nodes' numbers, yet the counters must not move.
  xmem_free_range(mark, xmem_sequence + 1);
  EXPECT_EQ(xmem_tracked_bytes, bytes + 2 * sizeof(TypeNode));
  EXPECT_EQ(xmem_item_count, items + 2);
  // A freed node would show here under AddressSanitizer.
  EXPECT_EQ(node->code, TYPE_POINTER);
  EXPECT_EQ(node->next->code, TYPE_INT);
}

TEST_F(Types, RefusedNodesAreNull) {
  uint32_t limit = *pelMaxGameMem;
  *pelMaxGameMem = 0;
  // With the limit at zero and the game marked as running, the allocator refuses every request
  // made here.
  xmem_game_running = true;
  // These are EXPECT and not ASSERT, because a fatal failure would leave the function before the
  // flag and the limit are restored and starve the tests that follow.
  EXPECT_EQ(type_node_new(TYPE_INT, nullptr), nullptr);
  Operand operand = {};
  EXPECT_FALSE(type_make_function(&operand));
  xmem_game_running = false;
  *pelMaxGameMem = limit;
}

}  // namespace
