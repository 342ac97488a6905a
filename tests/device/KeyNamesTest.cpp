/*
 * Checks a table of names and pressed flags indexed by key code. Codes below kSdlKeyCount take
 * their names from SDL, codes from 400 up have fixed ones, and those between have none. SDL's
 * names exist only once its video is started, so the fixture does that first, while two plain
 * tests run outside it to control the order themselves. The flags and modifiers are shared by the
 * whole process, and key_names_init clears them.
 */
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "device/KeyNames.h"

namespace {

class KeyNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(key_names_init(), 0);
    }
    void TearDown() override { SDL_Quit(); }
};

TEST_F(KeyNamesTest, SdlCodesCarrySdlsOwnNames)
{
    int named = 0;
    for (int code = 0; code < kSdlKeyCount; ++code) {
        const char* sdl = SDL_GetKeyName((SDLKey)code);
        const char* ours = key_name(code);
        // SDL answers a code it has no name for with this text, where key_name answers with a null
        // pointer.
        if (std::strcmp(sdl, "unknown key") == 0) {
            EXPECT_EQ(ours, nullptr) << code;
        } else {
            ASSERT_NE(ours, nullptr) << code;
            EXPECT_STREQ(ours, sdl) << code;
            ++named;
        }
    }
    // Without SDL's names the loop would find both sides nameless and pass, so a minimum is
    // required.
    EXPECT_GT(named, 200);
    const struct {
        int code;
        const char* name;
    } examples[] = {{8, "backspace"}, {13, "return"}, {27, "escape"}, {32, "space"}, {97, "a"},
                    {160, "world 0"}, {255, "world 95"}, {256, "[0]"}, {265, "[9]"}, {271, "enter"},
                    {272, "equals"}, {273, "up"}, {282, "f1"}, {300, "numlock"}, {322, "undo"}};
    for (const auto& e : examples)
        EXPECT_STREQ(key_name(e.code), e.name) << e.code;
}

TEST_F(KeyNamesTest, GapsAndCodesOutsideTheTableHaveNoName)
{
    // A code inside SDL's range can lack a name too.
    EXPECT_EQ(key_name(37), nullptr);
    for (int code = kSdlKeyCount; code < 400; ++code)
        EXPECT_EQ(key_name(code), nullptr) << code;
    // The last code is 438, so 439 is the first one past the end.
    for (int code : {-1, INT_MIN, 439, 440, 65535, INT_MAX})
        EXPECT_EQ(key_name(code), nullptr) << code;
}

TEST_F(KeyNamesTest, ExtendedCodesCarryTheirNames)
{
    const char* const expected[] = {
        "Pocket Up   ", "Pocket Down ", "Pocket Left ", "Pocket Right", "Pocket A    ", "Pocket B    ",
        "Pocket C    ", "Pocket Start", "Pocket Auxiliary Key 1", "Pocket Auxiliary Key 2",
        "Pocket Auxiliary Key 3", "Pocket Auxiliary Key 4", "Pocket Auxiliary Key 5", "Pocket Auxiliary Key 6",
        "Pocket Auxiliary Key 7", "Pocket Auxiliary Key 8", "any key", "All keys are pressed",
        "Keys are pressed in order", "At least one key is pressed", "GP2X Joystick Up", "GP2X Joystick Down",
        "GP2X Joystick Left", "GP2X Joystick Right", "GP2X Joystick Up Left", "GP2X Joystick Up Right",
        "GP2X Joystick Down Left", "GP2X Joystick Down Right", "GP2X Joystick Click", "GP2X Button A",
        "GP2X Button B", "GP2X Button X", "GP2X Button Y", "GP2X Button L", "GP2X Button R", "GP2X Start",
        "GP2X Select", "GP2X Volume Up", "GP2X Volume Down"};
    // 439 - 400 gives 39 names; a code added without its name here stops the build.
    static_assert(sizeof(expected) / sizeof(expected[0]) == kKeyCodeCount - 400);
    for (int code = 400; code < kKeyCodeCount; ++code)
        EXPECT_STREQ(key_name(code), expected[code - 400]) << code;
    // The handheld names line up at twelve characters.
    for (int code = KEY_POCKET_UP; code <= KEY_POCKET_START; ++code)
        EXPECT_EQ(std::strlen(key_name(code)), 12u) << code;
    // "Pocket Up" has nine characters, so three spaces pad it to twelve.
    EXPECT_EQ(std::string(key_name(KEY_POCKET_UP)).substr(9), "   ");
}

TEST(KeyNamesBeforeVideo, SdlNamesArriveWhenVideoStarts)
{
    // An earlier test may have left video running, and the null name expected below needs it down.
    SDL_Quit();
    key_names_init();
    EXPECT_EQ(key_name(8), nullptr);
    EXPECT_STREQ(key_name(KEY_POCKET_START), "Pocket Start");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    // key_names_init is not called again, so the name has to be fetched from SDL after that call,
    // not stored during it.
    EXPECT_STREQ(key_name(8), "backspace");
    SDL_Quit();
}

TEST(KeyState, BoundedOnEverySide)
{
    key_names_init();
    key_state_set(KEY_GP2X_BUTTON_VOLDOWN, true);
    key_state_set(0, true);
    for (int code : {-1, INT_MIN, 439, INT_MAX})
        key_state_set(code, true);
    EXPECT_EQ(key_state_get(KEY_GP2X_BUTTON_VOLDOWN), 1);
    EXPECT_EQ(key_state_get(0), 1);
    for (int code : {-1, INT_MIN, 439, INT_MAX})
        EXPECT_EQ(key_state_get(code), 0) << code;
    // Adding up all flags also catches a rejected code that was written to some other slot: only
    // codes 438 and 0 may count.
    int down = 0;
    for (int code = 0; code < kKeyCodeCount; ++code)
        down += key_state_array()[code];
    EXPECT_EQ(down, 2);
    key_modifiers_set(KMOD_LSHIFT);
    EXPECT_EQ(key_modifiers_get(), (uint32_t)KMOD_LSHIFT);
    key_names_init();
    EXPECT_EQ(key_state_get(0), 0);
    EXPECT_EQ(key_modifiers_get(), 0u);
}

}  // namespace
