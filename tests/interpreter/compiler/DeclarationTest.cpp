// Declarations, declarators, structs, unions and enums: the types they give,
// the layouts, the redeclaration rules, the address binding and their
// messages.
#include "CompilerFixture.h"

#include "interpreter/compiler/struct_info.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

#include <vector>

namespace {

// Null when the name is not declared, so a caller that follows the pointer checks it first. The
// lookup names no interpreter: it relies on the fixture's compiler being alive, and the node stays
// the symbol's, so it is not freed here.
const TypeNode *type_of(const char *name) {
    Symbol *symbol = symbol_lookup(NAME_SPACE_ORDINARY, name);
    return symbol != nullptr ? symbol->type : nullptr;
}

// The text is built in the local buffer and copied into the returned string before the buffer
// goes.
std::string text_of(const char *name) {
    char buffer[TYPE_TEXT_SIZE];
    return type_to_text(type_of(name), buffer);
}

}  // namespace

TEST_F(CompilerFixture, SpecifierCombinations) {
    ASSERT_TRUE(compiler->compile("long long a; unsigned long long b; long double c; short int d; unsigned char e;"
                                  "signed f; unsigned g; long int h; unsigned short i; char j; float k;"));
    EXPECT_EQ(text_of("a"), "long int");
    EXPECT_EQ(text_of("b"), "unsigned long int");
    EXPECT_EQ(text_of("c"), "double");
    EXPECT_EQ(text_of("d"), "short");
    EXPECT_EQ(text_of("e"), "unsigned char");
    EXPECT_EQ(text_of("f"), "int");
    EXPECT_EQ(text_of("g"), "unsigned");
    EXPECT_EQ(text_of("h"), "long int");
    EXPECT_EQ(text_of("i"), "unsigned short");
    EXPECT_EQ(text_of("j"), "char");
    EXPECT_EQ(text_of("k"), "float");
    // One number checks two sizes: long long takes 4 bytes and long double 8, so 4 + 8 * 10 = 84.
    // The factor keeps an error in one size from being hidden by the other.
    EXPECT_EQ(value_of("sizeof(a) + sizeof(c) * 10;"), 84);
}

TEST_F(CompilerFixture, DeclarationMessages) {
    // Each case below makes its own interpreter, so the fixture's is ended first and two are not
    // alive at once.
    compiler.reset();
    struct Case {
        const char *text;
        const char *message;
    };
    // Messages are compared whole, with their spelling, blanks and line ends; an empty one means
    // the text is accepted in silence. Several rows come in pairs that mark the edge of a rule: a
    // variable may be declared again with the same type but not with another; a function's
    // parameters share the scope of its outermost block, while an inner block may hide them; a
    // typedef name may be hidden inside a function but not reused at file scope; an array's bound
    // must be constant, except in the pointer type given to sizeof.
    const std::vector<Case> cases = {
        {"long float x;", "Error line 1: invalid type specification\n"},
        {"short char x;", "Error line 1: invalid type specification\n"},
        {"int int x;", "Error line 1: invalid specification\n"},
        {"extern int x;",
         "Error line 1: The 'extern' modifier it's not allowed.\n   Try define your variable in the 'Global Code' "
         "editor\n   or in the 'Variables' panel, without 'extern' modifier.\n"},
        {"register int x;", "Error line 1: Illegal storage class usage\n"},
        {"auto int x;", "Error line 1: Illegal storage class usage\n"},
        {"int f(static int x) { return x; }", "Error line 1: Illegal storage class for parameter static\n"},
        {"int x; int x;", ""},
        {"int x; char x;", "Error line 1:  Redeclaration of parameter `x'\n\n"},
        {"int a[3]; int a[4];", "Error line 1:  Redeclaration of parameter `a'\n\n"},
        {"typedef struct { int v; } T; T one; typedef struct { int v; } T; T two; two.v = 1; one.v = 2;", ""},
        {"int f(int a) { int a; return a; }", "Error line 1:  Redeclaration of parameter `a'\n\n"},
        {"int f(int a) { { int a; a = 2; } return a; }", ""},
        {"int * = 3;", "Error line 1: Direct declarator error\n"},
        {"int = 3;", "Error line 1: Declaration error\n"},
        {"int 5;", "Error line 1: Declaration error\n"},
        {"int a, 5;", "Error line 1: Init decl list error\n"},
        {"void v[3];", "Error line 1: Ilegal size specified for v\n"},
        {"int f(a, b) { return 0; }", "Error line 1: Unknown type 'a': possible old C type declaration\n"},
        {"int f(int, int b) { return b; }", "Error line 1: Missing name for Paramater 1\n"},
        {"int f(int a, ..) { return a; }", "Error line 1: Expected ...\n"},
        {"int n; int a[n];", "Error line 1: Constant int expression needed\n"},
        {"int n; int s; s = sizeof(int (*)[n]);", ""},
        {"int x; x = (int y) 3;", "Error line 1: extraneous identifier `y'\n"},
        {"int f(void) { int g(void) { return 1; } return 2; }", "Error line 1: Illegal function definition in f\n"},
        {"int f(void)[3];", "Error line 1: Illegal return type for f\n"},
        {"typedef int T; T T;", "Error line 1: Illegal use of typedef T\n"},
        {"typedef int T; int f(void) { T T; T = 3; return T; }", ""},
        {"typedef int T; int T x;", "Error line 1: Illegal use of typedef T\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fresh_messages_of(c.text), c.message) << c.text;
}

TEST_F(CompilerFixture, DeclaratorShapes) {
    ASSERT_TRUE(compiler->compile("int *a[10]; int (*b)[10]; int *unsafe c; int * safe d; char **e;"
                                  "int (*f)(int, char *); int g(int v[5], int h(int));"));
    // The text reads outwards from the name: a is an array of 10 pointers, b a pointer to an array
    // of 10.
    EXPECT_EQ(text_of("a"), "ARY[10]* int");
    EXPECT_EQ(text_of("b"), "* ARY[10]int");
    // A plain pointer takes 12 bytes, so ten of them take 120. The word unsafe after the star
    // brings a pointer down to 4 bytes, and safe spells out the 12 byte default.
    EXPECT_EQ(value_of("sizeof(a);"), 120);
    EXPECT_EQ(value_of("sizeof(b);"), 12);
    EXPECT_EQ(value_of("sizeof(c);"), 4);
    EXPECT_EQ(value_of("sizeof(d);"), 12);
    EXPECT_EQ(text_of("e"), "* * char");
    EXPECT_EQ(text_of("f"), "* function int");
    // Parameters declared as an array and a function are pointers.
    const TypeNode *g = type_of("g");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->function_info->parameter_count, 2);
    char buffer[TYPE_TEXT_SIZE];
    // The buffer serves both parameters, so each text is compared before the next call writes over
    // it.
    EXPECT_STREQ(type_to_text(g->function_info->parameters[0].type, buffer), "* int");
    EXPECT_STREQ(type_to_text(g->function_info->parameters[1].type, buffer), "* function int");
}

TEST_F(CompilerFixture, ParameterListForms) {
    ASSERT_TRUE(compiler->compile("int f(); int g(void); int h(int a, ...);"));
    // The parameter count is not the number of arguments: an empty list is held as one ellipsis
    // entry, (void) as one entry of type void, and the ellipsis of h counts as its second
    // parameter.
    const FunctionInfo *f = type_of("f")->function_info;
    ASSERT_EQ(f->parameter_count, 1);
    EXPECT_EQ(f->parameters[0].type->code, TYPE_ELLIPSIS);
    const FunctionInfo *g = type_of("g")->function_info;
    ASSERT_EQ(g->parameter_count, 1);
    EXPECT_EQ(g->parameters[0].type->code, TYPE_VOID);
    const FunctionInfo *h = type_of("h")->function_info;
    ASSERT_EQ(h->parameter_count, 2);
    EXPECT_TRUE(function_is_variadic(h));
}

TEST_F(CompilerFixture, StructLayouts) {
    struct Case {
        const char *members;
        int size;
        int alignment;
        std::vector<int> offsets;
    };
    // Each member starts at a multiple of its own alignment, and the size is rounded up to the
    // largest one. In the first row b moves from 1 to 4, c stands at 8, and the end at 9 is
    // rounded up to 12. A plain pointer takes 12 bytes but is aligned to 4, hence 4 + 12 = 16,
    // against 4 + 4 = 8 for an unsafe one. The nested struct is 16 bytes aligned to 8, so it runs
    // from 8 to 24, and e ends at 28, rounded up to 32.
    const std::vector<Case> cases = {
        {"char a; int b; char c;", 12, 4, {0, 4, 8}},
        {"char a; double b;", 16, 8, {0, 8}},
        {"char a; char *b;", 16, 4, {0, 4}},
        {"char a; char * unsafe b;", 8, 4, {0, 4}},
        {"char a; char b; char c;", 3, 1, {0, 1, 2}},
        {"char a; short b[10];", 22, 2, {0, 2}},
        {"short a; struct { char c; double d; } b; int e;", 32, 8, {0, 8, 24}},
    };
    for (const Case &c : cases) {
        // The old interpreter goes before the new one is made; a plain assignment would build the
        // second while the first is still alive. A new one is needed for each row because they all
        // declare the tag layout and the name object.
        compiler.reset();
        compiler = std::make_unique<ScriptCompiler>();
        std::string text = std::string("struct layout { ") + c.members + " } object;";
        ASSERT_TRUE(compiler->compile(text)) << text << compiler->messages();
        const TypeNode *type = type_of("object");
        ASSERT_NE(type, nullptr);
        const StructInfo *info = type->struct_info;
        EXPECT_EQ(info->size, c.size) << c.members;
        EXPECT_EQ(info->alignment, c.alignment) << c.members;
        // A wrong count stops the test here, before the loop reads offsets past the members there
        // are.
        ASSERT_EQ(info->member_count, int(c.offsets.size())) << c.members;
        for (size_t i = 0; i < c.offsets.size(); i++)
            EXPECT_EQ(info->member_offsets[i], c.offsets[i]) << c.members << " member " << i;
    }
    compiler.reset();
    compiler = std::make_unique<ScriptCompiler>();
    ASSERT_TRUE(compiler->compile("union u { char a; double b; } object;"));
    // Both members start at 0, so the size is that of the larger one, the double.
    EXPECT_EQ(type_of("object")->struct_info->size, 8);
    EXPECT_EQ(type_of("object")->struct_info->member_offsets[1], 0);
}

TEST_F(CompilerFixture, StructAndEnumMessages) {
    compiler.reset();
    struct Case {
        const char *text;
        const char *message;
    };
    // A struct may not contain itself, as its size is not known yet, but may hold a pointer to
    // itself. An enumerator's value may be a negative number, while a character constant is
    // refused. In the last row only the const member refuses the assignment that the struct's
    // variable would otherwise allow.
    const std::vector<Case> cases = {
        {"struct s { struct s inner; };", "Error line 1: Illegal Struct/Union member\n"},
        {"struct s { struct s *next; int v; }; struct s a; a.next = &a; a.v = 3;", ""},
        {"struct s { int a; int a; };", "Error line 1: Duplication of identifier in struct/union\n"},
        {"struct s { int a : 3; };", "Error line 1: Bit fields not supported\n"},
        {"struct s { };", "Error line 1: Struct/Union list declaration error\n"},
        {"struct s { int 5; };", "Error line 1: Struct/Union member declaration error\n"},
        {"struct s { void v; };", "Error line 1: Incomplete data type for struct/union member v\n"},
        {"enum e { A, B = 'x' };", "Error line 1: Assignment must be constant\n"},
        {"enum e { A, 5 };", "Error line 1: Expected identifier in enumeration\n"},
        {"enum 5;", "Error line 1: Enumeration declaration error\n"},
        {"enum e { A = -1, B };", ""},
        {"struct s { const int a; int b; } v; v.a = 3;", "Error line 1: Illegal assignment operation\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fresh_messages_of(c.text), c.message) << c.text;
}

TEST_F(CompilerFixture, EnumeratorsAndTags) {
    // A is 0 and C follows B, so 0 * 100 + 10 + 11 = 21; a wrong A would show in the hundreds.
    EXPECT_EQ(value_of("enum e { A, B = 10, C }; A * 100 + B + C;"), 21);
    // A struct tag that names a union gives the union's type.
    EXPECT_EQ(value_of("union u { char c; double d; }; struct u x; sizeof(x);"), 8);
    // A const member is read-only, never folded as a constant.
    EXPECT_EQ(value_of("struct k { const int a; } z; z.a;"), 0);
}

TEST_F(CompilerFixture, TagsDeclaredInsideAStructBelongToItsScope) {
    // A nested tag is visible after the struct, as in C, and keeps its
    // descriptor when the enclosing struct goes.
    EXPECT_EQ(value_of("struct outer { struct inner { int v; } i; } o; struct inner z; o.i.v = 5; z = o.i; z.v;"), 5);
    // The tag is usable even though the struct around it has no tag: 3 + 8 = 11.
    EXPECT_EQ(value_of("struct { struct point { int a, b; } p; }; struct point q; q.b = 3; q.b + sizeof(q);"), 11);
    // A tag declared in a parameter list goes with the list; the function's
    // parameter keeps what it needs.
    EXPECT_EQ(value_of("int size(struct pair { int x, y; } *p) { return sizeof(*p); } size(0);"), 8);
    // A function declared in a block stands at file scope; the struct of
    // the block's tag it names stays with it.
    ASSERT_TRUE(compiler->compile("int user(void) { struct local { int a; double b; }; struct local make(void); return 1; }"));
    EXPECT_EQ(value_of("user();"), 1);
    // Declaring it again compares against the struct it kept.
    compiler->compile("struct local make(void);");
    EXPECT_EQ(value_of("2;"), 2);
    // The structs its structs contain stay too.
    ASSERT_TRUE(compiler->compile("int user2(void) { struct in { int a; }; struct out { struct in i; }; "
                                  "struct out shape(void); return 1; }"));
    // This struct has the members of out under other tags, so a comparison by members goes on from
    // the outer struct into the inner one, which also belonged to the block that has ended.
    compiler->compile("struct other { struct inner2 { int a; } i; } shape(void);");
    EXPECT_EQ(value_of("3;"), 3);
}

TEST_F(CompilerFixture, AddressBindingInEngineTextsOnly) {
    // A host word inside the script space, bound by its address.
    uint32_t *word = static_cast<uint32_t *>(xmem_alloc("", __LINE__, 16));
    *word = 1234;
    uint32_t address = script_space_address(word);
    std::string declare = "int bound @ " + std::to_string(address) + ";";
    ASSERT_TRUE(compiler->compile_engine(declare)) << compiler->messages();
    EXPECT_EQ(compiler->messages(), "");
    EXPECT_EQ(value_of("bound;"), 1234);
    // Run for its effect on the host's word, so the value is dropped: 1234 * 2 + 1 = 2469. Reading
    // it back through the host pointer shows that the name stands for the memory itself, not for a
    // copy.
    value_of("bound = bound * 2 + 1;");
    EXPECT_EQ(*word, 2469u);
    // An array bound by address takes its bounds from its size.
    ASSERT_TRUE(compiler->compile_engine("short shorts[4] @ " + std::to_string(address) + ";"));
    EXPECT_EQ(value_of("shorts[0] = 7; shorts[1] = -2; shorts[0] + shorts[1];"), 5);
    // The two shorts share the first word, low half first: 7 is 0x0007 and -2 is 0xFFFE.
    EXPECT_EQ(word[0], 0xFFFE0007u);
    // A game text may not bind names to addresses.
    EXPECT_FALSE(compiler->compile("int other @ " + std::to_string(address) + ";"));
    EXPECT_EQ(compiler->messages(), "Error line 1: Address binding is not allowed in game scripts\n");
    // The names bound and shorts still point into this block, so no text may use them after this.
    xmem_free("", __LINE__, word);
}

TEST_F(CompilerFixture, BuiltinPrototypes) {
    compiler.reset();
    // Repeating the prototype of a builtin gives only a warning; giving it a body, as in the next
    // text, is an error, listed ahead of that same warning.
    EXPECT_EQ(fresh_messages_of("void out_i(long v);"), "Warning line 1: 2nd prototype for builtin -> out_i\n");
    EXPECT_EQ(fresh_messages_of("void out_i(long v) { }"),
              "Error line 1: Illegal redefinition of builtin function out_i\n"
              "Warning line 1: 2nd prototype for builtin -> out_i\n");
}

TEST_F(CompilerFixture, DescriptorsLiveAsLongAsAnyTypeNamesThem) {
    // A function's code keeps the type of a variadic argument (656); the
    // struct of a block's tag it names stays valid after the block.
    ASSERT_TRUE(compiler->compile("int v(int n, ...) { return n; }"
                                  "int f(void) { struct p { int a; } x; x.a = 4; return v(1, &x); }"));
    // The result is n, not the struct: the call has to go through with an argument whose type
    // names the tag of a block already closed.
    EXPECT_EQ(value_of("f();"), 1);
    // A copy of a type outlives the declaration that made its struct.
    ASSERT_TRUE(compiler->compile("struct gone { int a; double b; } keep;"));
    Symbol *tag = symbol_lookup(NAME_SPACE_TAG, "gone");
    ASSERT_NE(tag, nullptr);
    // The copy has to be taken while the tag still exists; it is then the copy and the variable
    // keep that name the struct.
    TypeNode *copy = type_copy(tag->type);
    StructInfo *info = copy->struct_info;
    // The symbol leaves the table before it is freed, or later lookups would reach freed memory.
    symbol_unlink(tag);
    symbol_free(tag);
    // The descriptor must still be an allocated block before its size is read: the int at 0 and
    // the double at 8 make 16.
    EXPECT_GE(xmem_find(info), 0);
    EXPECT_EQ(info->size, 16);
    // Freeing the copy gives up its hold on the struct only; keep still names it, so its size can
    // be asked for afterwards.
    type_free_chain(copy);
    EXPECT_EQ(value_of("sizeof(keep);"), 16);
}
