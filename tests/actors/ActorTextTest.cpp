// Actor texts on the text widget: layout of one and several lines, the
// placeholder layout of editable texts, blank editable texts in a running
// game, reading texts back with and without trailing blanks, lines that a
// shorter text leaves, measuring, centring, a missing font, the actor's own
// text operations, and a text drawn on the screen compared pixel by pixel.
#include "actors/ActorText.h"
#include "actors/SceneTestSupport.h"
#include "sprite/FontFixtures.h"
#include "sprite/GxEventDispatcher.h"
#include "sprite/GxTextBlock.h"
#include "sprite/GxTextWidget.h"

namespace {

// Glyphs: a blank space (advance 4) whose frame gives the line height of
// 10, then a (3 wide, red), b (5, green), c (2, blue), d (4, yellow) and
// O (6, white), each advancing one pixel more than it is wide.
FontSpec TextFont()
{
    FontSpec spec;
    spec.lineHeight = 10;
    spec.glyphs = {{2, 4, 0x00000000u}, {3, 4, kSceneRed},    {5, 6, kSceneGreen},
                   {2, 3, kSceneBlue},  {4, 5, kSceneYellow}, {6, 7, kSceneWhite}};
    spec.codes = {32, 'a', 'b', 'c', 'd', 'O'};
    return spec;
}

} // namespace

class ActorTexts : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        fontBytes = FontVaultBytes(TextFont());
        ASSERT_TRUE(engine->vault->LoadLone(SDL_RWFromConstMem(fontBytes.data(), int(fontBytes.size()))));
        VaultMinorVersion = 0;
        CountedStrings = 0;
        StringsScrambled = 0;
    }
    ActorText* Text(Actor* owner, const char* text, uint8_t editable = 0, const char* font = "font")
    {
        ActorTextSpec spec;
        spec.text = EngineString(text);
        spec.font = EngineString(font);
        spec.editable = editable;
        return ActorScene().CreateText(owner, spec);
    }
    std::vector<uint8_t> fontBytes;
};

TEST_F(ActorTexts, LayoutOfOneAndSeveralLines)
{
    Actor* a = Make("label");
    ActorText* one = Text(a, "abc");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(one->widget, nullptr);
    EXPECT_EQ(FontLineHeight(one->font), 10);
    EXPECT_EQ(one->widget->width, 4 + 6 + 3);
    EXPECT_EQ(one->widget->height, 10);
    EXPECT_EQ(one->widget->multiLine, 0);
    EXPECT_EQ(one->widget->parent, a->ImageNode());
    ActorText* two = Text(a, "ab\nd");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->widget->height, 20);
    EXPECT_EQ(two->widget->multiLine, 1);
    EXPECT_EQ(two->widget->width, 10);
    // Editable: every character measured as the placeholder O (7 apart).
    ActorText* edit = Text(a, "ab\nc", 1);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->widget->width, 14);
    EXPECT_EQ(edit->widget->height, 20);
    EXPECT_EQ(edit->plateColour, 0x01000000);
    for (ActorText* t : {one, two, edit})
        ActorScene().DeleteText(t);
    EXPECT_EQ(Text(a, "abc", 0, "nosuch"), nullptr);
}

TEST_F(ActorTexts, GetSetAndMeasure)
{
    Actor* a = Make("label");
    ActorText* plain = Text(a, "ab  \ncd");
    ActorText* edit = Text(a, "ab  \ncd", 1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(plain->GetText().GetChars(), "ab\ncd");
    EXPECT_STREQ(edit->GetText().GetChars(), "ab  \ncd");
    // A one-line text reads its line as it is.
    ActorText* one = Text(a, "dab ");
    EXPECT_STREQ(one->GetText().GetChars(), "dab ");
    // Lines a shorter text does not write keep their old text; a trailing
    // line feed writes no empty line.
    ActorText* three = Text(a, "ab\ncd\nab");
    three->SetText(EngineString("d\nc\n"));
    EXPECT_STREQ(three->GetText().GetChars(), "d\nc\nab");
    three->SetText(EngineString(""));
    EXPECT_STREQ(three->GetText().GetChars(), "\n");
    // The editable cursor ends up at the end of the last line written.
    edit->SetText(EngineString("abc\nd"));
    EXPECT_EQ(edit->widget->line, 1);
    EXPECT_EQ(edit->widget->column, 1);

    int32_t w = 0, h = 0;
    ActorText::TextSize(EngineString("ab"), EngineString("font"), w, h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 10);
    ActorText::TextSize(EngineString("a\nbcd\n"), EngineString("font"), w, h);
    EXPECT_EQ(w, 6 + 3 + 5);
    EXPECT_EQ(h, 30);
    ActorText::TextSize(EngineString("ab"), EngineString("nosuch"), w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    for (ActorText* t : {plain, edit, one, three})
        ActorScene().DeleteText(t);
}

TEST_F(ActorTexts, BlankEditableTextsStartEmptyInARunningGame)
{
    Actor* a = Make("field");
    ActorText* stopped = Text(a, "   ", 1);
    ASSERT_NE(stopped, nullptr);
    EXPECT_STREQ(stopped->GetText().GetChars(), "   ");
    engine->running = 1;
    ActorText* running = Text(a, " \t ", 1);
    ASSERT_NE(running, nullptr);
    EXPECT_STREQ(running->GetText().GetChars(), "");
    // A text that is not blank is shown.
    ActorText* shown = Text(a, " a ", 1);
    EXPECT_STREQ(shown->GetText().GetChars(), " a ");
    for (ActorText* t : {stopped, running, shown})
        ActorScene().DeleteText(t);
    engine->running = 0;
}

// An editable text takes the focus and shows its cursor only in a game that
// runs or was loaded from a package; a plain text never does.
TEST_F(ActorTexts, EditableTextsTakeTheFocusOnlyInAnActiveGame)
{
    Actor* a = Make("field");
    GxEventDispatcher* dispatcher = GxEventDispatcher::Instance();
    ActorText* idle = Text(a, "ab", 1);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->widget->cursorNode, nullptr);
    EXPECT_EQ(dispatcher->SetFocusTo(idle->widget), 0);

    engine->fromPackage = 1;
    ActorText* packaged = Text(a, "ab", 1);
    ActorText* plain = Text(a, "ab");
    engine->fromPackage = 0;
    engine->running = 1;
    ActorText* running = Text(a, "cd", 1);
    engine->running = 0;
    ASSERT_NE(packaged, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(running, nullptr);
    for (ActorText* t : {packaged, running}) {
        EXPECT_NE(t->widget->cursorNode, nullptr);
        EXPECT_EQ(dispatcher->SetFocusTo(t->widget), 1);
        EXPECT_EQ(dispatcher->FocusedWidget(), t->widget);
    }
    EXPECT_EQ(dispatcher->SetFocusTo(plain->widget), 0);
    for (ActorText* t : {idle, packaged, plain, running})
        ActorScene().DeleteText(t);
    EXPECT_EQ(dispatcher->FocusedWidget(), nullptr);
}

TEST_F(ActorTexts, CentredOffsetsAndTheFontCount)
{
    Actor* box = Make("box", kActorCanvas, nullptr, -1, 40, 30);
    auto* t = new ActorText(EngineString("ab"), -2, -2, 1, box, 255, 255, 255, EngineString("font"), 32, 94, 0, 0,
                            0, 0, 0, 0, 0);
    ASSERT_NE(t->widget, nullptr);
    EXPECT_EQ(t->widget->localTransform.x, GxFixedFromPixel((40 - 10) / 2));
    EXPECT_EQ(t->widget->localTransform.y, GxFixedFromPixel((30 - 10) / 2));
    EXPECT_EQ(t->widget->alignment, 1);
    GxFontResource* font = t->font;
    uint32_t uses = font->refCount;
    auto* u = new ActorText(EngineString("a"), 0, 0, 7, box, 255, 255, 255, EngineString("font"), 32, 94, 0, 0, 0,
                            0, 0, 0, 0);
    EXPECT_EQ(u->widget->alignment, 0);
    EXPECT_EQ(font->refCount, uses + 1);
    delete u;
    EXPECT_EQ(font->refCount, uses);
    GxNodeId id = t->widget->id;
    delete t;
    EXPECT_EQ(render->tree->FindById(id), nullptr);
}

TEST_F(ActorTexts, TheActorsTextOperations)
{
    Actor* a = Make("score");
    ActorTextSpec spec;
    spec.text = EngineString("ab");
    spec.font = EngineString("font");
    a->SetTextObject(a->AddText(spec));
    ASSERT_NE(a->text, nullptr);
    EXPECT_EQ(a->Width(), 10);
    EXPECT_EQ(a->Height(), 10);
    EXPECT_STREQ(a->vars->text, "ab");
    // A text of the same size keeps the object; another size makes a new one.
    ActorText* before = a->text;
    a->SetText(EngineString("ba"));
    EXPECT_EQ(a->text, before);
    EXPECT_STREQ(a->text->GetText().GetChars(), "ba");
    a->SetText(EngineString("abcd"));
    EXPECT_NE(a->text, nullptr);
    EXPECT_EQ(a->Width(), 4 + 6 + 3 + 5);
    EXPECT_STREQ(a->text->GetText().GetChars(), "abcd");
    // A clone copies the text.
    Actor* c = Actor::Clone(a, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->text, nullptr);
    EXPECT_STREQ(c->text->GetText().GetChars(), "abcd");
    EXPECT_EQ(c->Width(), a->Width());
}

TEST_F(ActorTexts, ATextOnTheScreen)
{
    // The label sits at the axis, the screen centre (120, 160).
    Actor* a = Make("label");
    ActorTextSpec spec;
    spec.text = EngineString("ab\ndc");
    spec.font = EngineString("font");
    a->SetTextObject(a->AddText(spec));
    ASSERT_NE(a->text, nullptr);
    ScenePicture expected(240, 320);
    expected.Rect(120, 160, 3, 10, kSceneRed);
    expected.Rect(124, 160, 5, 10, kSceneGreen);
    expected.Rect(120, 170, 4, 10, kSceneYellow);
    expected.Rect(125, 170, 2, 10, kSceneBlue);
    EXPECT_EQ(CheckScenePicture(render, screen, "scene-actor-text", expected), 0);
}
