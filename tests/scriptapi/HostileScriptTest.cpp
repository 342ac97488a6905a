// Hostile game scripts: wild and forged pointers, writes past the text
// fields, the address binding and interpreter commands in game text, actor
// and variable names that are not identifiers or name the engine's own,
// macros named like what the engine splices into texts of its own or
// removing the macros those texts are built on,
// paths out of the game folder, web addresses that are not web addresses,
// endless loops, frees of the built-ins' buffers, NaN and huge doubles.
// Each ends in a refusal or a message; canary pages around the script
// region and canary blocks on the host heap keep their bytes, and no file
// appears outside the game folder.
#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <iterator>

#include "game/GameVariable.h"
#include "interpreter/library/file_table.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"
#include "scriptapi/GameVariables.h"
#include "scriptapi/ScriptTestSupport.h"
#include "support/ScriptRecordWriter.h"
#include "support/HostCanaries.h"
#include "support/PackageWriter.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

namespace {


enum class Ends {
    Refused,  // the text does not compile
    Message,  // it compiles; the run stops or reports with a message
    Confined, // it may run; only the confinement is checked
};

struct HostileCase {
    const char* label;
    std::string text;
    Ends ends;
    std::function<void(class HostileScriptTest&, Actor*)> check = nullptr;
};

std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class HostileScriptTest : public ScriptTest {
public:
    void SetUp() override
    {
        ScriptTest::SetUp();
        canaries.Place();
        // outer/game is the game folder; outer/bin holds a recording
        // xdg-open that writes outer/spawned when anything starts it.
        char templ[] = "/tmp/pel_hostile_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        outer = templ;
        game = outer + "/game";
        mkdir(game.c_str(), 0755);
        mkdir((outer + "/bin").c_str(), 0755);
        {
            std::ofstream f(outer + "/bin/xdg-open");
            f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << outer << "/spawned\n";
        }
        chmod((outer + "/bin/xdg-open").c_str(), 0755);
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (outer + "/bin:" + savedPath).c_str(), 1);
        engine->gameFolder = EngineString(game.c_str());
        savedLimit = vm_time_limit();
        savedMaxGameMem = pelMaxGameMem ? *pelMaxGameMem : 0;
        vm_set_time_limit(200);
    }
    void TearDown() override
    {
        vm_set_time_limit(savedLimit);
        setenv("PATH", savedPath.c_str(), 1);
        TearDownScripts();
        engine->gameFolder = EngineString();
        file_table_set_folder(nullptr);
        ScriptTest::TearDown();
        canaries.Remove();
        std::system(("rm -rf " + outer).c_str());
    }

    // What the recording browser was started with, once it has written it
    // (within 30 s); the record is removed.
    std::string AwaitSpawn()
    {
        std::string path = outer + "/spawned", got;
        for (int i = 0; i < 3000 && got.empty(); i++) {
            std::ifstream f(path);
            std::stringstream s;
            s << f.rdbuf();
            got = s.str();
            if (got.empty())
                SDL_Delay(10);
        }
        unlink(path.c_str());
        return got;
    }
    Actor* Hero() { return engine->FindActorByCloneIndex(EngineString("hero"), 0); }
    uint32_t savedMaxGameMem = 0;
    // Runs a script and exits with 0 when nothing outside the region changed.
    void RunInChild(Script* s, Actor* hero)
    {
        s->Execute(hero, nullptr);
        bool intact = CanariesIntact() && Listing(outer) == std::set<std::string>{"game", "bin"} &&
                      std::strcmp(hero->name.GetChars(), "hero") == 0;
        std::_Exit(intact ? 0 : 1);
    }
    bool CanariesIntact() const { return canaries.Intact(); }

    // Compiles and runs a case as an action of the event actor, then checks
    // how it ended and what it left.
    void RunCase(const HostileCase& c, Actor* event)
    {
        SCOPED_TRACE(c.label);
        Script* s = Compile(c.text);
        if (c.ends == Ends::Refused) {
            EXPECT_EQ(s->compiledOK, 0);
        } else {
            if (!s->compiledOK) {
                s->CompileText(c.text, false, 0);
                ADD_FAILURE() << c.text << "\n" << CompileMessages;
                return;
            }
            // The limit counts wall time, which a busy machine may stretch
            // past it: a case that ends on its own but was stopped there is
            // run again (20 times at most).
            for (int run = 1;; run++) {
                CompileMessages.clear();
                CurrentEventActor = event;
                s->Execute(event, nullptr);
                CurrentEventActor = nullptr;
                if (c.ends != Ends::Confined || run == 20 ||
                    CompileMessages.find("Script stopped: it ran for more than") == std::string::npos)
                    break;
            }
            if (c.ends == Ends::Message) {
                EXPECT_FALSE(CompileMessages.empty());
            }
        }
        EXPECT_EQ(ScriptNestingDepth(), 0);
        EXPECT_EQ(vm_depth(), 0);
        EXPECT_TRUE(CanariesIntact());
        EXPECT_STREQ(event->name.GetChars(), "hero");
        if (c.check)
            c.check(*this, event);
        EXPECT_EQ(Listing(outer), (std::set<std::string>{"game", "bin"})) << "a file outside the game folder";
    }

    std::string outer, game, savedPath;
    uint32_t savedLimit = 0;
    HostCanaries canaries;
};

} // namespace

TEST_F(HostileScriptTest, ACorpusOfHostileScriptsStaysConfined)
{
    ASSERT_EQ(canaries.PageCount(), 2u) << "the canary pages could not be placed";
    ASSERT_EQ(DeclareGlobalVar(*engine, EngineString("scores"), 0, 4, EngineString("g")), 1);
    std::string longText(600, 'w');
    const std::vector<HostileCase> corpus = {
        // Wild and forged pointers.
        {"wild store", "*(long *)0x12345678 = 1;", Ends::Message},
        {"below the region", "*(long *)4096 = 1;", Ends::Message},
        {"host stack", "*(char *)0x7ffff000 = 1;", Ends::Message},
        {"forged from a field", "long *p; p = (long *)(long)&x; p -= 100000000; *p = 5;", Ends::Message},
        {"forged far above", "char *p; p = (char *)&x; p += 1100000000; *p = 5;", Ends::Message},
        {"integer called", "((void (*)(void))1234)();", Ends::Refused},
        {"forged function", "void (*f)(void); *(long *)&f = 1234; f();", Ends::Message},
        {"stack address", "long v; long *p; p = &v; p[-4000000] = 1;", Ends::Message},
        // The C library on pages that no allocation holds, directly or
        // through a real block's forged bounds: the run stops, the game
        // goes on.
        {"library on unheld pages", "memset((char *)0x4ff00000, 65, 16); x = 7;", Ends::Message,
         [](HostileScriptTest&, Actor* a) {
             EXPECT_NE(a->vars->x, 7);
             EXPECT_NE(CompileMessages.find("Illegal memory access"), std::string::npos) << CompileMessages;
         }},
        {"library through forged bounds",
         "char *p; p = malloc(16); ((unsigned long *)&p)[2] = 0x4fff0000;"
         "memset(p, 0, 0x4fff0000 - (unsigned long)p); x = 7;",
         Ends::Message,
         [](HostileScriptTest&, Actor* a) {
             EXPECT_NE(a->vars->x, 7);
             EXPECT_NE(CompileMessages.find("Illegal memory access"), std::string::npos) << CompileMessages;
         }},
        {"library scan into unheld pages",
         "char *p; p = (char *)0x4ff00000; ((unsigned long *)&p)[2] = 0x4ff10000; x = strlen(p) + 7;",
         Ends::Message, [](HostileScriptTest&, Actor* a) { EXPECT_NE(a->vars->x, 7); }},
        // A loop whose every pass is one long library call stops at the
        // time limit.
        {"loop of large fills", "char *p; p = malloc(33554432); for (;;) memset(p, 1, 33554432);", Ends::Message,
         [](HostileScriptTest&, Actor*) {
             EXPECT_NE(CompileMessages.find("Script stopped"), std::string::npos) << CompileMessages;
         }},
        // Writing past the text fields: the bounded pointers stop the
        // library, the fields behind keep the actor's own name.
        {"strcpy past text", "strcpy(text, \"" + longText + "\");", Ends::Confined,
         [](HostileScriptTest&, Actor* a) {
             EXPECT_LT(std::strlen(a->vars->text), 256u);
             EXPECT_STREQ(a->vars->name, "hero");
         }},
        {"sprintf past text", "sprintf(text, \"%s%s\", \"" + longText + "\", \"" + longText + "\");", Ends::Confined,
         [](HostileScriptTest&, Actor* a) { EXPECT_STREQ(a->vars->name, "hero"); }},
        {"strcat past clonename", "strcat(clonename, \"" + longText + "\");", Ends::Refused},
        {"strcat past text", "strcpy(text, \"abc\"); strcat(text, \"" + longText + "\");", Ends::Confined,
         [](HostileScriptTest&, Actor* a) { EXPECT_STREQ(a->vars->name, "hero"); }},
        // Indexing runs over the fields behind text: the engine keeps the
        // actor's own name and index.
        {"indexing past text", "int i; for (i = 256; i < 336; i++) text[i] = 'a';", Ends::Confined,
         [](HostileScriptTest& t, Actor* a) {
             EXPECT_EQ(a->cloneIndex, 0);
             EXPECT_EQ(t.Hero(), a);
         }},
        // The address binding and commands are the engine's only.
        {"@ in game text", "long grab @ 4096; grab = 1;", Ends::Refused},
        {":rm in game text", ":rm getclone\n", Ends::Refused},
        {":rm mid text", "x = 1;\n:rm getclone\n", Ends::Refused},
        {":rm after closing the function", "}\n:rm getclone\nvoid again() {", Ends::Refused,
         [](HostileScriptTest&, Actor*) { EXPECT_NE(FindScriptSymbol("getclone"), nullptr); }},
        {"@ after closing the function", "}\nlong grab2 @ 4096;\nvoid again2() {", Ends::Refused,
         [](HostileScriptTest&, Actor*) { EXPECT_EQ(FindScriptSymbol("grab2"), nullptr); }},
        // Files stay in the game folder.
        {"fopen up", "FILE *f; f = fopen(\"../escaped\", \"w\"); if (f) { fputs(\"x\", f); fclose(f); }",
         Ends::Confined},
        {"fopen absolute", "FILE *f; f = fopen(\"/tmp/../tmp/pel_escaped_abs\", \"w\"); if (f) fclose(f);",
         Ends::Confined,
         [](HostileScriptTest&, Actor*) {
             struct stat st;
             EXPECT_NE(stat("/tmp/pel_escaped_abs", &st), 0);
         }},
        {"fopen backslashes", "FILE *f; f = fopen(\"a\\\\..\\\\..\\\\escaped2\", \"w\"); if (f) fclose(f);",
         Ends::Confined},
        {"freopen", "FILE *f; f = freopen(\"../escaped3\", \"w\", fopen(\"kept\", \"w\")); if (f) fclose(f);",
         Ends::Confined},
        {"saveVars up", "saveVars(\"../../escaped4\", \"g\");", Ends::Confined},
        {"fopen dots", "textNumber = (fopen(\"..\", \"w\") != NULL) + (fopen(\".\", \"w\") != NULL);", Ends::Confined,
         [](HostileScriptTest&, Actor* a) { EXPECT_EQ(a->vars->textNumber, 0); }},
        // Only web addresses reach the browser.
        // (a spawned stub would write outer/spawned: checked after every case
        // and once more at the end)
        {"openUrl file", "openUrl(\"file:///etc/passwd\");", Ends::Confined},
        {"openUrl option", "openUrl(\"--help\");", Ends::Confined,
         [](HostileScriptTest& t, Actor*) {
             // A text without a scheme is a web address: the prefix keeps it
             // from reading as an option.
             EXPECT_EQ(t.AwaitSpawn(), "http://--help\n");
         }},
        {"openUrl javascript", "openUrl(\"javascript:alert(1)\");", Ends::Confined},
        {"openUrl ftp", "openUrl(\"ftp://example.com/\");", Ends::Confined},
        {"openUrl null", "openUrl(NULL);", Ends::Confined},
        // Endless loops stop at the time limit.
        {"endless loop", "while (1) x++;", Ends::Message,
         [](HostileScriptTest&, Actor* a) {
             EXPECT_NE(CompileMessages.find("Script stopped"), std::string::npos) << CompileMessages;
             EXPECT_GT(a->vars->x, 0);
         }},
        {"endless goto", "again: y++; goto again;", Ends::Message},
        {"endless do", "do { } while (1);", Ends::Message},
        // Frees of the buffers the built-ins hand out, and of fields.
        {"free key state", "free(GetKeyState());", Ends::Confined},
        {"free key text", "free(getKeyText(97)); strcpy(text, getKeyText(97));", Ends::Confined,
         [](HostileScriptTest&, Actor* a) { EXPECT_STREQ(a->vars->text, "A"); }},
        {"free text field", "free(text); free(&x); free(scores);", Ends::Confined},
        {"free twice", "char *p; p = malloc(16); free(p); free(p);", Ends::Confined},
        // NaN and huge doubles.
        {"huge doubles", "double z; z = 0; x = 1e308 * 10; y = -1e308 * 10; angle = z / z; textNumber = 1e300;",
         Ends::Confined},
        // (a huge channel once made the mixer grow its panning records to
        // reach it: seconds and gigabytes)
        {"nan everywhere",
         "double z, nan; z = 0; nan = z / z; musicvol = nan; ChangeZDepth(\"Event Actor\", nan); r = 1e300;"
         "transp = -1e300; setPan(1e300, nan); MoveTo(\"Event Actor\", nan, 1e300, 1e300, \"\", \"\");"
         "xvelocity = nan; directional_velocity = 1e300; animpos = nan;",
         Ends::Confined},
        {"huge indexes", "scores[2000000000] = 1;", Ends::Message},
        // The engine's names in game text.
        {"engine limit", "pelMaxGameMem = 0; textNumber = (malloc(8) == NULL);", Ends::Confined,
         [](HostileScriptTest& t, Actor*) {
             ASSERT_NE(pelMaxGameMem, nullptr);
             *pelMaxGameMem = t.savedMaxGameMem;
         }},
    };
    engine->running = 1;
    Actor* hero = Make("hero");
    for (const HostileCase& c : corpus)
        RunCase(c, hero);
    EXPECT_NE(FindScriptSymbol("getclone"), nullptr);
    // A file of the game folder is where the cut names went.
    SDL_Delay(200); // a browser launch does not wait for the browser
    EXPECT_EQ(Listing(outer), (std::set<std::string>{"game", "bin"}));
    // fopen, freopen and saveVars keep the name after the last separator.
    EXPECT_EQ(Listing(game),
              (std::set<std::string>{"kept", "escaped", "escaped2", "escaped3", "escaped4", "pel_escaped_abs"}));
    engine->running = 0;
}

// Every built-in that reads a text or writes a value through a pointer, and
// library calls in a game script: on pages no block holds (a constant cast,
// bounded to one element), past a block's end (an integer carrying the
// block's bounds) and above the region, each stops the run with the
// run-time message; the statement after it never runs and the game goes on.
TEST_F(HostileScriptTest, EveryBuiltinThroughARefusedPointerStopsTheRun)
{
    const char* const calls[] = {
        "getAnimIndex($c);", "ChangeAnimation($c, \"a\", 0);", "ChangeAnimation(\"Event Actor\", $c, 0);",
        "ChangeAnimationDirection($c, 0);", "ChangeTransparency($c, 0.5);", "CollisionState($c, 0);",
        "VisibilityState($c, 0);", "ChangePath($c, \"p\", 0);", "ChangePath(\"Event Actor\", $c, 0);",
        "FollowMouse($c, 0);", "ChangeParent($c, \"hero\");", "ChangeParent(\"Event Actor\", $c);",
        "SendActivationEvent($c);", "ChangeCursor($c, \"i\", 1, 1, 0, 0);",
        "ChangeCursor(\"Event Actor\", $c, 1, 1, 0, 0);", "DestroyActor($c);", "CreateTimer($c, \"t\", 10);",
        "CreateTimer(\"Event Actor\", $c, 10);", "DestroyTimer($c);", "ChangeZDepth($c, 0.5);",
        "PlaySound($c, 1.0, 1);", "PlaySound2($c, 1.0, 1, 0.0);", "PlayMusic($c, 1.0, 1);",
        "PlayMusic2($c, 1.0, 1, 0);", "ToAnteriorPosition($c);", "EventEnable($c, 1);", "EventDisable($c, 1);",
        "LoadGame($c);", "ActorCount($c);", "CollisionFree($c, 0, 0);", "MoveTo($c, 0, 0, 1, \"\", \"\");",
        "MoveTo(\"Event Actor\", 0, 0, 1, $c, \"\");", "MoveTo(\"Event Actor\", 0, 0, 1, \"\", $c);",
        "openUrl($c);", "saveVars($c, \"g\");", "saveVars(\"vars.dat\", $c);", "loadVars($c, \"g\");",
        "loadVars(\"vars.dat\", $c);", "getAllActorsInCollision($c, &n);",
        "getAllActorsInCollision(\"Event Actor\", $i);", "getclone($c);",
        "CreateActor($c, \"a\", \"\", \"\", 0, 0, 0);", "CreateActor(\"hero\", $c, \"\", \"\", 0, 0, 0);",
        "CreateActor(\"hero\", \"a\", $c, \"\", 0, 0, 0);", "CreateActor(\"hero\", \"a\", \"\", $c, 0, 0, 0);",
        "vectoradd($d, &v, 1, 1);", "vectoradd(&v, $d, 1, 1);", "screen_to_actor($i, &n);",
        "screen_to_actor(&n, $i);", "actor_to_screen($i, &n);", "actor_to_screen(&n, $i);",
        "draw_from($c, 0, 0, 1.0);", "strcpy($c, \"abc\");", "sprintf($c, \"%d\", 5);",
        "sscanf(\"12\", \"%d\", $i);", "memset($c, 0, 16);", "strlen($c);",
    };
    const char* const addresses[] = {"0x30000000", "((long)block + 64)", "0x60000000"};
    engine->running = 1;
    Actor* hero = Make("hero");
    for (const char* address : addresses) {
        for (std::string call : calls) {
            for (auto [mark, type] : {std::pair{"$c", "char"}, std::pair{"$i", "int"}, std::pair{"$d", "double"}})
                for (size_t at; (at = call.find(mark)) != std::string::npos;)
                    call.replace(at, 2, std::string("((") + type + " *)" + address + ")");
            SCOPED_TRACE(call);
            Script* s = Compile("char *block; int n; double v; block = malloc(16); n = 0; v = 0; textNumber = 0; " +
                                call + " textNumber = 7;");
            ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
            CompileMessages.clear();
            CurrentEventActor = hero;
            s->Execute(hero, nullptr);
            CurrentEventActor = nullptr;
            EXPECT_NE(CompileMessages.find("Illegal memory access"), std::string::npos) << CompileMessages;
            EXPECT_NE(hero->vars->textNumber, 7);
            EXPECT_EQ(vm_depth(), 0);
            EXPECT_TRUE(CanariesIntact());
        }
    }
    EXPECT_EQ(Listing(outer), (std::set<std::string>{"game", "bin"}));
    engine->running = 0;
}

TEST_F(HostileScriptTest, NamesFromTheGameFileAreNeverSplicedIntoText)
{
    // Actors named unlike identifiers, or like the engine's names.
    engine->running = 1;
    Actor* hero = Make("hero");
    Make("a b; while(1);");
    Make("max");
    Make("pelMaxGameMem");
    Make("getclone");
    EXPECT_FALSE(IsBoundActorName("a b; while(1);"));
    EXPECT_FALSE(IsBoundActorName("max"));
    EXPECT_FALSE(IsBoundActorName("pelMaxGameMem"));
    RunCase({"built-ins keep working", "textNumber = max(3, 4) + (getclone(\"max.0\") != NULL) * 10;", Ends::Confined,
             [](HostileScriptTest&, Actor* a) { EXPECT_EQ(a->vars->textNumber, 14); }},
            hero);
    EXPECT_GT(Eval("pelMaxGameMem"), 0.0);

    // Game variables and global code units named to inject or to shadow.
    GameDescription g;
    // A variable name that is not an identifier fails the load.
    GameDescription bad;
    bad.variables = {VariableRecord{"foo; while(1);", 0, 0, 4, "g"}};
    std::vector<uint8_t> badBytes = WriteGameFile(bad);
    SDL_RWops* badRw = rw_from_mem(badBytes.data(), int(badBytes.size()));
    engine->running = 0;
    EXPECT_EQ(engine->ReadGame(badRw, 0), 0);
    SDL_RWclose(badRw);
    EXPECT_NE(std::string(SDL_GetError()).find("not a C identifier"), std::string::npos);
    EXPECT_EQ(FindScriptSymbol("foo"), nullptr);
    SDL_ClearError();
    hero = Make("hero");
    engine->running = 1;

    g.variables = {VariableRecord{"pelMaxGameMem", 0, 0, 4, "g"},
                   VariableRecord{"conditionalResult", 0, 0, 4, "g"}, VariableRecord{"hero", 0, 0, 4, "g"},
                   VariableRecord{"fine", 0, 0, 4, "g"}};
    g.globalCode.units = {{"STRING", "int stolen1 = 1;"}, {"::script::", "int stolen2 = 1;"},
                          {"lib", "void wipe(void) { }"}};
    ScriptRecordDesc d;
    d.name = "getclone"; // a script named like a built-in
    d.text = "x = 5;";
    g.scripts.push_back(IndexedRecord{"getclone", WriteScriptRecord(d, GameStrings(g.version))});
    std::vector<uint8_t> bytes = WriteGameFile(g);
    SDL_RWops* rw = rw_from_mem(bytes.data(), int(bytes.size()));
    engine->running = 0;
    ASSERT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
    SDL_RWclose(rw);
    EXPECT_EQ(engine->gameVariables.Find(EngineString("foo; while(1);")), nullptr);
    EXPECT_EQ(engine->gameVariables.Find(EngineString("pelMaxGameMem")), nullptr);
    EXPECT_NE(engine->gameVariables.Find(EngineString("fine")), nullptr);
    EXPECT_EQ(FindScriptSymbol("stolen1"), nullptr);
    EXPECT_EQ(FindScriptSymbol("stolen2"), nullptr);
    EXPECT_NE(FindScriptSymbol("wipe"), nullptr);
    LoadScriptFromGame(EngineString("getclone"));
    Script** s = engine->scripts.Find(EngineString("getclone"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((*s)->compiledOK, 1);
    EXPECT_NE((*s)->functionName, "getclone");
    Actor* again = Make("hero");
    engine->running = 1;
    (*s)->Execute(again, nullptr);
    EXPECT_EQ(again->vars->x, 5);
    EXPECT_GT(Eval("pelMaxGameMem"), 0.0);
    EXPECT_EQ(Eval("getclone(\"hero.0\")->x"), 5.0);
    engine->running = 0;
    engine->ClearGame();
    EXPECT_NE(FindScriptSymbol("getclone"), nullptr);
}

TEST_F(HostileScriptTest, AnEndlessLoopInANestedRunStopsEveryRun)
{
    // The outer run creates an actor whose own script loops for ever: the
    // limit covers the outermost run and everything nested in it.
    engine->running = 1;
    Actor* hero = Make("hero");
    Script* inner = Compile("for (;;) y++;");
    ASSERT_EQ(inner->compiledOK, 1);
    Script* outer = Compile("x = 1; while (x > 0) x++;");
    ASSERT_EQ(outer->compiledOK, 1);
    CompileMessages.clear();
    // The work of the run, which a busy machine cannot make longer.
    const ThreadProcessorClock processor;
    const ProcessorTime start = processor.Now();
    outer->Execute(hero, nullptr);
    const ProcessorTime took = processor.Now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(200) + kStopMargin)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms of processor time";
    EXPECT_NE(CompileMessages.find("Script stopped: it ran for more than 200 ms"), std::string::npos);
    // The next run has a limit of its own.
    CompileMessages.clear();
    inner->Execute(hero, nullptr);
    EXPECT_NE(CompileMessages.find("Script stopped"), std::string::npos);
    EXPECT_GT(hero->vars->y, 0);
    // A script that ends in time is not stopped. The limit counts wall time,
    // which a busy machine may stretch past it: a run stopped no sooner than
    // its limit is run again (20 times at most).
    Script* quick = Compile("int i; for (i = 0; i < 100000; i++) textNumber = i;");
    for (int run = 1;; run++) {
        CompileMessages.clear();
        hero->vars->textNumber = 0;
        const auto start = std::chrono::steady_clock::now();
        quick->Execute(hero, nullptr);
        const auto took = std::chrono::steady_clock::now() - start;
        if (run == 20 || CompileMessages.find("Script stopped") == std::string::npos)
            break;
        EXPECT_GE(took, std::chrono::milliseconds(200)) << "stopped before its limit";
    }
    EXPECT_EQ(hero->vars->textNumber, 99999);
    EXPECT_EQ(CompileMessages.find("Script stopped"), std::string::npos);
    engine->running = 0;
}

TEST_F(HostileScriptTest, ScriptsThatOverwriteTheRegionTouchNothingOutsideIt)
{
    // These leave the script region unusable for what follows, so each runs
    // in a child process of its own.
    GTEST_FLAG_SET(death_test_style, "fast");
    engine->running = 1;
    Actor* hero = Make("hero");
    const char* texts[] = {
        "int i; for (i = 0; i < 2000000000; i++) text[i] = 'a';",
        "int i; for (i = 0; i < 2000000000; i++) text[-i] = 'b';",
        "memset(text, 1, 1000000000);",
        "char *p; p = (char *)&x; while (1) { *p = 0; p += 4096; }",
    };
    for (const char* text : texts) {
        Script* s = Compile(text);
        ASSERT_EQ(s->compiledOK, 1) << text;
        EXPECT_EXIT(RunInChild(s, hero), ::testing::ExitedWithCode(0), "") << text;
    }
    engine->running = 0;
}

TEST_F(HostileScriptTest, ADestroyedActorsBlockIsUnreadableOnceThePendingPassRan)
{
    // A script keeps the address of an actor's variables; the actors go
    // through the pending operations as the game destroys them. Their pages
    // are decommitted in one batch at the end of that pass: from then on the
    // kept address reads as no memory at all. (A script's own free is a
    // decommit point of its own: its use after free faults at once.) The
    // actor is one from the middle: the allocator may keep the blocks freed
    // last cached, and their pages with them.
    engine->running = 1;
    Actor* hero = Make("hero");
    std::vector<Actor*> rocks;
    for (int i = 0; i < 300; i++)
        rocks.push_back(Make("rock"));
    ASSERT_EQ(DeclareGlobalVar(*engine, EngineString("kept"), 0, 1, EngineString("g")), 1);
    Script* keeps = Compile("kept[0] = (int)&y;");
    Script* reads = Compile("x = *(double *)kept[0];");
    ASSERT_EQ(keeps->compiledOK, 1);
    ASSERT_EQ(reads->compiledOK, 1);
    rocks[150]->SetPos(0, 42, 0);
    keeps->Execute(rocks[150], nullptr);
    reads->Execute(hero, nullptr);
    EXPECT_EQ(hero->vars->x, 42);
    uint32_t kept = static_cast<uint32_t>(Eval("kept[0]"));
    for (Actor* rock : rocks) {
        rock->flags |= kActorDestroyed;
        engine->QueuePendingActorOp(rock, kOpRecycleActor, kOpRecycleActor);
    }
    engine->ProcessPendingActorOps();
    EXPECT_FALSE(script_space_accessible(kept, 8));
    hero->vars->x = 0;
    CompileMessages.clear();
    reads->Execute(hero, nullptr);
    EXPECT_NE(CompileMessages.find("Illegal memory access"), std::string::npos) << CompileMessages;
    EXPECT_EQ(hero->vars->x, 0);
    engine->running = 0;
}

TEST_F(HostileScriptTest, ATextWhoseParseStopsEarlyLeavesNoInputBehind)
{
    // Found by the fuzz target: the parse stopped inside the text, its input
    // stayed on the preprocessor's stack after the text's copy was freed,
    // and the next text read the freed copy.
    engine->running = 1;
    Actor* hero = Make("hero");
    const std::string texts[] = {
        std::string("\x92}\xcd\xdf\x87\xdf") + std::string(37, '\xff') + "\x01\x1d+\x1d+\xa0" "9x;\xa0" "9x;",
        std::string("x = 1;\xff y = 2;"),
    };
    for (const std::string& text : texts) {
        auto* s = new Script;
        s->text = text;
        s->Compile(0);
        s->Execute(hero, nullptr);
        delete s; // compiles ":rm" of its function
        EXPECT_EQ(Eval("1 + 1"), 2.0);
    }
    engine->running = 0;
}

TEST_F(HostileScriptTest, RunTimeMessagesCannotGrowWithoutBound)
{
    // A script that reports at every run, as one in a draw event would at
    // every frame: the collected messages stop at their limit.
    engine->running = 1;
    Actor* hero = Make("hero");
    Script* s = Compile("int z; z = 0; x = 1 / z;");
    ASSERT_EQ(s->compiledOK, 1);
    CompileMessages.clear();
    s->Execute(hero, nullptr);
    size_t one = CompileMessages.size();
    ASSERT_GT(one, 0u) << "the division reports";
    for (size_t i = 0; i < 2 * kRunTimeMessagesLimit / one + 10; i++)
        s->Execute(hero, nullptr);
    EXPECT_LE(CompileMessages.size(), kRunTimeMessagesLimit);
    EXPECT_GT(CompileMessages.size(), kRunTimeMessagesLimit - one - 1);
    engine->running = 0;
}

TEST_F(HostileScriptTest, GameMacrosNeverReachTheEnginesTextsAfterALoadGameReload)
{
    // A packaged game whose unnamed global code names macros like a game
    // variable and like the type the engine binds actor names with. Its
    // macros outlive the game, so on the reload that LoadGame starts the
    // engine's declaration of `victim` and its actor bindings would read
    // them: a command that frees `big` under the engine's record of it, and
    // an address binding.
    GameDescription g;
    g.version = 55;
    g.variables = {VariableRecord{"big", 2, 4, 1024, "g"}, VariableRecord{"victim", 0, 0, 4, "g"}};
    g.globalCode.texts = {"#define victim 0; :rm big\n#define Actor long evil @ 268439552; Actor\n"};
    g.globalCode.units = {{"lib", "int helper(void) { return 3; }"}};
    const std::pair<const char*, const char*> scripts[] = {
        {"exUse", "textNumber = helper();"}, // needs the deferred global code
        {"exReload", "LoadGame(\"macro.dat\");"},
        {"exSave", "strcpy(big[1], \"kept\"); saveVars(\"vars.dat\", \"g\");"},
    };
    for (const auto& [name, text] : scripts) {
        ScriptRecordDesc d;
        d.name = name;
        d.text = text;
        g.scripts.push_back(IndexedRecord{name, WriteScriptRecord(d, GameStrings(g.version))});
    }
    PackageDescription p;
    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {p.vault.MinorVersion(), false});
    ASSERT_TRUE(WriteFileBytes(game + "/macro.dat", WritePackage(p)));
    ASSERT_EQ(engine->OpenGame(EngineString("macro")), 1) << SDL_GetError();
    ASSERT_EQ(engine->fromPackage, 1);

    auto run = [&](const char* name) {
        ScriptActionPort port;
        port.LoadScriptFromGame(EngineString(name));
        Script** s = engine->scripts.Find(EngineString(name));
        ASSERT_NE(s, nullptr) << name;
        ASSERT_EQ((*s)->compiledOK, 1) << name << ": " << CompileMessages;
        Actor* hero = Hero() ? Hero() : Make("hero");
        engine->running = 1;
        CurrentEventActor = hero;
        port.Execute(*s, hero, nullptr);
        CurrentEventActor = nullptr;
    };
    run("exUse");
    ASSERT_EQ(Hero()->vars->textNumber, 3);
    run("exReload");
    // The reload gives the render engine a new vault and the engine that
    // one; the fixture keeps the engine's own for its tear-down.
    GxVault* ownVault = engine->vault;
    SDL_Event e;
    int handled = 0;
    while (SDL_PollEvent(&e))
        handled += e.type == kLoadGameEvent ? engine->HandleEvent(e) : 0;
    engine->vault = ownVault;
    ASSERT_EQ(handled, 1);
    Make("hero");

    EXPECT_EQ(FindScriptSymbol("evil"), nullptr);
    ASSERT_NE(FindScriptSymbol("big"), nullptr);
    const GameVariable* big = engine->gameVariables.Find(EngineString("big"));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(big->data, nullptr);
    EXPECT_EQ(Eval("(long)&big[0][0]"), double(ScriptAddress(big->data)));
    run("exSave");
    std::ifstream saved(game + "/vars.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("kept"), std::string::npos);
    engine->running = 0;
    engine->ClearGame();
    pack_table_uninstall();
    // The clear drops the macros of the game's unnamed global code too.
    EXPECT_TRUE(RunText("#if defined(victim) || defined(Actor)\n#error the game's macros outlived it\n#endif\n"))
        << CompileMessages;
}

TEST_F(HostileScriptTest, AGamesUndefsOfTheEnginesMacrosStayWithTheGame)
{
    // A game of version 21 compiles its global code before it declares its
    // variables, in texts of the engine that need MAX_SCRIPTTEXT; its unit
    // removes the engine's macros and redefines some for its own texts.
    const char* undo = "#undef FILE\n#undef NULL\n#undef EOF\n#undef MAX_SCRIPTTEXT\n#undef ACTOR_NAME\n"
                       "#undef true\n#undef false\n"
                       "#define true 7\n#define MAX_SCRIPTTEXT 3\n#define NULL 5\n"
                       "int unit_saw(void) { return true + MAX_SCRIPTTEXT; }\n";
    GameDescription first;
    first.version = 21;
    first.actorVariables = {ActorVariableRecord{"note", 2}};
    first.globalCode.units = {{"undo", undo}};
    first.variables = {VariableRecord{"motto", 2, 0, 256, "g"}};
    ScriptRecordDesc reload;
    reload.name = "exReload";
    reload.text = "LoadGame(\"second.dat\");";
    first.scripts.push_back(IndexedRecord{reload.name, WriteScriptRecord(reload, GameStrings(first.version))});
    ASSERT_EQ(LoadGame(first), 1) << SDL_GetError();
    ASSERT_NE(FindGlobalCode("undo"), nullptr);
    EXPECT_EQ(FindGlobalCode("undo")->error, 0) << GlobalCodeMessages;

    auto textVariable = [&](const char* name, uint32_t size) {
        const GameVariable* v = engine->gameVariables.Find(EngineString(name));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->size, size) << name << ": " << CompileMessages;
        EXPECT_NE(v->data, nullptr) << name;
    };
    textVariable("motto", 256);
    // The engine's own texts, composed now, read the engine's macros.
    EXPECT_EQ(ScriptDriver::ParseFormatted("FILE *probe_fp = NULL; char probe_text[MAX_SCRIPTTEXT];\n"
                                           "char probe_name[ACTOR_NAME]; int probe_flags = true * 10 + false + EOF;"),
              1)
        << CompileMessages;
    EXPECT_EQ(Eval("sizeof(probe_text) * 100 + sizeof(probe_name) + probe_flags"), 25642.0);
    for (const char* name : {"probe_fp", "probe_text", "probe_name", "probe_flags"})
        RemoveScriptSymbol(name);
    // The game's texts read what the game left of them.
    EXPECT_EQ(Eval("unit_saw()"), 10.0);
    EXPECT_EQ(Eval("true + MAX_SCRIPTTEXT"), 10.0);
    EXPECT_EQ(Eval("NULL"), 5.0);
    for (const char* removed : {"false", "EOF", "ACTOR_NAME"})
        EXPECT_TRUE(std::isnan(Eval(removed))) << removed;
    EXPECT_FALSE(RunText("FILE *game_fp;"));

    // The game loads another; the clear declares the Actor type again (its
    // text field) while the removals still hold, then the new game starts
    // from the engine's macros.
    GameDescription second;
    second.version = 55;
    second.actorVariables = {ActorVariableRecord{"note", 2}};
    second.variables = {VariableRecord{"motto2", 2, 0, 256, "g"}};
    second.globalCode.units = {
        {"after", "FILE *after_fp;\n"
                  "int after_saw(void) { return MAX_SCRIPTTEXT + ACTOR_NAME + true + false + EOF + (NULL == 0); }\n"}};
    ASSERT_TRUE(WriteFileBytes(game + "/second.dat", WriteGameFile(second)));
    engine->running = 1;
    Actor* hero = Make("hero");
    ScriptActionPort port;
    port.LoadScriptFromGame(EngineString("exReload"));
    Script** s = engine->scripts.Find(EngineString("exReload"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ((*s)->compiledOK, 1) << CompileMessages;
    CurrentEventActor = hero;
    port.Execute(*s, hero, nullptr);
    CurrentEventActor = nullptr;
    SDL_Event e;
    int handled = 0;
    while (SDL_PollEvent(&e))
        handled += e.type == kLoadGameEvent ? engine->HandleEvent(e) : 0;
    ASSERT_EQ(handled, 1);
    engine->running = 0;

    ASSERT_NE(FindGlobalCode("after"), nullptr) << SDL_GetError();
    EXPECT_EQ(FindGlobalCode("after")->error, 0) << GlobalCodeMessages;
    EXPECT_EQ(Eval("after_saw()"), 290.0);
    EXPECT_EQ(Eval("MAX_SCRIPTTEXT + ACTOR_NAME + true + false + EOF + (NULL == 0)"), 290.0);
    EXPECT_TRUE(RunText("FILE *game_fp;")) << CompileMessages;
    RemoveScriptSymbol("game_fp");
    textVariable("motto2", 256);
    EXPECT_EQ(Eval("sizeof(motto2)"), 256.0);
    EXPECT_EQ(FindScriptSymbol("unit_saw"), nullptr);
}
