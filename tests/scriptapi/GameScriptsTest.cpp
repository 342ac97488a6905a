// Scripts of a loaded game: a game file with user actor variables, game
// variables, global code and scripts of every kind, read by the engine; the
// scripts are loaded on demand and run through the actions' script port as
// the action executor runs them, each leaving the state its row expects.
// Script records of every version run the same way.
#include <cstddef>
#include <cstring>
#include <functional>

#include "game/GameVariable.h"
#include "scriptapi/ScriptTestSupport.h"
#include "sprite/GxNode.h"
#include "support/ScriptRecordWriter.h"

namespace {

// Describes small games, loads them into the engine and checks what their scripts do to actors and
// variables. A table row pairs a script's text with the actors it runs for and a check of the
// result. RunScript loads a script by name, runs it through an action port and returns the
// conditional result, which the table test keeps in the fixture for the checks. The rows share one
// loaded game and run in table order, so later rows build on values and clones left by earlier
// ones. The other tests compare field layouts, run records of several versions, use an alias key
// and call variadic functions.
struct ScriptRow {
    const char* name;
    const char* text;
    std::vector<std::string> references;
    const char* event;   // actor name
    const char* collide; // actor name or null
    // Naming the class inside the parameter list also declares it in this namespace, which lets
    // the row type stand before the fixture that its checks take.
    std::function<void(class GameScriptsTest&)> check;
};

class GameScriptsTest : public ScriptTest {
public:
    void TearDown() override
    {
        TearDownScripts();
        ScriptTest::TearDown();
    }
    // Runs a script of the game as the action executor does; the
    // conditional result, or -1 when the engine has no such script.
    int32_t RunScript(const char* name, Actor* event, Actor* collide)
    {
        ScriptActionPort port;
        port.LoadScriptFromGame(EngineString(name));
        // Find gives the address of the table's slot, so the script itself is one more dereference
        // away, and null means that the load above produced nothing under this name.
        Script** s = engine->scripts.Find(EngineString(name));
        if (!s)
            return -1;
        // An EXPECT, as the fatal ASSERT form cannot be used in a function that returns a value; a
        // failed compile is reported with the script's text and the run goes on.
        EXPECT_EQ((*s)->compiledOK, 1) << name << ": " << (*s)->text;
        // The globals and the arguments of Execute must name the same actors. They are reset after
        // the run so that a later script does not see the actors of this one.
        CurrentEventActor = event;
        CurrentCollideActor = collide;
        port.Execute(*s, event, collide);
        CurrentEventActor = CurrentCollideActor = nullptr;
        // The result belongs to the port that ran the script, so it is read from this one before
        // it goes out of scope.
        return port.ConditionalResult();
    }
    // An actor by its clone name.
    Actor* Named(const std::string& clone)
    {
        // Splits at the last dot: "enemy.1" gives the name "enemy" and the index 1. The dot is
        // required, because without one npos + 1 wraps to 0 and stoi throws on the whole name.
        size_t dot = clone.rfind('.');
        return engine->FindActorByCloneIndex(EngineString(clone.substr(0, dot).c_str()),
                                             std::stoi(clone.substr(dot + 1)));
    }
    void ProcessPendingActorOps() { engine->ProcessPendingActorOps(); }
    template <typename T>
    T User(Actor* a, int32_t offset)
    {
        T v;
        // The offset counts bytes from the start of the actor's variables. Copying the bytes
        // avoids reading a T through a pointer of another type or a wrong alignment.
        std::memcpy(&v, reinterpret_cast<const char*>(a->vars) + offset, sizeof v);
        return v;
    }
    const GameVariable* Variable(const char* name) { return engine->gameVariables.Find(EngineString(name)); }
    // Result of the row that ran last, stored before its check is called; the condition rows read
    // it from here.
    int32_t conditional = 0;
};

// The user actor variables of the game: long score at 496, double power at
// 504, char label[256] at 512.
constexpr int32_t kScore = 496, kPower = 504, kLabel = 512;

} // namespace

TEST_F(GameScriptsTest, ScriptsOfALoadedGameLeaveTheStateTheyShould)
{
    const std::vector<ScriptRow> rows = {
        {"exMove", "x += 10; y = y * 2; angle = 90;", {}, "hero.0", nullptr,
         [](GameScriptsTest& t) {
             Actor* h = t.Named("hero.0");
             // The hero starts at 10, 20, so the script leaves 10 + 10 = 20 and 20 * 2 = 40.
             EXPECT_EQ(h->vars->x, 20);
             EXPECT_EQ(h->vars->y, 40);
             // The script writes plain fields, so this shows that the run also carried the new
             // value over to the image node, in fixed point.
             EXPECT_EQ(h->ImageNode()->localTransform.x, 20 * kGxFixedOne);
         }},
        {"exNames", "textNumber = cloneindex + 40; sprintf(text, \"%s/%s\", name, clonename);", {}, "enemy.1",
         nullptr,
         [](GameScriptsTest& t) {
             Actor* e = t.Named("enemy.1");
             // The clone index of enemy.1 is 1, and 1 + 40 = 41.
             EXPECT_EQ(e->vars->textNumber, 41);
             EXPECT_STREQ(e->vars->text, "enemy/enemy.1");
         }},
        {"exUser", "score += 5; power = score * 0.5; strcpy(label, \"boss\"); enemy.score = score;",
         {"enemy"}, "hero.0", nullptr,
         [](GameScriptsTest& t) {
             Actor* h = t.Named("hero.0");
             EXPECT_EQ(t.User<int32_t>(h, kScore), 5);
             EXPECT_EQ(t.User<double>(h, kPower), 2.5);
             EXPECT_STREQ(reinterpret_cast<const char*>(h->vars) + kLabel, "boss");
             // Both clones start with a score of 0, so a sum of 5 means one of them received the
             // value; a write to both would give 10. Which clone it was is left open.
             EXPECT_EQ(t.User<int32_t>(t.Named("enemy.0"), kScore) + t.User<int32_t>(t.Named("enemy.1"), kScore), 5)
                 << "the name is one of its clones";
         }},
        {"exGlobals", "coins = coins + 3; strcpy(motto, \"go\"); textNumber = bonus(coins);", {}, "hero.0", nullptr,
         [](GameScriptsTest& t) {
             // The variable starts at zero, so 0 + 3 = 3, and bonus from the global unit then
             // returns 3 + 100 = 103.
             EXPECT_EQ(*reinterpret_cast<const int32_t*>(t.Variable("coins")->data), 3);
             EXPECT_STREQ(reinterpret_cast<const char*>(t.Variable("motto")->data), "go");
             EXPECT_EQ(t.Named("hero.0")->vars->textNumber, 103);
         }},
        {"exCollide", "collide.y = 7; collide.score = 11; textNumber = collide.cloneindex;", {}, "hero.0", "enemy.1",
         [](GameScriptsTest& t) {
             EXPECT_EQ(t.Named("enemy.1")->vars->y, 7);
             EXPECT_EQ(t.User<int32_t>(t.Named("enemy.1"), kScore), 11);
             // Read through collide, the index is that of enemy.1, while the unqualified
             // textNumber belongs to the event actor, the hero.
             EXPECT_EQ(t.Named("hero.0")->vars->textNumber, 1);
         }},
        {"exClone", "Actor *p; p = getclone(\"enemy.1\"); p->x = 99; strcpy(p->label, \"hit\");", {}, "hero.0",
         nullptr,
         [](GameScriptsTest& t) {
             EXPECT_EQ(t.Named("enemy.1")->vars->x, 99);
             EXPECT_STREQ(reinterpret_cast<const char*>(t.Named("enemy.1")->vars) + kLabel, "hit");
         }},
        {"exBuiltins",
         "textNumber = round(distance(0, 0, 3, 4)) + max(2, 9) + abs(-100); y = direction(0, 0, 0, -10);"
         "x = ActorCount(\"enemy\");",
         {}, "hero.0", nullptr,
         [](GameScriptsTest& t) {
             Actor* h = t.Named("hero.0");
             // The distance is 5 for sides 3 and 4, the larger of 2 and 9 is 9, and abs gives 100:
             // 5 + 9 + 100 = 114.
             EXPECT_EQ(h->vars->textNumber, 114);
             EXPECT_EQ(h->vars->y, 90);
             // Two enemies exist at this point, as exCreate has not run yet. The 2 stays in x for
             // exFar and exNear, where 2 > 1 gives 1 and 2 < 1 gives 0.
             EXPECT_EQ(h->vars->x, 2);
         }},
        {"exCreate", "Actor *p; p = CreateActor(\"enemy\", \"\", \"(none)\", \"(none)\", 5, 6, true);"
                     "textNumber = p->cloneindex; p->score = 21;",
         {}, "hero.0", nullptr,
         [](GameScriptsTest& t) {
             Actor* made = t.Named("enemy.2");
             // Guards the reads below. A fatal failure returns from this lambda alone, so the
             // remaining rows still run.
             ASSERT_NE(made, nullptr);
             EXPECT_EQ(t.Named("hero.0")->vars->textNumber, 2);
             EXPECT_EQ(t.User<int32_t>(made, kScore), 21);
         }},
        {"exDestroy", "DestroyActor(\"enemy.2\");", {}, "hero.0", nullptr,
         [](GameScriptsTest& t) {
             // The script's request is applied when the pending operations are processed, so the
             // look-up must come after this call. The row depends on exCreate having made enemy.2.
             t.ProcessPendingActorOps();
             EXPECT_EQ(t.Named("enemy.2"), nullptr);
         }},
        {"exFar", "x > 1;", {}, "hero.0", nullptr, [](GameScriptsTest& t) { EXPECT_EQ(t.conditional, 1); }},
        {"exNear", "x < 1;", {}, "hero.0", nullptr, [](GameScriptsTest& t) { EXPECT_EQ(t.conditional, 0); }},
        {"exNotACondition", "x == 20 || y == 0;\n", {}, "hero.0", nullptr,
         [](GameScriptsTest& t) { EXPECT_EQ(t.conditional, 0) << "a trailing newline makes it an action"; }},
    };

    GameDescription g;
    g.version = 55;
    // The order fixes the layout that the offset constants rely on, and the second value is the
    // type: 0 a long, 1 a double, 2 a text.
    g.actorVariables = {ActorVariableRecord{"score", 0}, ActorVariableRecord{"power", 1},
                        ActorVariableRecord{"label", 2}};
    // The fields are name, type, element count, size in bytes and group; a count of 0 declares a
    // single value rather than an array.
    g.variables = {VariableRecord{"coins", 0, 0, 4, "bank"}, VariableRecord{"motto", 2, 0, 256, "bank"}};
    g.globalCode.units = {{"lib", "int bonus(int v) { return v + 100; }"}};
    // Built after the version is set, since the script records must be written in the string form
    // of the same version as the file.
    GameStrings strings(g.version);
    for (const ScriptRow& r : rows) {
        ScriptRecordDesc d;
        d.name = r.name;
        d.text = r.text;
        d.references = r.references;
        g.scripts.push_back(IndexedRecord{r.name, WriteScriptRecord(d, strings)});
    }
    ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
    // Stops the test if the record has another size, as the checks would then read user variables
    // at wrong offsets.
    ASSERT_EQ(ActorRecordSize, 768);

    Make("hero")->SetPos(10, 20, 0);
    // The two enemies become clones 0 and 1, which is why the one created by exCreate is expected
    // as enemy.2.
    Make("enemy");
    Make("enemy");
    engine->running = 1;
    for (const ScriptRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Actors are looked up again for each row, because rows create and destroy clones between
        // one run and the next.
        Actor* event = Named(r.event);
        ASSERT_NE(event, nullptr);
        conditional = RunScript(r.name, event, r.collide ? Named(r.collide) : nullptr);
        r.check(*this);
    }
    // Each run must have left the nesting count as it found it.
    EXPECT_EQ(ScriptNestingDepth(), 0);
    engine->running = 0;
}

// The script measures the byte distance of each field from x and prints the list into text, and
// the host builds the same list with offsetof. The two agree only if x lies at offset 0 and both
// sides lay out the fields alike.
TEST_F(GameScriptsTest, AScriptPrintsTheFieldOffsetsOfTheHost)
{
    struct Field {
        const char* name;
        size_t offset;
    };
// One identifier yields both the name pasted into the script and the host's offset, so the two
// cannot drift apart.
#define FIELD(f) Field{#f, offsetof(ActorVars, f)}
    const Field fields[] = {
        FIELD(x), FIELD(y), FIELD(xprevious), FIELD(yprevious), FIELD(xscreen), FIELD(yscreen), FIELD(r),
        FIELD(g), FIELD(b), FIELD(transp), FIELD(pathxpos), FIELD(pathypos), FIELD(animpos), FIELD(animindex),
        FIELD(nframes), FIELD(angle), FIELD(xvelocity), FIELD(yvelocity), FIELD(directional_velocity),
        FIELD(width), FIELD(height), FIELD(textNumber), FIELD(text), FIELD(name), FIELD(clonename),
        FIELD(cloneindex),
    };
#undef FIELD
    // Emptying text first matters because the loop's statements append to it with strcat.
    std::string script = "char line[20]; text[0] = 0;";
    std::string expected;
    for (const Field& f : fields) {
        // For the field y this adds a sprintf of (char *)&probe.y - (char *)&probe.x; the casts
        // make the difference count bytes rather than elements.
        script += std::string("sprintf(line, \"%d \", (int)((char *)&probe.") + f.name + " - (char *)&probe.x));" +
                  "strcat(text, line);";
        expected += std::to_string(f.offset) + " ";
    }
    // In a script the name Actor means the variables record, so its size is compared with the
    // host's ActorVars and not with the host's Actor class.
    script += "textNumber = sizeof(Actor);";
    // The list and its terminating zero must fit 256 bytes, or the script would write past the
    // text.
    ASSERT_LT(expected.size(), 256u);
    GameDescription g;
    ScriptRecordDesc d;
    d.name = "exOffsets";
    d.text = script;
    d.references = {"probe"};
    g.scripts.push_back(IndexedRecord{"exOffsets", WriteScriptRecord(d, GameStrings(g.version))});
    ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
    Actor* probe = Make("probe");
    engine->running = 1;
    RunScript("exOffsets", probe, nullptr);
    EXPECT_EQ(std::string(probe->vars->text), expected);
    EXPECT_EQ(probe->vars->textNumber, double(sizeof(ActorVars)));
    engine->running = 0;
}

TEST_F(GameScriptsTest, ScriptRecordsOfEveryVersionRun)
{
    // The list includes both sides of the two switches below: 1 and 2 for lines against a single
    // text, 8 and 9 for raw records against indexed ones.
    for (uint32_t version : {1u, 2u, 8u, 9u, 15u, 16u, 55u}) {
        SCOPED_TRACE(version);
        GameDescription g;
        g.version = version;
        ScriptRecordDesc d;
        std::string name;
        if (version <= 1) {
            // The oldest form stores no script name here; the script is found as "ex" followed by
            // this first string, and its lines spell fields as hero_x without semicolons.
            d.first = "Key1";
            d.lines = {"hero_x = hero_x + 10", "hero_textNumber = 5"};
            name = "exKey1";
        } else {
            d.name = name = "exStep";
            d.text = "hero.x = hero.x + 10; hero.textNumber = 5;";
            d.references = {"hero"};
        }
        if (version <= 8)
            g.rawScripts.push_back(WriteScriptRecord(d, GameStrings(version)));
        else
            g.scripts.push_back(IndexedRecord{name, WriteScriptRecord(d, GameStrings(version))});
        ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
        Actor* hero = Make("hero");
        hero->SetPos(1, 0, 0);
        // An old game compiles its scripts once its actors are read.
        if (version <= 8) {
            Script** s = engine->scripts.Find(EngineString(name.c_str()));
            ASSERT_NE(s, nullptr);
            // The hero exists by now, so its name can be resolved; RunScript expects a script that
            // is already compiled.
            engine->Services().CompileScript(*s);
        }
        engine->running = 1;
        // Zero rather than -1 shows that the script was found, and an assignment gives no true
        // condition.
        EXPECT_EQ(RunScript(name.c_str(), hero, nullptr), 0);
        EXPECT_EQ(hero->vars->x, 11);
        EXPECT_EQ(hero->vars->textNumber, 5);
        engine->running = 0;
        // Leaves the engine empty for the next version: scripts go first, then the game, and the
        // pending operations are applied last so that none reaches the next game.
        TearDownScripts();
        engine->ClearGame();
        engine->ProcessPendingActorOps();
    }
}

TEST_F(GameScriptsTest, AnIndexKeyThatIsNotTheStoredNameFindsItsScriptAndLoadsItOnce)
{
    // Sets the name stored inside the record, which may differ from the index key it is filed
    // under.
    auto record = [](const char* name, const char* text) {
        ScriptRecordDesc d;
        d.name = name;
        d.text = text;
        return WriteScriptRecord(d, GameStrings(55));
    };
    struct Case {
        const char* label;
        std::vector<IndexedRecord> index;
        int32_t aliasNumber;
    };
    const Case cases[] = {
        // Another record that claims the name orbit.
        {"alias", {{"orbit", record("orbit", "textNumber = 1;")}, {"alias", record("orbit", "textNumber = 2;")}}, 2},
        // A key whose offset is that of the orbit record (an overlap).
        {"overlap", {{"orbit", record("orbit", "textNumber = 1;")}, {"alias", {}, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GameDescription g;
        g.version = 55;
        g.scripts = c.index;
        if (g.scripts[1].offset) {
            // The offset the writer gave the orbit record.
            ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
            // The first load serves to learn where the orbit record lies; the alias key then gets
            // that offset, and the load below reads both keys from one record.
            uint32_t* at = engine->scriptIndex.Find(EngineString("orbit"));
            ASSERT_NE(at, nullptr);
            g.scripts[1].offset = *at;
        }
        ASSERT_EQ(LoadGame(g), 1) << SDL_GetError();
        Actor* hero = Make("hero");
        engine->running = 1;
        ScriptActionPort port;
        EXPECT_EQ(RunScript("orbit", hero, nullptr), 0);
        EXPECT_EQ(hero->vars->textNumber, 1);
        Script* held = port.FindScript(EngineString("orbit"));
        ASSERT_NE(held, nullptr);
        // The action that names the alias finds its script, the same one at
        // every lookup, and the orbit script stays.
        EXPECT_EQ(RunScript("alias", hero, nullptr), 0);
        EXPECT_EQ(hero->vars->textNumber, c.aliasNumber);
        Script* alias = port.FindScript(EngineString("alias"));
        ASSERT_NE(alias, nullptr);
        // The alias has a Script of its own even when both keys read the same record and give the
        // same number.
        EXPECT_NE(alias, held);
        // Loading again must neither replace nor duplicate: the pointers stay the same and the
        // table still holds two scripts.
        for (int i = 0; i < 3; i++) {
            port.LoadScriptFromGame(EngineString("alias"));
            port.LoadScriptFromGame(EngineString("orbit"));
        }
        EXPECT_EQ(port.FindScript(EngineString("alias")), alias);
        EXPECT_EQ(port.FindScript(EngineString("orbit")), held);
        EXPECT_EQ(engine->scripts.count, 2);
        EXPECT_EQ(RunScript("orbit", hero, nullptr), 0);
        // In the alias case the number was 2 just before, so a 1 here proves that orbit kept its
        // own text.
        EXPECT_EQ(hero->vars->textNumber, 1);
        engine->running = 0;
        engine->ClearGame();
        engine->ProcessPendingActorOps();
    }
}

TEST_F(GameScriptsTest, FloatArgumentsOfVariadicCallsArePromoted)
{
    // The C library reads a variadic float as the double the call promoted
    // it to.
    Actor* a = Make("hero");
    engine->running = 1;
    Script* s = Compile("float f; char c; short h; f = 1.5; c = 'A'; h = -3;"
                        "sprintf(text, \"%f %.2f %c %d %d\", f, f * 2, c, h, c);");
    ASSERT_EQ(s->compiledOK, 1);
    s->Execute(a, nullptr);
    char expected[64];
    float f = 1.5f;
    char c = 'A';
    short h = -3;
    // The host formats the same values with the same types, giving "1.500000 3.00 A -3 65". The
    // product f * 2 is a float too and needs the same promotion, while c and h are passed as int.
    std::snprintf(expected, sizeof expected, "%f %.2f %c %d %d", f, f * 2, c, h, c);
    EXPECT_STREQ(a->vars->text, expected);
    engine->running = 0;
}
