// User actor variables: the list of the game file, the rebuilt Actor type,
// every block resized and bound again, the field variables of the game's
// own fields, and a second game that brings other variables.
#include <cstddef>
#include <cstring>

#include "foundation/ByteStream.h"
#include "scriptapi/ScriptTestSupport.h"

namespace {

// The list as the game file holds it: u16 count, then for each a u16
// length, the name with its zero byte, and the type byte.
std::vector<uint8_t> VariableList(const std::vector<std::pair<std::string, uint8_t>>& list)
{
    std::vector<uint8_t> out;
    AppendU16(out, uint16_t(list.size()));
    for (const auto& [name, type] : list) {
        AppendU16(out, uint16_t(name.size() + 1));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        out.push_back(type);
    }
    return out;
}

class ActorVariablesTest : public ScriptTest {
protected:
    bool Load(const std::vector<std::pair<std::string, uint8_t>>& list)
    {
        std::vector<uint8_t> bytes = VariableList(list);
        ByteReader in(bytes.data(), bytes.size());
        return LoadActorVariables(in);
    }
    void TearDown() override
    {
        TearDownScripts();
        ScriptTest::TearDown();
        // The clear gave every block back its built-in size.
        EXPECT_EQ(ActorRecordSize, kActorRecordBaseSize);
        EXPECT_TRUE(UserActorVariables().empty());
    }
    // The offset of a field as a script computes it.
    static double ScriptOffset(const std::string& field)
    {
        return Eval("(char *)&offset_probe." + field + " - (char *)&offset_probe");
    }
};

} // namespace

TEST_F(ActorVariablesTest, AGameWithoutUserVariablesKeepsTheBuiltInType)
{
    ASSERT_TRUE(Load({}));
    EXPECT_EQ(ActorRecordSize, kActorRecordBaseSize);
    EXPECT_EQ(Eval("sizeof(Actor)"), 496.0);
}

TEST_F(ActorVariablesTest, EveryActorCarriesTheGamesFields)
{
    Actor* a = Make("hero");
    Actor* b = Make("enemy");
    a->SetPos(12, 34, 0);
    CopyToField(a->vars->text, MAX_SCRIPTTEXT, "kept");

    ASSERT_TRUE(Load({{"score", 0}, {"label", 2}, {"speed", 1}, {"dup", 1}, {"dup", 0}}));
    ASSERT_EQ(UserActorVariables().size(), 4u);
    EXPECT_EQ(UserActorVariables()[3].name, "dup");
    EXPECT_EQ(UserActorVariables()[3].type, 0) << "a name listed twice keeps its last type";
    // 496, then long score (4), char label[256], pad to 8, double speed,
    // long dup, pad to 8: as the host lays out the same struct.
    struct Mirror {
        ActorVars base;
        int32_t score;
        char label[256];
        double speed;
        int32_t dup;
    };
    EXPECT_EQ(ActorRecordSize, int32_t(sizeof(Mirror)));
    EXPECT_EQ(Eval("sizeof(Actor)"), double(sizeof(Mirror)));
    ASSERT_TRUE(RunText("Actor offset_probe;"));
    EXPECT_EQ(ScriptOffset("score"), double(offsetof(Mirror, score)));
    EXPECT_EQ(ScriptOffset("label"), double(offsetof(Mirror, label)));
    EXPECT_EQ(ScriptOffset("speed"), double(offsetof(Mirror, speed)));
    EXPECT_EQ(ScriptOffset("dup"), double(offsetof(Mirror, dup)));
    EXPECT_EQ(ScriptOffset("cloneindex"), 492.0);
    RemoveScriptSymbol("offset_probe");
    // Lists are read while the game is stopped: the actor names were
    // declared again with the new type.
    engine->running = 1;

    // Built-in fields survived the resize.
    EXPECT_EQ(a->vars->x, 12);
    EXPECT_STREQ(a->vars->text, "kept");

    // The event actor's new fields as field variables, named actors' fields,
    // and a label filled to its last byte.
    std::string long255(255, 'q');
    Script* s = Compile("score = 5; speed = 1.5; enemy.score = score * 3; strcpy(label, \"" + long255 +
                        "\"); textNumber = strlen(label); enemy.dup = 9;");
    ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
    s->Execute(a, nullptr);
    const auto* ma = reinterpret_cast<const Mirror*>(a->vars);
    const auto* mb = reinterpret_cast<const Mirror*>(b->vars);
    EXPECT_EQ(ma->score, 5);
    EXPECT_EQ(ma->speed, 1.5);
    EXPECT_EQ(mb->score, 15);
    EXPECT_EQ(mb->dup, 9);
    EXPECT_EQ(std::string(ma->label), long255);
    EXPECT_EQ(a->vars->textNumber, 255);
    // collide sees the same type.
    Script* c = Compile("collide.score = 100; collide.speed = speed * 2;");
    ASSERT_EQ(c->compiledOK, 1) << CompileMessages;
    c->Execute(a, b);
    EXPECT_EQ(mb->score, 100);
    EXPECT_EQ(mb->speed, 3.0);
    // The label field is a bounded pointer: 256 bytes and no more.
    Script* over = Compile("strcpy(label, \"" + std::string(300, 'z') + "\");");
    over->Execute(a, nullptr);
    EXPECT_EQ(ma->dup, 0) << "the field behind label was overwritten";
    EXPECT_EQ(ma->speed, 1.5);

    // A new actor gets blocks of the new size.
    Actor* late = Make("late");
    Script* l = Compile("score = 8; strcpy(label, \"new\");");
    l->Execute(late, nullptr);
    EXPECT_EQ(reinterpret_cast<const Mirror*>(late->vars)->score, 8);
    EXPECT_STREQ(reinterpret_cast<const Mirror*>(late->vars)->label, "new");
}

TEST_F(ActorVariablesTest, ASecondGameResetsTheTypeFirst)
{
    Actor* a = Make("hero");
    ASSERT_TRUE(Load({{"score", 0}}));
    engine->running = 1;
    Script* s = Compile("score = 4; x = 3;");
    ASSERT_EQ(s->compiledOK, 1);
    s->Execute(a, nullptr);
    TearDownScripts();
    // The second list: score is gone, level is new.
    engine->running = 0;
    ASSERT_TRUE(Load({{"level", 1}}));
    engine->running = 1;
    EXPECT_EQ(ActorRecordSize, 504);
    EXPECT_EQ(FindScriptSymbol("score"), nullptr);
    EXPECT_EQ(Compile("score = 1;")->compiledOK, 0);
    Script* t = Compile("level = x * 2; hero.level += 1;");
    ASSERT_EQ(t->compiledOK, 1) << CompileMessages;
    t->Execute(a, nullptr);
    EXPECT_EQ(a->vars->x, 3);
    double level;
    std::memcpy(&level, reinterpret_cast<const char*>(a->vars) + 496, 8);
    EXPECT_EQ(level, 7.0);
    TearDownScripts();
    // Back to the built-in record.
    RedeclareActorStruct();
    EXPECT_EQ(ActorRecordSize, kActorRecordBaseSize);
    EXPECT_EQ(FindScriptSymbol("level"), nullptr);
    EXPECT_EQ(a->vars->x, 3);
}

TEST_F(ActorVariablesTest, ListsThatCannotBeDeclared)
{
    // Names that are not identifiers would be spliced into the type's text.
    for (const char* bad : {"a b", "x; } Actor; int y", "9lives", ""}) {
        EXPECT_FALSE(Load({{"fine", 0}, {bad, 0}})) << bad;
        EXPECT_EQ(ActorRecordSize, kActorRecordBaseSize) << bad;
    }
    // A type that does not compile (a macro's name makes "long -1;") leaves
    // the built-in type and its size, never a measured 0.
    Actor* a = Make("hero");
    a->SetPos(5, 6, 0);
    ASSERT_TRUE(Load({{"fine", 0}, {"EVENTALL", 0}}));
    EXPECT_EQ(ActorRecordSize, kActorRecordBaseSize);
    EXPECT_EQ(Eval("sizeof(Actor)"), 496.0);
    EXPECT_EQ(a->vars->x, 5);
    engine->running = 1;
    Script* s = Compile("x = x + 1; hero.y = 9;");
    ASSERT_EQ(s->compiledOK, 1);
    s->Execute(a, nullptr);
    EXPECT_EQ(a->vars->x, 6);
    EXPECT_EQ(a->vars->y, 9);
    engine->running = 0;
    // A built-in field of the same name, and unknown types, add no field.
    ASSERT_TRUE(Load({{"x", 1}, {"odd", 7}, {"ok", 0}}));
    EXPECT_EQ(ActorRecordSize, 504);
    EXPECT_EQ(FindScriptSymbol("odd"), nullptr);
    EXPECT_NE(FindScriptSymbol("ok"), nullptr);
    RedeclareActorStruct();
    // Cut lists are refused.
    std::vector<uint8_t> bytes = VariableList({{"alpha", 0}, {"beta", 2}});
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        ByteReader in(bytes.data(), cut);
        EXPECT_FALSE(LoadActorVariables(in)) << cut;
    }
    EXPECT_EQ(ActorRecordSize, kActorRecordBaseSize);
}

TEST_F(ActorVariablesTest, TheGameFileDeclaresThemAndTheClearDropsThem)
{
    GameDescription g;
    g.version = 55;
    g.actorVariables = {ActorVariableRecord{"health", 0}, ActorVariableRecord{"tag", 2}};
    std::vector<uint8_t> bytes = WriteGameFile(g);
    SDL_RWops* rw = rw_from_mem(bytes.data(), int(bytes.size()));
    ASSERT_EQ(engine->ReadGame(rw, 0), 1) << SDL_GetError();
    SDL_RWclose(rw);
    EXPECT_EQ(ActorRecordSize, 760); // 756 padded to the double's alignment
    Actor* a = Make("hero");
    engine->running = 1;
    Script* s = Compile("health = 77; strcpy(tag, \"boss\");");
    ASSERT_EQ(s->compiledOK, 1) << CompileMessages;
    s->Execute(a, nullptr);
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(a->vars) + 496), 77);
    EXPECT_STREQ(reinterpret_cast<const char*>(a->vars) + 500, "boss");
    TearDownScripts();
    engine->running = 0;
    engine->ClearGame();
    EXPECT_EQ(ActorRecordSize, kActorRecordBaseSize);
    EXPECT_EQ(FindScriptSymbol("health"), nullptr);
}
