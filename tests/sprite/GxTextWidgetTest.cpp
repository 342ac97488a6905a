// The text widget driven through the dispatcher by keys and taps pushed onto
// SDL's queue: a table of key sequences against the expected lines, cursor
// and selection; line splitting and re-indentation; listeners; the stylus
// with double clicks and drag selection; content, focus, hover, modal scope
// and accelerators; the limits on growth and the lines whose characters lie
// left of the window.
#include <gtest/gtest.h>

#include "TextWidgetFixtures.h"
#include "device/KeyNames.h"
#include "foundation/EngineString.h"
#include "sprite/GxBevelElement.h"
#include "sprite/GxBox.h"
#include "sprite/GxBoxResource.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxSprite.h"

namespace {

// The same value is written out as 0x01000000u in WhoJoinsTheDispatcher: with the plate option off
// it makes a plate for an editable text and none for one that is not editable.
constexpr uint32_t kStylusPlate = 0x01000000u;

// Shared by the tests below: an even font whose glyphs advance 6 pixels and are 10 high, and
// helpers that make a widget and type into it. The font belongs to the fixture and has to outlive
// the widgets made with it.
struct TextWidgetTest : WidgetTest {
    void SetUp() override
    {
        WidgetTest::SetUp();
        holder = new FontHolder(EvenFont());
        // A fatal failure here makes gtest skip the test body but still run TearDown, so the
        // holder is deleted either way.
        ASSERT_NE(holder->font, nullptr);
    }
    void TearDown() override
    {
        // The base comes down while the font still exists, so a widget left behind by a failed
        // ASSERT does not lose its font before that teardown has run.
        WidgetTest::TearDown();
        delete holder;
    }
    // An editable widget at (20, 30) that takes the focus: one line 60
    // pixels wide (10 characters), or 4 lines of 10 pixels. Its plate of
    // black at alpha 1, as actors' editable texts have, is what the stylus
    // finds.
    GxTextWidget* Make(bool multi, int width = 60, int height = 40, GxNode* parent = nullptr,
                       const GxWidgetStyle& style = GxWidgetStyle())
    {
        // The height argument counts only for a multi-line widget; a single line is 10 high
        // whatever is passed. The flags after the null owner are multi-line, editable, bevel,
        // plate and focus.
        auto* w = new GxTextWidget(holder->font, width, multi ? height : 10, 0, nullptr, multi, 1, 0, 0, 1, 0, 0,
                                   kStylusPlate, style);
        w->SetPosition(GxFixedFromPixel(20), GxFixedFromPixel(30));
        // The content is built on attaching, not in the constructor, so callers can use the text
        // block and the cursor node as soon as they have the result.
        tree->AttachNode(parent, w);
        return w;
    }
    void Run(const std::vector<KeyPress>& keys)
    {
        for (const KeyPress& k : keys)
            Press(k);
    }
    // The cursor's index in the whole line. The column counts from the left edge of the window and
    // the offset is the number of characters scrolled out on the left: 13 characters typed into a
    // window of 10 give offset 3, column 10, position 13.
    static int32_t Position(GxTextWidget* w) { return w->offset + w->column; }
    FontHolder* holder = nullptr;
};

// One row of the table: the text to begin with, the keys to press, and the state expected
// afterwards. A row that leaves out the last four fields expects no anchor and no selection end.
struct EditCase {
    const char* what;
    bool multi;
    std::vector<std::string> start;
    std::vector<KeyPress> keys;
    // The whole text expected, including what is scrolled out of the window. An empty list means
    // that the widget holds no line at all.
    std::vector<std::string> lines;
    // The position counts from the start of the line, so the window column is position minus
    // offset.
    int line, position, offset;
    // Selection: anchor line (-1 none) and column, end line and column.
    int anchorLine = -1, anchorColumn = 0, endLine = -1, endColumn = 0;
};

// Every case runs on a fresh widget, and each one also checks that widget, text block and cursor
// node agree about the scrolling and the place of the cursor.
TEST_F(TextWidgetTest, KeySequencesGiveTheExpectedTextCursorAndSelection)
{
    // Three characters more than the 10 that fit into 60 pixels, so typing it leaves offset 3.
    const std::string thirteen = "abcdefghijklm";
    // Some rows traced: eleven Lefts after 13 characters take column 10 to 0 in ten steps, and the
    // eleventh lowers the offset from 3 to 2. Moving from "abc" at 3 through "de" to "fghij" ends
    // at 2, since the wider column is not remembered. Selection columns count from the start of
    // the line: on the scrolled line the anchor is 3 although the cursor stood at window column 0.
    // A '}' takes the indentation of its matching '{', so one under four spaces and '{' ends at
    // position 5.
    const EditCase cases[] = {
        {"typing", false, {}, Text("abc"), {"abc"}, 0, 3, 0},
        {"backspace", false, {}, Text("abc") + Keys({SDLK_BACKSPACE}), {"ab"}, 0, 2, 0},
        {"backspace inside", false, {}, Text("abc") + Keys({SDLK_LEFT, SDLK_LEFT, SDLK_BACKSPACE}), {"bc"}, 0, 0, 0},
        {"backspace at the start", false, {}, Text("abc") + Keys({SDLK_HOME, SDLK_BACKSPACE}), {"abc"}, 0, 0, 0},
        {"delete", false, {}, Text("abc") + Keys({SDLK_HOME, SDLK_DELETE}), {"bc"}, 0, 0, 0},
        {"delete at the end", false, {}, Text("abc") + Keys({SDLK_DELETE}), {"abc"}, 0, 3, 0},
        {"insert inside", false, {}, Text("ac") + Keys({SDLK_LEFT}) + Text("b"), {"abc"}, 0, 2, 0},
        {"arrows", false, {}, Text("abc") + Keys({SDLK_LEFT, SDLK_LEFT, SDLK_RIGHT}), {"abc"}, 0, 2, 0},
        {"the direction pad moves as the arrows", true, {"abc", "de"},
         Keys({SDLKey(KEY_POCKET_RIGHT), SDLKey(KEY_POCKET_RIGHT), SDLKey(KEY_POCKET_DOWN),
               SDLKey(KEY_POCKET_LEFT), SDLKey(KEY_POCKET_UP)}),
         {"abc", "de"}, 0, 1, 0},
        {"right at the end", false, {}, Text("abc") + Keys({SDLK_RIGHT}), {"abc"}, 0, 3, 0},
        {"left at the start", false, {}, Text("abc") + Keys({SDLK_HOME, SDLK_LEFT}), {"abc"}, 0, 0, 0},
        {"typing past the edge scrolls", false, {}, Text(thirteen), {thirteen}, 0, 13, 3},
        {"home", false, {}, Text(thirteen) + Keys({SDLK_HOME}), {thirteen}, 0, 0, 0},
        {"end", false, {}, Text(thirteen) + Keys({SDLK_HOME, SDLK_END}), {thirteen}, 0, 13, 3},
        {"left at column 0 scrolls", false, {}, Text(thirteen) + Repeat(SDLK_LEFT, 11), {thirteen}, 0, 2, 2},
        {"right at the edge scrolls", false, {}, Text(thirteen) + Keys({SDLK_HOME}) + Repeat(SDLK_RIGHT, 12),
         {thirteen}, 0, 12, 2},
        {"backspace at column 0 with offset 3", false, {}, Text(thirteen) + Repeat(SDLK_LEFT, 10) + Keys({SDLK_BACKSPACE}),
         {"abdefghijklm"}, 0, 2, 2},
        {"keys on an empty text", false, {},
         Keys({SDLK_BACKSPACE, SDLK_DELETE, SDLK_LEFT, SDLK_RIGHT, SDLK_HOME, SDLK_END}), {}, 0, 0, 0},
        {"return in one line", false, {}, Text("ab") + Keys({SDLK_RETURN}), {"ab"}, 0, 2, 0},
        {"return splits", true, {}, Text("abcd") + Keys({SDLK_LEFT, SDLK_LEFT, SDLK_RETURN}), {"ab", "cd"}, 1, 0, 0},
        {"return at the end", true, {}, Text("ab") + Keys({SDLK_RETURN}) + Text("cd"), {"ab", "cd"}, 1, 2, 0},
        {"return at column 0 of line 2", true, {"a", "b", "c"}, Keys({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}),
         {"a", "b", "", "c"}, 3, 0, 0},
        {"return of a scrolled line", true, {}, Text(thirteen) + Repeat(SDLK_LEFT, 3) + Keys({SDLK_RETURN}),
         {"abcdefghij", "klm"}, 1, 0, 0},
        {"deleting a line's last character removes the line", true, {"a", "b", "c"},
         Keys({SDLK_DOWN, SDLK_DELETE}), {"a", "c"}, 1, 0, 0},
        {"backspace on an empty line removes it", true, {"a", "", "c"}, Keys({SDLK_DOWN, SDLK_BACKSPACE}),
         {"a", "c"}, 1, 0, 0},
        {"up and down keep the column where it fits", true, {"abc", "de", "fghij"},
         Keys({SDLK_RIGHT, SDLK_RIGHT, SDLK_RIGHT, SDLK_DOWN, SDLK_DOWN}), {"abc", "de", "fghij"}, 2, 2, 0},
        {"up at the first line", true, {"abc", "de"}, Keys({SDLK_UP, SDLK_DOWN, SDLK_UP, SDLK_UP}), {"abc", "de"},
         0, 0, 0},
        {"down at the last line", true, {"a", "b", "c", "d", "e", "f"}, Repeat(SDLK_DOWN, 9),
         {"a", "b", "c", "d", "e", "f"}, 5, 0, 0},
        {"page down and up", true, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"},
         Keys({SDLK_PAGEDOWN, SDLK_PAGEDOWN, SDLK_PAGEDOWN, SDLK_PAGEUP}),
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, 4, 0, 0},
        {"shift and right select", false, {}, Text("abcd") + Keys({SDLK_HOME, SDLK_RIGHT}) + Repeat(SDLK_RIGHT, 2, KMOD_LSHIFT),
         {"abcd"}, 0, 3, 0, 0, 1, 0, 3},
        {"a plain arrow ends the selection", false, {},
         Text("abcd") + Keys({SDLK_HOME}) + Repeat(SDLK_RIGHT, 2, KMOD_RSHIFT) + Keys({SDLK_RIGHT}), {"abcd"}, 0, 3,
         0, -1, 0, 0, 2},
        {"shift and end", false, {}, Text("abcd") + Keys({SDLK_HOME, SDLK_RIGHT}) + Keys({SDLK_END}, KMOD_LSHIFT),
         {"abcd"}, 0, 4, 0, 0, 1, 0, 4},
        {"shift and down select across lines", true, {"abc", "def"},
         Keys({SDLK_RIGHT}) + Keys({SDLK_DOWN}, KMOD_LSHIFT), {"abc", "def"}, 1, 1, 0, 0, 1, 1, 1},
        {"shift and left on a scrolled line anchors where the cursor stood", false, {},
         Text(thirteen) + Repeat(SDLK_LEFT, 10) + Keys({SDLK_LEFT}, KMOD_LSHIFT), {thirteen}, 0, 2, 2, 0, 3, 0, 2},
        {"typing is no selection key", false, {},
         Text("ab") + Keys({SDLK_LEFT}, KMOD_LSHIFT) + Text("x"), {"axb"}, 0, 2, 0, 0, 2, 0, 1},
        {"'}' under a '{' three lines up", true, {"    {", "  ab", "  cd", "        "},
         Keys({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_END}) + Text("}"), {"    {", "  ab", "  cd", "    }"}, 3, 5, 0},
        {"'}' matches past a closed block", true, {"{", "  {", "  }", "      "},
         Keys({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_END}) + Text("}"), {"{", "  {", "  }", "}"}, 3, 1, 0},
        {"'}' without a match loses the trailing spaces", true, {"a", "   "},
         Keys({SDLK_DOWN, SDLK_END}) + Text("}"), {"a", "   }"}, 1, 4, 0},
        {"'}' typed first re-indents the line", true, {"{", "ab  "}, Keys({SDLK_DOWN}) + Text("}"),
         {"{", "}ab"}, 1, 3, 0},
        {"'}' after text is not re-indented", true, {"{", "  ab  "}, Keys({SDLK_DOWN, SDLK_END}) + Text("}"),
         {"{", "  ab  }"}, 1, 7, 0},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        GxTextWidget* w = Make(c.multi);
        for (size_t i = 0; i < c.start.size(); i++)
            w->textBlock->SetTextWide(std::u16string(c.start[i].begin(), c.start[i].end()).c_str(), (int32_t)i);
        // The keys go to whichever widget has the focus, so without it the rest of the case would
        // say nothing about this one.
        ASSERT_EQ(dispatcher->FocusedWidget(), w);
        Run(c.keys);
        EXPECT_EQ(Lines(w), c.lines);
        EXPECT_EQ(w->line, c.line);
        EXPECT_EQ(Position(w), c.position);
        EXPECT_EQ(w->offset, c.offset);
        // The text block draws from its own first character while the widget reckons with its
        // offset. If the two drifted apart, the cursor would stand beside the wrong glyph.
        EXPECT_EQ(w->textBlock->firstChar, c.offset);
        EXPECT_EQ(w->anchorLine, c.anchorLine);
        // Without an anchor its column means nothing and is not compared, so the rows with -1 may
        // hold any column.
        if (c.anchorLine >= 0) {
            EXPECT_EQ(w->anchorColumn, c.anchorColumn);
        }
        EXPECT_EQ(w->endLine, c.endLine);
        if (c.endLine >= 0) {
            EXPECT_EQ(w->endColumn, c.endColumn);
        }
        // The cursor stands after the column's characters on the cursor's row.
        EXPECT_EQ(w->cursorNode->localTransform.x, GxFixedFromPixel(6 * w->column));
        // The cursor node is a child of the text block, so its place is relative to the text and
        // goes by the visible row, not by the line number.
        EXPECT_EQ(w->cursorNode->localTransform.y, GxFixedFromPixel(10 * w->row));
        // The row must be kept in step whenever either the line or the first visible line changes.
        EXPECT_EQ(w->row, w->line - w->textBlock->firstLine);
        // Deleted in every round, so that the next case does not share the tree or the focus with
        // this widget.
        tree->DeleteNode(w);
    }
}

// The window follows the cursor in both directions and moves no further than it has to.
TEST_F(TextWidgetTest, DownAndReturnScrollTheWindowOfLines)
{
    GxTextWidget* w = Make(true); // 4 visible lines
    Run(Text("a") + Keys({SDLK_RETURN}) + Text("b") + Keys({SDLK_RETURN}) + Text("c") + Keys({SDLK_RETURN}) +
        Text("d") + Keys({SDLK_RETURN}) + Text("e") + Keys({SDLK_RETURN}) + Text("f"));
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(w->line, 5);
    EXPECT_EQ(w->row, 3);
    EXPECT_EQ(w->textBlock->firstLine, 2);
    Run(Repeat(SDLK_UP, 4));
    EXPECT_EQ(w->line, 1);
    EXPECT_EQ(w->row, 0);
    EXPECT_EQ(w->textBlock->firstLine, 1);
    tree->DeleteNode(w);
}

TEST_F(TextWidgetTest, UpDownAndPagesInOneLineAreNotTakenAndGoToTheEnclosingWidget)
{
    std::vector<std::string> log;
    RecordingWidget* outer = new RecordingWidget("O", &log, false, 1);
    tree->AttachNode(nullptr, outer);
    // Made as a child of the recording widget and focused, so a key that it declines goes on to
    // its parent.
    GxTextWidget* w = Make(false, 60, 40, outer);
    Run(Text("ab") + Keys({SDLK_UP, SDLK_DOWN, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_F1, SDLK_LEFT}));
    // The numbers are SDL's key codes for Up, Down, Page Up, Page Down and F1. Left, 276, is
    // missing because the text widget took it, which the position of 1 below confirms.
    EXPECT_EQ(log, (std::vector<std::string>{"O key 273", "O key 274", "O key 280", "O key 281", "O key 282"}));
    EXPECT_EQ(Position(w), 1);
    tree->DeleteNode(outer);
}

// Keeps the events in the order they come in. A typed character is folded into its event number,
// event times 1000 plus the character code, so 'a' (97) with event 100 is recorded as 100097.
struct Heard : GxWidgetListener {
    int WidgetEvent(GxWidget*, int32_t event, intptr_t a, intptr_t) override
    {
        events.push_back(event == kGxWidgetCharTyped ? event * 1000 + (int)a : event);
        return 0;
    }
    std::vector<int> events;
};

TEST_F(TextWidgetTest, ListenersHearTypingReturnLineChangesAndFocus)
{
    GxTextWidget* a = Make(true);
    GxTextWidget* b = Make(false);
    Heard heard;
    a->AddListener(&heard);
    // The widget made last had taken the focus, so this is a real change and gives the first
    // event, 3.
    dispatcher->SetFocusTo(a);
    Run(Text("ab") + Keys({SDLK_RETURN, SDLK_UP, SDLK_LEFT}));
    EXPECT_EQ(heard.events, (std::vector<int>{3, 100097, 100098, 1, 101, 101}));
    heard.events.clear();
    dispatcher->SetFocusTo(b);
    dispatcher->SetFocusTo(a);
    // One event for two changes of focus: the listener is told when the widget gains the focus,
    // not when it loses it to the other.
    EXPECT_EQ(heard.events, (std::vector<int>{3}));
    tree->DeleteNode(a);
    tree->DeleteNode(b);
}

// Between construction and attaching only the colours are settled; container, plate, text block,
// bevel and cursor appear with AttachNode.
TEST_F(TextWidgetTest, ContentIsBuiltWhenTheWidgetJoinsTheTree)
{
    // Only the address matters here: it is passed as the owner and compared with the owner of each
    // node that is built.
    int actor = 0;
    // Has to be set before the widget is attached, since that is when an actor's editable text
    // either joins the dispatcher or does not.
    GxTextWidget::gameActiveHook = [] { return true; };
    GxWidgetStyle style;
    GxTextWidget* w = new GxTextWidget(holder->font, 80, 30, 2, &actor, 0, 1, 1, 1, 0, 0xFF102030u, 0, 0, style);
    // A cursor or plate colour passed as 0 is replaced by opaque black.
    EXPECT_EQ(w->cursorColor, 0xFF000000u);
    EXPECT_EQ(w->plateColor, 0xFF000000u);
    EXPECT_EQ(dispatcher->accelerators.count, 0); // an actor's widget binds none
    EXPECT_EQ(w->container, nullptr);
    tree->AttachNode(nullptr, w);
    ASSERT_NE(w->container, nullptr);
    EXPECT_EQ(w->container->parent, w);
    // Plate, text block, bevel: in that order under the container.
    ASSERT_NE(w->plateNode, nullptr);
    EXPECT_EQ(w->plateNode->parent, w->container);
    EXPECT_EQ(w->plateNode->owner, &actor);
    EXPECT_TRUE(w->plateResource->name.EqualsChars("TextWidget Plate"));
    EXPECT_EQ(w->plateResource->width, 80);
    EXPECT_EQ(w->plateResource->height, 30);
    EXPECT_EQ(w->container->FirstChild(), w->plateNode);
    EXPECT_EQ(w->plateNode->NextSibling(), w->textBlock);
    // Bevelled: 2 pixels narrower, 1 in; one line centred in the height.
    EXPECT_EQ(w->textBlock->width, 78);
    // One glyph high rather than the full 30, which leaves 20 pixels to share: the block starts at
    // (30 - 10) / 2 = 10.
    EXPECT_EQ(w->textBlock->height, 10);
    EXPECT_EQ(w->textBlock->localTransform.x, GxFixedFromPixel(1));
    EXPECT_EQ(w->textBlock->localTransform.y, GxFixedFromPixel(10));
    EXPECT_EQ(w->textBlock->owner, &actor);
    EXPECT_EQ(w->textBlock->alignment, 0); // editable: left
    ASSERT_NE(w->bevel, nullptr);
    for (GxBox* edge : w->bevel->nodes) {
        ASSERT_NE(edge, nullptr);
        EXPECT_EQ(edge->parent, w->container);
        EXPECT_EQ(edge->owner, &actor);
        EXPECT_TRUE(edge->resource->name.EqualsChars("GxBevelElement"));
    }
    // Each edge is one pixel thick and lies inside the widget, so the bottom one is at 30 - 1 and
    // the right one at 80 - 1.
    EXPECT_EQ(w->bevel->nodes[GxBevelElement::kBottom]->localTransform.y, GxFixedFromPixel(29));
    EXPECT_EQ(w->bevel->nodes[GxBevelElement::kRight]->localTransform.x, GxFixedFromPixel(79));
    // Editable while the game runs: joined, with a hidden cursor.
    EXPECT_EQ(dispatcher->tabList.count, 1);
    ASSERT_NE(w->cursorNode, nullptr);
    EXPECT_EQ(w->cursorNode->parent, w->textBlock);
    EXPECT_EQ(w->cursorNode->zDepth, 66048);
    // This widget did not ask for the focus when it was made. The cursor shows only once
    // SetFocusTo gives it the focus below.
    EXPECT_EQ(w->cursorNode->visible, 0);
    EXPECT_TRUE(w->cursorResource->name.EqualsChars("GxTextWidget cursor"));
    EXPECT_EQ(w->cursorResource->width, 2);
    EXPECT_EQ(w->cursorResource->height, 10);
    EXPECT_EQ(w->Capabilities(), 1);
    dispatcher->SetFocusTo(w);
    EXPECT_EQ(w->cursorNode->visible, 1);
    EXPECT_EQ(w->hasFocus, 1);
    tree->DeleteNode(w);
    // Deleting the focused widget must leave no focus pointing at it, and the input panel must not
    // stay open.
    EXPECT_EQ(dispatcher->focus, -1);
    EXPECT_FALSE(TheDeviceShell().inputPanel.shown);
}

// Three widgets that stay out of the tab list or bind accelerators for different reasons: editable
// but with no game running, owned but not editable, and neither owned nor editable.
TEST_F(TextWidgetTest, WhoJoinsTheDispatcher)
{
    int actor = 0;
    GxWidgetStyle style;
    // An actor's editable text while no game runs: shown, but not editable
    // yet; no cursor.
    auto* idle = new GxTextWidget(holder->font, 60, 10, 0, &actor, 0, 1, 0, 0, 1, 0, 0, 0x01000000u, style);
    tree->AttachNode(nullptr, idle);
    EXPECT_EQ(dispatcher->tabList.count, 0);
    EXPECT_EQ(idle->cursorNode, nullptr);
    // Its plate: black at alpha 1 asks for one even without the plate option.
    EXPECT_NE(idle->plateNode, nullptr);
    // A text that is not editable never joins, whoever owns it, and keeps
    // its alignment when an actor owns it.
    auto* shown = new GxTextWidget(holder->font, 60, 10, 1, &actor, 0, 0, 0, 0, 1, 0, 0, 0x01000000u, style);
    tree->AttachNode(nullptr, shown);
    EXPECT_EQ(dispatcher->tabList.count, 0);
    // The plate colour is the same as for the widget above; only the editable flag differs, so the
    // colour alone does not call for a plate.
    EXPECT_EQ(shown->plateNode, nullptr);
    EXPECT_EQ(shown->textBlock->alignment, 1);
    // Without an owner the alignment is left.
    auto* plain = new GxTextWidget(holder->font, 60, 10, 2, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, style);
    tree->AttachNode(nullptr, plain);
    // Made with alignment 2 but reset to 0, whereas the owned text above kept its 1.
    EXPECT_EQ(plain->textBlock->alignment, 0);
    // All six come from the last widget, which has no owner; the two owned by an actor add none.
    // Being editable is not needed for this.
    EXPECT_EQ(dispatcher->accelerators.count, 6);
    tree->DeleteNode(idle);
    tree->DeleteNode(shown);
    tree->DeleteNode(plain);
}

TEST_F(TextWidgetTest, AWidgetThatIsNotEditableTakesEveryKeyAndIgnoresTheStylus)
{
    GxWidgetStyle style;
    auto* w = new GxTextWidget(holder->font, 60, 10, 0, nullptr, 0, 0, 0, 1, 0, 0, 0, 0, style);
    tree->AttachNode(nullptr, w);
    w->textBlock->SetTextWide(u"abc", 0);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    // Handed to the widget directly, because a text that is not editable never joins the
    // dispatcher. It answers 1, key taken, and yet the text stays "abc".
    EXPECT_EQ(w->KeyEvent(key), 1);
    w->MouseClick(kGxLeftDown, 3, 3);
    w->MouseHover(0, 1);
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(w->anchorLine, -1);
    EXPECT_TRUE(w->container->localColor.identity);
    tree->DeleteNode(w);
}

// The second number of each key press is the control character that Ctrl gives with the letter: 3
// for C, 22 for V, 17 for Q. None of them may end up in the text.
TEST_F(TextWidgetTest, CtrlKeysOfAWidgetWithoutAnActorAreSwallowedAsAccelerators)
{
    GxTextWidget* w = Make(false);
    Run(Text("ab"));
    Press({SDLK_c, 3, KMOD_LCTRL});
    Press({SDLK_v, 22, KMOD_RCTRL});
    Press({SDLK_q, 17, KMOD_LCTRL}); // no accelerator, no character: declined
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(Position(w), 2);
    tree->DeleteNode(w);
}

TEST_F(TextWidgetTest, HoverHighlightsTheContentInsideTheModalScope)
{
    GxWidgetStyle style;
    // The values differ from channel to channel, so a highlight that mixed them up would not
    // compare equal.
    style.xform = GxColorXform::Make(255, 200, 100, 10, 20, 30, 255);
    GxTextWidget* w = Make(false, 60, 40, nullptr, style);
    // The widget covers x 20 to 79 and y 30 to 39: this point is inside it, and (300, 200) further
    // down is outside.
    PushMotion(25, 35);
    Pump();
    EXPECT_TRUE(w->container->localColor.SameValues(style.xform));
    PushMotion(300, 200);
    Pump();
    EXPECT_TRUE(w->container->localColor.identity);
    // Outside the modal scope: no highlight, keys taken but not acted on,
    // taps not placing the cursor.
    GxTextWidget::modalScopeHook = [](void*) { return false; };
    PushMotion(25, 35);
    Pump();
    EXPECT_TRUE(w->container->localColor.identity);
    Run(Text("ab"));
    // The widget still has the focus here, so it is the modal scope that keeps the characters out.
    EXPECT_TRUE(Lines(w).empty());
    tree->DeleteNode(w);
}

// A tap at x pixels from the widget's left edge, and the window column where the cursor should
// then stand.
struct TapCase {
    int x;
    int column;
};

TEST_F(TextWidgetTest, TapsPlaceTheCursorAtTheNearestCharacterBoundary)
{
    GxTextWidget* w = Make(false);
    Run(Text("abcdef"));
    // Glyphs advance 6: character i spans [6i, 6i + 6); its middle is 6i + 3.
    const TapCase taps[] = {{0, 0}, {3, 0}, {4, 1}, {8, 1}, {9, 1}, {10, 2}, {33, 5}, {34, 6}, {35, 6}, {59, 6}};
    // The middle itself still belongs to the left side: 3 gives column 0 and 4 gives 1, 9 gives 1
    // and 10 gives 2. Beyond the last character the column stops at the length of the text, so 59
    // gives 6.
    for (const TapCase& t : taps) {
        SCOPED_TRACE(t.x);
        rawNow += 1000; // never a double click
        Tap(20 + t.x, 35);
        EXPECT_EQ(w->column, t.column);
        EXPECT_EQ(w->cursorNode->localTransform.x, GxFixedFromPixel(6 * t.column));
    }
    tree->DeleteNode(w);
}

TEST_F(TextWidgetTest, TapsFindTheGlyphShownUnderTheStylusOnAScrolledLine)
{
    // Advances a 4, b 10, c 3: "abcabc" in 20 pixels shows 3 characters.
    FontHolder uneven(LetterFont({{3, 4}, {9, 10}, {2, 3}}));
    GxWidgetStyle style;
    // Never positioned, so unlike the widgets from Make it starts at x 0 and the taps below need
    // no 20 added.
    auto* w = new GxTextWidget(uneven.font, 20, 10, 0, nullptr, 0, 1, 0, 0, 1, 0, 0, kStylusPlate, style);
    tree->AttachNode(nullptr, w);
    w->textBlock->SetTextWide(u"abcabc", 0);
    Press({SDLK_END});
    // End shows as many characters as fit: "abc" takes 4 + 10 + 3 = 17 of the 20 pixels, and a
    // fourth glyph would pass the edge.
    ASSERT_EQ(w->offset, 3);
    // Shown: a at [0, 4), b at [4, 14), c at [14, 17).
    const TapCase taps[] = {{1, 0}, {3, 1}, {8, 1}, {10, 2}, {13, 2}, {15, 2}, {16, 2}, {17, 3}, {19, 3}};
    // The widths must be those of the glyphs on show, starting at the offset. The middle of b is 4
    // + 5 = 9, so 8 falls before it and 10 after it; 17 is past c and gives column 3.
    for (const TapCase& t : taps) {
        SCOPED_TRACE(t.x);
        rawNow += 1000;
        Tap(t.x, 5);
        EXPECT_EQ(w->column, t.column);
        EXPECT_EQ(Position(w), 3 + t.column);
    }
    tree->DeleteNode(w);
}

TEST_F(TextWidgetTest, TapsPickTheRowAndFocusTheWidget)
{
    GxTextWidget* a = Make(true);
    for (int i = 0; i < 6; i++)
        a->textBlock->SetTextWide(u"abcd", i);
    GxTextWidget* b = Make(false);
    // Moved down because Make puts both widgets at the same place, where this one would cover the
    // first row of the other.
    b->SetPosition(GxFixedFromPixel(20), GxFixedFromPixel(100));
    ASSERT_EQ(dispatcher->FocusedWidget(), b); // the last made asked for it
    // Row: 25 / 10 = 2. Column: character 2 spans 12 to 18 with its middle at 15, so 13 falls to
    // its left.
    Tap(20 + 13, 30 + 25);                      // row 2, after "ab"
    EXPECT_EQ(dispatcher->FocusedWidget(), a);
    EXPECT_EQ(a->line, 2);
    EXPECT_EQ(a->row, 2);
    EXPECT_EQ(a->column, 2);
    Tap(20 + 1, 30 + 39); // the last row
    EXPECT_EQ(a->line, 3);
    EXPECT_EQ(a->column, 0);
    tree->DeleteNode(a);
    tree->DeleteNode(b);
}

// The time between presses alone decides: less than 500 ms after the last single click makes a
// double click, even at another place. Only a single click sets an anchor, and releasing the
// button takes it away again.
TEST_F(TextWidgetTest, ASecondPressWithin499MillisecondsIsADoubleClickWithoutAnchor)
{
    uint32_t& now = rawNow;
    GxTextWidget* w = Make(false);
    Run(Text("abcdef"));
    now = 1000;
    PushMotion(20 + 7, 35);
    PushButton(SDL_BUTTON_LEFT, true, 20 + 7, 35);
    Pump();
    EXPECT_EQ(w->anchorLine, 0); // a single click anchors
    EXPECT_EQ(w->anchorColumn, 1);
    PushButton(SDL_BUTTON_LEFT, false, 20 + 7, 35);
    Pump();
    // The release drops the anchor but leaves the end of the selection where it was.
    EXPECT_EQ(w->anchorLine, -1);
    EXPECT_EQ(w->endColumn, 1);
    now = 1499; // 499 ms later: a double click moves the cursor only
    Tap(20 + 19, 35);
    EXPECT_EQ(w->column, 3);
    EXPECT_EQ(w->anchorLine, -1);
    // A double click clears the time, so that a third press soon afterwards starts anew instead of
    // pairing with the second.
    EXPECT_EQ(w->lastClick, 0u);
    now = 1500; // right after: a single click again
    PushButton(SDL_BUTTON_LEFT, true, 20 + 19, 35);
    Pump();
    EXPECT_EQ(w->anchorLine, 0);
    EXPECT_EQ(w->anchorColumn, 3);
    PushButton(SDL_BUTTON_LEFT, false, 20 + 19, 35);
    now = 2000; // 500 ms after that one: single
    PushButton(SDL_BUTTON_LEFT, true, 20 + 19, 35);
    Pump();
    // 2000 - 1500 = 500, just too late for a double click, so the press is remembered as a new
    // single one.
    EXPECT_EQ(w->lastClick, 2000u);
    PushButton(SDL_BUTTON_LEFT, false, 20 + 19, 35);
    Pump();
    // The clock is the game's: while the game is paused, presses a second
    // apart are still a double click.
    ticks_freeze();
    now = 5000;
    // The game's clock has not moved since the press at 2000, so the difference is 0 although the
    // raw clock went on by 3000. The cleared time below shows that it was taken as a double click.
    Tap(20 + 7, 35);
    EXPECT_EQ(w->anchorLine, -1);
    EXPECT_EQ(w->lastClick, 0u);
    EXPECT_EQ(w->column, 1);
    // The clock must run again before the test ends, or it would stay frozen for whatever runs
    // after it.
    ticks_resume();
    tree->DeleteNode(w);
}

// While the button is held, the anchor stays at the pressed place and the end follows the stylus.
TEST_F(TextWidgetTest, DraggingSelectsAndScrollsAtTheEdges)
{
    rawNow = 1000;
    GxTextWidget* w = Make(true);
    const char16_t* texts[] = {u"abcdef", u"ghijkl", u"mnopqr", u"stuvwx", u"yz", u"0123"};
    for (int i = 0; i < 6; i++)
        w->textBlock->SetTextWide(texts[i], i);
    PushMotion(20 + 7, 30 + 5);
    PushButton(SDL_BUTTON_LEFT, true, 20 + 7, 30 + 5);
    PushMotion(20 + 24, 30 + 15); // row 1, boundary at 24: column 4
    Pump();
    EXPECT_EQ(w->anchorLine, 0);
    EXPECT_EQ(w->anchorColumn, 1);
    EXPECT_EQ(w->endLine, 1);
    EXPECT_EQ(w->endColumn, 4);
    PushMotion(20 + 25, 30 + 25); // past the boundary at 24: the next one
    Pump();
    // Dragging rounds differently from tapping: any pixel past a boundary already takes in the
    // next character. At 25 a tap would still give column 4, because the middle of that glyph is
    // at 27.
    EXPECT_EQ(w->endLine, 2);
    EXPECT_EQ(w->endColumn, 5);
    // At the bottom edge the window scrolls one line per move.
    PushMotion(20 + 6, 30 + 39);
    Pump();
    EXPECT_EQ(w->textBlock->firstLine, 1);
    EXPECT_EQ(w->line, 4);
    EXPECT_EQ(w->endLine, 4);
    EXPECT_EQ(w->endColumn, 1);
    PushMotion(20 + 6, 30 + 0); // and at the top back up
    Pump();
    EXPECT_EQ(w->textBlock->firstLine, 0);
    EXPECT_EQ(w->line, 0);
    PushButton(SDL_BUTTON_LEFT, false, 20 + 6, 30 + 0);
    Pump();
    EXPECT_EQ(w->anchorLine, -1);
    EXPECT_EQ(w->endLine, 0);
    EXPECT_EQ(w->endColumn, 1);
    // Moving without the button selects nothing.
    PushMotion(20 + 30, 30 + 15);
    Pump();
    EXPECT_EQ(w->endLine, 0);
    tree->DeleteNode(w);
}

// Keeps the place given with a right tap and ignores other events. Both values stay -1, which is
// no place on the screen, until one is heard.
struct Tapped : GxWidgetListener {
    int WidgetEvent(GxWidget*, int32_t event, intptr_t a, intptr_t b) override
    {
        if (event == kGxWidgetRightTap) {
            x = (int)a;
            y = (int)b;
        }
        return 0;
    }
    int x = -1, y = -1;
};

TEST_F(TextWidgetTest, ARightTapTellsListenersWhereOnTheScreen)
{
    GxTextWidget* w = Make(false);
    // Twice as wide, so that screen and widget coordinates differ: the tap is 15 units into the
    // widget but at x 50 on the screen, and 50 is what the listener must get.
    w->SetScale(2 * kGxFixedOne, kGxFixedOne);
    Tapped tapped;
    w->AddListener(&tapped);
    Tap(20 + 30, 35, SDL_BUTTON_RIGHT);
    EXPECT_EQ(tapped.x, 50);
    EXPECT_EQ(tapped.y, 35);
    EXPECT_EQ(w->column, 0);
    tree->DeleteNode(w);
}

TEST_F(TextWidgetTest, GetLineTextCopiesALine)
{
    GxTextWidget* w = Make(true);
    Run(Text("ab") + Keys({SDLK_RETURN}) + Text("cd"));
    EngineString s("unchanged");
    w->GetLineText(s, 1);
    EXPECT_TRUE(s.EqualsChars("cd"));
    w->GetLineText(s, -1);
    w->GetLineText(s, 99);
    EXPECT_TRUE(s.EqualsChars("cd"));
    tree->DeleteNode(w);
}

// --- faults ------------------------------------------------------------------

TEST_F(TextWidgetTest, LinesWhoseCharactersLieLeftOfTheWindowAreNeverLost)
{
    // One offset scrolls every line: a long line scrolled far leaves the
    // short ones showing nothing, though they hold characters.
    GxTextWidget* w = Make(true);
    w->textBlock->SetTextWide(u"abcdefghijklmn", 0);
    w->textBlock->SetTextWide(u"xy", 1);
    w->textBlock->SetTextWide(u"0123456789abcdefghijklm", 2);
    Run(Keys({SDLK_DOWN, SDLK_DOWN, SDLK_END, SDLK_UP}));
    ASSERT_EQ(w->offset, 13);
    ASSERT_EQ(w->textBlock->LineLength(1), 0);
    // Delete finds nothing to delete and keeps the line.
    Press({SDLK_DELETE, 127});
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"abcdefghijklmn", "xy", "0123456789abcdefghijklm"}));
    // Typing adds at the line's end.
    Run(Text("q"));
    EXPECT_EQ(Lines(w)[1], "xyq");
    // Backspace deletes nothing past the line's end, keeps the line and
    // scrolls back to show it.
    Press({SDLK_BACKSPACE, 8});
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"abcdefghijklmn", "xyq", "0123456789abcdefghijklm"}));
    EXPECT_EQ(w->offset, 0);
    // A backspace that deletes the one character a line shows keeps the
    // characters before it.
    Run(Keys({SDLK_DOWN, SDLK_END, SDLK_UP, SDLK_UP, SDLK_END}));
    ASSERT_EQ(w->line, 0);
    ASSERT_EQ(w->offset, 13);
    ASSERT_EQ(w->column, 1);
    Press({SDLK_BACKSPACE, 8});
    EXPECT_EQ(Lines(w), (std::vector<std::string>{"abcdefghijklm", "xyq", "0123456789abcdefghijklm"}));
    EXPECT_EQ(w->offset, 0);
    EXPECT_EQ(w->line, 0);
    // With 'n' gone the line would show nothing, so the window goes back to the start. The cursor
    // stands at the window's edge, after 10 of the 13 characters, not at the end of the line.
    EXPECT_EQ(w->column, 10);
    tree->DeleteNode(w);
}

TEST_F(TextWidgetTest, TypingStopsAtTheLineLimitAndReturnAtTheLineCountLimit)
{
    GxTextWidget* w = Make(true);
    // One character short of the limit, so that 'b' is the last one that fits and 'c' is the first
    // to be refused.
    std::u16string longLine((size_t)GxTextWidget::kMaxLineChars - 1, u'a');
    w->textBlock->SetTextWide(longLine.c_str(), 0);
    Press({SDLK_END});
    Heard heard;
    w->AddListener(&heard);
    Run(Text("bc"));
    EXPECT_EQ(w->textBlock->TextLength(0), GxTextWidget::kMaxLineChars);
    EXPECT_EQ(w->textBlock->LineText(0)[GxTextWidget::kMaxLineChars - 1], u'b');
    // Only 'b' is reported (98 on top of event 100 times 1000); a character that is refused is not
    // announced.
    EXPECT_EQ(heard.events, (std::vector<int>{100098}));
    // Lines: a Return that would pass the limit keeps every line as it is.
    w->textBlock->SetTextWide(u"last", GxTextWidget::kMaxLines - 2);
    const int32_t count = w->textBlock->lineCount;
    ASSERT_EQ(count, GxTextWidget::kMaxLines - 1);
    // Home and Right put the cursor after the first character, so a Return that was carried out
    // would split the full line and show in its length.
    Press({SDLK_HOME});
    Press({SDLK_RIGHT});
    Press({SDLK_RETURN, 13});
    EXPECT_EQ(w->textBlock->lineCount, count);
    EXPECT_EQ(w->line, 0);
    EXPECT_EQ(w->textBlock->TextLength(0), GxTextWidget::kMaxLineChars);
    tree->DeleteNode(w);
}

// A height of 5 divided by glyphs of 10 gives 0 visible lines, which any arithmetic on rows, pages
// and scrolling has to survive.
TEST_F(TextWidgetTest, AWidgetLowerThanOneLineStillEdits)
{
    // 5 pixels high with 10-pixel glyphs: no visible line at all.
    GxTextWidget* w = Make(true, 60, 5);
    ASSERT_EQ(w->textBlock->visibleLines, 0);
    Run(Text("ab") + Keys({SDLK_RETURN, SDLK_DOWN, SDLK_UP, SDLK_PAGEDOWN, SDLK_PAGEUP}) + Text("c"));
    Tap(22, 32);
    PushButton(SDL_BUTTON_LEFT, true, 22, 32);
    PushMotion(22, 40);
    PushButton(SDL_BUTTON_LEFT, false, 22, 40);
    Pump();
    // One Return makes two lines, and neither the paging nor the drag that ends below the widget
    // may add or remove any.
    EXPECT_EQ(Lines(w).size(), 2u);
    tree->DeleteNode(w);
}

TEST_F(TextWidgetTest, AWidgetDeletedOnItsOwnTakesItsContentAlong)
{
    GxWidgetStyle style;
    // Multi-line, editable, bevelled, plated and focused, so that every kind of content exists
    // when the widget is deleted.
    auto* w = new GxTextWidget(holder->font, 60, 30, 0, nullptr, 1, 1, 1, 1, 1, 0, 0, 0, style);
    tree->AttachNode(nullptr, w);
    ASSERT_EQ(dispatcher->FocusedWidget(), w);
    tree->UpdateAll();
    delete w; // not through the tree: its content and resources go with it
    EXPECT_EQ(dispatcher->focus, -1);
    EXPECT_EQ(tree->defaultParent->FirstChild(), nullptr);
    // Walks the tree once more: a node left behind by the deleted widget would be met here.
    tree->UpdateAll();
}

} // namespace
