// LoadGame through the player itself: a name that leads out of the game
// folder (a ".." that climbs out, an absolute name, a drive) loads nothing,
// says so on standard error, and the running game goes on as it was; a name
// that opens no file in the folder starts the running game again, as its
// package is the last candidate. The game counts its starts in a file of
// its folder; the test waits on what the player prints, never on the clock.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "ScriptedGame.h"
#include "game/PlayerMain.h"
#include "support/ChildProcess.h"

namespace {

// Printed by the game's thirtieth frame (a division by zero is a message,
// not a fault).
constexpr const char* kLoadGameMark = "Illegal division by zero";

// The probe's create event adds a line to starts.txt and, at the game's
// first start only, asks LoadGame for the name; its draw event prints the
// mark at its thirtieth frame.
std::vector<uint8_t> LoadingGameBytes(const std::string& name)
{
    const std::string onCreate = "{ FILE *f = fopen(\"starts.txt\", \"r\"); int again = f != 0;"
                                 " if (f) fclose(f);"
                                 " f = fopen(\"starts.txt\", \"a\"); fputs(\"start\\n\", f); fclose(f);"
                                 " if (!again) LoadGame(\"" + name + "\"); }";
    const std::string onDrawn = "{ int zero = 0, mark; second++; if (second == 30) mark = 1 / zero; }";
    return ScriptedGameBytes(onCreate, "", "", {}, onDrawn);
}

TEST(PlayerLoadGame, ANameThatLeadsOutIsRefusedAndSaidAndTheGameGoesOn)
{
    struct Case {
        const char* name;    // as the script writes it
        const char* said;    // on standard error, "" for nothing
        const char* starts;  // starts.txt at the end
    };
    const Case cases[] = {
        {"../zz.dat", "LoadGame: ../zz.dat leads out of the game folder; the game goes on\n", "start\n"},
        {"/nowhere/zz.dat", "LoadGame: /nowhere/zz.dat leads out of the game folder; the game goes on\n", "start\n"},
        {"levels\\\\..\\\\..\\\\zz.dat",
         "LoadGame: levels\\..\\..\\zz.dat leads out of the game folder; the game goes on\n", "start\n"},
        {"C:\\\\zz.dat", "LoadGame: C:\\zz.dat leads out of the game folder; the game goes on\n", "start\n"},
        // Opens nothing in the folder: the running game starts again.
        {"zz.dat", "", "start\nstart\n"},
    };
    // Each game in a player of its own, side by side.
    std::vector<std::unique_ptr<ScratchFolder>> folders;
    std::vector<std::unique_ptr<WatchedChild>> players;
    for (const Case& c : cases) {
        folders.push_back(std::make_unique<ScratchFolder>());
        ASSERT_TRUE(WriteFileBytes(*folders.back() / "game.dat", LoadingGameBytes(c.name)));
        players.push_back(std::make_unique<WatchedChild>(
            std::vector<std::string>{PEL_PLAYER_BINARY, *folders.back() / "game.dat"}, folders.back()->path));
    }
    const auto backstop = std::chrono::seconds(60);
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        WatchedChild& player = *players[i];
        ASSERT_TRUE(player.Until([&] { return player.Text().find(kLoadGameMark) != std::string::npos; }, backstop))
            << c.name << ": " << player.Text();
        ASSERT_TRUE(player.Until([&] { return CatchesSignal(player.Pid(), SIGTERM); }, backstop)) << c.name;
        kill(player.Pid(), SIGTERM);
        player.Until([&] { return player.Reaped(); }, backstop);
        EXPECT_EQ(player.Wait(), kExitNormal) << c.name << ": " << player.Text();
        const std::string text = player.Text();
        if (*c.said) {
            size_t at = text.find(c.said);
            EXPECT_NE(at, std::string::npos) << c.name << ": " << text;
            EXPECT_EQ(text.find(c.said, at + 1), std::string::npos) << c.name << ": said once";
        }
        EXPECT_EQ(text.find("LoadGame:") != std::string::npos, *c.said != 0) << c.name << ": " << text;
        std::vector<uint8_t> starts = ReadFileBytes(*folders[i] / "starts.txt");
        EXPECT_EQ(std::string(starts.begin(), starts.end()), c.starts) << c.name;
    }
}

} // namespace
