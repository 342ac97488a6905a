// The prelude: the constants and key codes scripts see, the layout of the
// script types against the host's mirror, the order of the registration,
// and the texts that reach the interpreter.
#include <SDL/SDL.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>

#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "scriptapi/GameApi.h"
#include "scriptapi/ScriptTestSupport.h"

namespace {

// An expression evaluated by the interpreter and the value it must have, held as a double because
// Eval returns one.
struct Constant {
    const char* expression;
    double value;
};

const Constant kConstants[] = {
    {"true", 1}, {"false", 0}, {"PI", 3.141593}, {"HUGE_VAL", 1.0e38},
    {"BOTH_AXIS", 0}, {"NONE_AXIS", 3}, {"FORWARD", 4}, {"NO_CHANGE", 8}, {"DONT_DRAW_ONLY", 2},
    {"MOVE_BOTH_ACTORS", 2}, {"USE_SPECIFIED_MASS", 4}, {"LOW_PRIORITY_MUSIC", 2},
    {"EVENTMOVEFINISH", 262144}, {"EVENTCOLLISIONFINISH", 131072}, {"EVENTACTIVATIONEVENT", 65536},
    {"EVENTALL", -1}, {"MAX_SCRIPTTEXT", 256}, {"ACTOR_NAME", 33}, {"CLONE_NAME", 42},
    {"EOF", -1}, {"NULL", 0}, {"SEEK_END", 2}, {"SEEK_CUR", 1}, {"SEEK_SET", 0},
    {"KEY_a", 97}, {"KEY_z", 122}, {"KEY_0", 48}, {"KEY_SPACE", 32}, {"KEY_PAD_0", 256}, {"KEY_PAD_EQUALS", 272},
    {"KEY_LWINDOWS", 311}, {"KEY_RWINDOWS", 312}, {"KEY_ALT_GR", 313}, {"KEY_MAC_POWER", 320}, {"KEY_EURO", 321},
    {"KEY_POCKET_UP", 400}, {"KEY_POCKET_AUX8", 415}, {"KEY_GP2X_BUTTON_UP", 420},
    {"KEY_GP2X_BUTTON_VOLDOWN", 438},
    {"sizeof(Actor)", 496}, {"sizeof(stTime)", 36},
};

// Every field of the host's mirror of the record.
struct Field {
    const char* name;
    size_t offset;
};
// The offsets come from the host compiler. The tests measure script addresses from x, so the x row
// also requires that x opens the host's record.
const Field kActorFields[] = {
    {"x", offsetof(ActorVars, x)}, {"y", offsetof(ActorVars, y)},
    {"xprevious", offsetof(ActorVars, xprevious)}, {"yprevious", offsetof(ActorVars, yprevious)},
    {"xscreen", offsetof(ActorVars, xscreen)}, {"yscreen", offsetof(ActorVars, yscreen)},
    {"r", offsetof(ActorVars, r)}, {"g", offsetof(ActorVars, g)}, {"b", offsetof(ActorVars, b)},
    {"transp", offsetof(ActorVars, transp)}, {"pathxpos", offsetof(ActorVars, pathxpos)},
    {"pathypos", offsetof(ActorVars, pathypos)}, {"animpos", offsetof(ActorVars, animpos)},
    {"animindex", offsetof(ActorVars, animindex)}, {"nframes", offsetof(ActorVars, nframes)},
    {"angle", offsetof(ActorVars, angle)}, {"xvelocity", offsetof(ActorVars, xvelocity)},
    {"yvelocity", offsetof(ActorVars, yvelocity)},
    {"directional_velocity", offsetof(ActorVars, directional_velocity)},
    {"width", offsetof(ActorVars, width)}, {"height", offsetof(ActorVars, height)},
    {"textNumber", offsetof(ActorVars, textNumber)}, {"text", offsetof(ActorVars, text)},
    {"name", offsetof(ActorVars, name)}, {"clonename", offsetof(ActorVars, clonename)},
    {"cloneindex", offsetof(ActorVars, cloneindex)},
};

const std::vector<std::string>& Texts() { return ScriptApiRegistrationTexts(); }

// Position of the first text equal to the argument, or SIZE_MAX if there is none. SIZE_MAX sorts
// after every real index, so callers must rule it out before they compare positions.
size_t IndexOf(const std::string& text)
{
    auto it = std::find(Texts().begin(), Texts().end(), text);
    return it == Texts().end() ? SIZE_MAX : size_t(it - Texts().begin());
}

// Like IndexOf, but matches only the beginning, for texts whose tail the test does not fix.
// Calling rfind with position 0 looks at the start of the text and nowhere else.
size_t IndexStarting(const std::string& prefix)
{
    for (size_t i = 0; i < Texts().size(); i++)
        if (Texts()[i].rfind(prefix, 0) == 0)
            return i;
    return SIZE_MAX;
}

} // namespace

TEST_F(ScriptTest, PreludeDeclaresItsConstantsWithoutAMessage)
{
    EXPECT_EQ(ScriptApiRegistrationMessages(), "");
    for (const Constant& c : kConstants)
        EXPECT_DOUBLE_EQ(Eval(c.expression), c.value) << c.expression;
    // PI is the six-decimal constant; the built-ins use the full value.
    EXPECT_EQ(Eval("PI"), 3.141593);
    // The rounded PI is slightly too large, so the result is about 180.00002 and not 180; the
    // expected value carries the same error.
    EXPECT_DOUBLE_EQ(Eval("radtodeg(PI)"), 3.141593 / ScriptPI * 180.0);
    EXPECT_DOUBLE_EQ(Eval("degtorad(180)"), ScriptPI);
    // Names the prelude does not declare.
    for (const char* missing : {"KEY_A", "KEY_DELETE", "KEY_COMPOSE", "KEY_UNDO", "KEY_WORLD_0"})
        EXPECT_FALSE(RunText(std::string("test_value = ") + missing + ";")) << missing;
}

TEST_F(ScriptTest, TheKeyConstantsAreSdlsKeysAndThePlayersOwn)
{
    // SDL 1.2 fills its table of key names when video starts, and SDL_GetKeyName below depends on
    // it.
    SDL_Init(SDL_INIT_VIDEO);
    std::set<long> values;
    std::set<std::string> names;
    int count = 0;
    for (const std::string& t : Texts()) {
        if (t.rfind("KEY_", 0) != 0)
            continue;
        count++;
        size_t eq = t.find('=');
        // Without this stop, eq + 1 would wrap to 0 and stol would be given the whole text.
        ASSERT_NE(eq, std::string::npos) << t;
        long v = std::stol(t.substr(eq + 1));
        // insert reports false for a value already present, so two names sharing one key code fail
        // here.
        EXPECT_TRUE(values.insert(v).second) << t;
        EXPECT_TRUE(names.insert(t.substr(0, eq)).second) << t;
        // Codes from 323 up are the player's own and SDL has no names for them; each lower code
        // must be a key SDL can name.
        if (v < 323) {
            EXPECT_STRNE(SDL_GetKeyName(SDLKey(v)), "unknown key") << t;
        }
        // Asks the interpreter as well, so the text was not merely registered but also took
        // effect.
        EXPECT_DOUBLE_EQ(Eval(t.substr(0, eq)), double(v)) << t;
    }
    // An exact count: adding or removing a key constant means changing it, and perhaps the gaps
    // below.
    EXPECT_EQ(count, 167);
    for (long none : {127L, 160L, 200L, 255L, 314L, 322L, 416L, 419L})
        EXPECT_EQ(values.count(none), 0u) << none;
    // Every code from 400 to 438 must be present except 416 to 419, which makes 35 codes.
    for (long v = 400; v <= 438; v++)
        EXPECT_EQ(values.count(v), v >= 416 && v <= 419 ? 0u : 1u) << v;
}

TEST_F(ScriptTest, TheActorTypeHasTheHostsLayout)
{
    ASSERT_TRUE(RunText("Actor layout_probe;"));
    for (const Field& f : kActorFields) {
        // Subtracting char pointers gives the distance in bytes, which is what offsetof counts.
        std::string e = std::string("(char *)&layout_probe.") + f.name + " - (char *)&layout_probe.x";
        EXPECT_EQ(Eval(e), double(f.offset)) << f.name;
    }
    // Matching offsets say nothing about the end of the record; the size also catches a missing
    // last field or different padding.
    EXPECT_EQ(Eval("sizeof(layout_probe)"), double(sizeof(ActorVars)));
    ASSERT_TRUE(RunText("stTime time_probe;"));
    // sec_utc begins at byte 32, and with the type's size of 36 it takes the last four bytes.
    EXPECT_EQ(Eval("(char *)&time_probe.sec_utc - (char *)&time_probe.sec"), 32.0);
    EXPECT_EQ(Eval("(char *)&time_probe.yday - (char *)&time_probe.sec"), 28.0);
    // The symbols would otherwise stay in the interpreter for the tests that follow.
    RemoveScriptSymbol("layout_probe");
    RemoveScriptSymbol("time_probe");
}

TEST_F(ScriptTest, TheFieldVariablesNameTheEventActorsFields)
{
    Actor* a = Make("ball");
    engine->running = 1;
    std::string text;
    // Builds one check per field. A mismatch stores 1000 plus the expected offset in textNumber,
    // so a wrong field at offset 8 would leave 1008. If several are wrong, the last one shows.
    for (const Field& f : kActorFields)
        text += std::string("test_value = (char *)&") + f.name + " - (char *)&x; if (test_value != " +
                std::to_string(f.offset) + ") textNumber = 1000 + " + std::to_string(f.offset) + ";\n";
    // The text pointers are pointers to the fields: their values are compared.
    for (auto& name : {"text", "name", "clonename"}) {
        std::string from = std::string("(char *)&") + name + " - (char *)&x";
        // The & and the following minus make the match exact: the search for name cannot hit the
        // check of clonename.
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), std::string("(char *)") + name + " - (char *)&x");
    }
    Script* s = Compile(text);
    ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
    // Cleared first, so a nonzero value afterwards can only come from a failed check in the
    // script.
    a->vars->textNumber = 0;
    s->Execute(a, nullptr);
    EXPECT_EQ(a->vars->textNumber, 0.0);
    // This test uses the plain ScriptTest fixture, so it drops its compiled script itself.
    TearDownScripts();
}

TEST_F(ScriptTest, TheRegistrationRunsInItsOrder)
{
    const std::vector<std::string>& t = Texts();
    // Guards the fixed indexes 0 to 4 below.
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[0], "true=1");
    EXPECT_EQ(t[1], "false=0");
    EXPECT_EQ(t[2].rfind("unsigned long pelMaxGameMem @ ", 0), 0u);
    EXPECT_EQ(t[3], "const double PI=3.141593;");
    EXPECT_EQ(t[4], "BOTH_AXIS=0");
    // Landmarks in the order they must be registered. Other texts may lie between them; only the
    // relative order is checked, so a new registration does not break the list unless it moves one
    // of these.
    std::vector<size_t> order = {
        IndexOf("CLONE_NAME=42"),
        IndexStarting("typedef struct stActorVars"),
        IndexStarting("typedef struct st_Time"),
        IndexOf("KEY_BACKSPACE=8"),
        IndexOf("KEY_GP2X_BUTTON_VOLDOWN=438"),
        IndexOf("GetKeyState"),
        IndexOf("char *GetKeyState(void);"),
        IndexOf("getHardwareID"),
        IndexStarting("int frame @ "),
        IndexStarting("double musicvol @ "),
        IndexStarting("int conditionalResult @ "),
        IndexStarting("double x @ "),
        IndexOf("const char *clonename;"),
        IndexStarting("const long cloneindex @ "),
        IndexStarting("Actor collide @ "),
        IndexOf("radtodeg"),
        IndexOf("double rand(double a);"),
        IndexOf("HUGE_VAL=1.0e38"),
        IndexOf(ScriptDriver::kLibraryPrototypesStep),
        IndexOf(ScriptDriver::kLibraryStdioStep),
        IndexOf("getAllActorsInCollision"),
        IndexOf("Actor *CreateActor(const char *creatorName, const char *animationName, const char *parentName, "
                "const char *pathName, int xpos, int ypos, int absolutePosition);"),
    };
    // Checked before the order, because a missing last landmark would be SIZE_MAX and still count
    // as sorted.
    for (size_t i = 0; i < order.size(); i++)
        ASSERT_NE(order[i], SIZE_MAX) << "step " << i;
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // The game API: each built-in, then its prototype, in the table's order.
    std::vector<std::string> names = GameApiNames();
    ASSERT_EQ(names.size(), 45u);
    // Index 0 holds true=1, so even the first built-in must come after it.
    size_t previous = 0;
    for (const std::string& n : names) {
        size_t at = IndexOf(n);
        ASSERT_NE(at, SIZE_MAX) << n;
        EXPECT_GT(at, previous) << n;
        // The text right after a built-in's name must be its prototype, recognised by the name
        // followed by an opening parenthesis.
        EXPECT_NE(t[at + 1].find(n + "("), std::string::npos) << t[at + 1];
        previous = at;
    }
}

TEST_F(ScriptTest, EveryBuiltInHasThePrototypeAScriptCallsItBy)
{
    int builtins = 0;
    // Walks each bucket of the symbol table and its chain, so built-ins from any registration step
    // are covered, not just those of the game API.
    for (Symbol* chain : symbol_table)
        for (Symbol* s = chain; s; s = s->next)
            if (s->type && s->type->code == TYPE_BUILTIN) {
                builtins++;
                // function_info is what a prototype adds to the type; a null here means the name
                // was registered without one.
                EXPECT_NE(s->type->function_info, nullptr) << s->name;
            }
    // The game API, its four actor-pointer built-ins, the math and drawing
    // built-ins and the C library (and what earlier tests of the process
    // added).
    EXPECT_GE(builtins, 45 + 4 + 21 + 60);
    // strcspn finds the semicolon at 3, giving 300. C division cuts toward zero, so -7 / 2 has
    // quotient -3 and remainder -1, and the sum is 269. Reading quot and rem also exercises
    // built-ins that return structures.
    EXPECT_EQ(Eval("strcspn(\"abc;d\", \";\") * 100 + div(-7, 2).quot * 10 + ldiv(-7, 2).rem"), 300 - 30 - 1)
        << CompileMessages;
}

TEST_F(ScriptTest, BuiltInNamesAreFoundAndMacrosAreNot)
{
    // PI belongs here because it is declared as a const double, while HUGE_VAL below is registered
    // as a name=value text and has no symbol.
    for (const char* name : {"PI", "getclone", "max", "frame", "musicvol", "collide", "x", "stTime", "Actor"})
        EXPECT_NE(FindScriptSymbol(name), nullptr) << name;
    for (const char* name : {"EVENTALL", "KEY_a", "HUGE_VAL", "true", "no_such_name", ""})
        EXPECT_EQ(FindScriptSymbol(name), nullptr) << name;
    // Making an actor also declares its name to scripts, so the lookup must find a name that the
    // prelude never registered.
    Actor* a = Make("ship");
    EXPECT_NE(FindScriptSymbol("ship"), nullptr);
    EXPECT_TRUE(IsBoundActorName("ship"));
    (void)a;
}
