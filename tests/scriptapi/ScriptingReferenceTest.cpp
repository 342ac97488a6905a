// The scripting reference's account of a game's scripts against the
// player's prelude: the functions they are given are the C library the
// reference lists, without the runner's console, and the game API it lists,
// with the prototypes the prelude declares; the game's functions of doubles
// give what the reference says, and its forms for C's result give glibc's.
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "scriptapi/ScriptPrelude.h"
#include "scriptapi/ScriptTestSupport.h"
#include "support/ScriptingReference.h"

namespace {

namespace reference = scripting_reference;

class ScriptingReferenceGame : public ScriptTest {};

std::string Listed(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + " ";
    return text;
}

} // namespace

TEST_F(ScriptingReferenceGame, ListsTheFunctionsThePreludeDeclares)
{
    const std::string document = reference::Read(PEL_SCRIPTING_DOC);
    auto library = reference::Prototypes(document, "## The C library");
    auto console = reference::Prototypes(document, "### The runner's console");
    std::set<std::string> repeated;
    auto game = reference::Prototypes(document, "## The game API", &repeated);
    EXPECT_TRUE(repeated.empty()) << Listed(repeated);
    ASSERT_FALSE(console.empty());
    ASSERT_GE(game.size(), 60u);

    // What the binding itself bound and declared, as it handed it over.
    std::set<std::string> bound = reference::BoundBuiltins();
    std::set<std::string> own;
    std::map<std::string, std::string> declared;
    for (const std::string& text : ScriptApiRegistrationTexts()) {
        if (bound.count(text))
            own.insert(text);
        if (std::string name = reference::PrototypeName(text); !name.empty())
            declared[name] = text;
    }

    std::set<std::string> unlisted, unbound;
    for (const std::string& name : own)
        if (!game.count(name))
            unlisted.insert(name);
    for (const auto& [name, text] : game) {
        if (!own.count(name))
            unbound.insert(name);
        EXPECT_FALSE(library.count(name)) << name << " is listed in both";
        if (declared.count(name)) {
            EXPECT_EQ(reference::NormalPrototype(text), reference::NormalPrototype(declared[name])) << name;
        }
    }
    EXPECT_TRUE(unlisted.empty()) << "bound but not listed: " << Listed(unlisted);
    EXPECT_TRUE(unbound.empty()) << "listed but not bound: " << Listed(unbound);

    // The rest are the C library's, without the console; a test of this
    // program that ran first may have bound its own as well.
    for (const auto& [name, text] : library)
        EXPECT_EQ(bound.count(name), console.count(name) ? 0u : 1u) << name;
    for (const std::string& name : bound) {
        if (!own.count(name) && name != "run_inner") {
            EXPECT_TRUE(library.count(name) && !console.count(name)) << name << " is bound but not listed";
        }
    }
}

// abs, round, min, max and rand are the game's, of doubles; the reference's
// forms for C's result give glibc's.
TEST_F(ScriptingReferenceGame, TheGamesFunctionsOfDoubles)
{
    const std::string document = reference::Read(PEL_SCRIPTING_DOC);
    for (const char* quote : {"`abs(-3) / 2` is 1.5", "`(int)abs(-3) / 2`", "`round(-2.5)` is -2",
                              "`x < 0 ? -round(-x) : round(x)`", "`rand(a)` is a double in [0, a]",
                              "`HUGE_VAL` is 1.0e38"})
        EXPECT_TRUE(reference::Quotes(document, quote)) << quote;
    EXPECT_EQ(Eval("abs(-3) / 2"), 1.5);
    EXPECT_EQ(Eval("(int)abs(-3) / 2"), std::abs(-3) / 2);
    EXPECT_EQ(Eval("round(-2.5)"), -2);
    ASSERT_TRUE(RunText("x = -2.5;"));
    EXPECT_EQ(Eval("x < 0 ? -round(-x) : round(x)"), std::round(-2.5));
    EXPECT_EQ(Eval("min(7, 2) / 4"), 0.5);
    EXPECT_EQ(Eval("HUGE_VAL"), 1.0e38);
    for (int i = 0; i < 100; i++) {
        double draw = Eval("rand(6)");
        ASSERT_GE(draw, 0);
        ASSERT_LE(draw, 6);
    }
    // The runner's console is none of a game's.
    for (const char* call : {"printf(\"hi\\n\");", "puts(\"hi\");", "putchar('h');"}) {
        CompileMessages.clear();
        EXPECT_FALSE(RunText(call)) << call;
        EXPECT_NE(CompileMessages.find("Undeclared identifier"), std::string::npos) << call << CompileMessages;
    }
    CompileMessages.clear();
}
