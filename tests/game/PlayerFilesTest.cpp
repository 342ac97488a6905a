// The files of a game's scripts through the player itself: a script that
// ends abnormally half-way through writing a file (every ending: a fault
// of each kind, the run's limit, a stop signal) leaves the old file whole
// and no temporary file, while the player runs and after it ends, by a
// stop signal or by the game's own quit; a full disk (a file size limit of
// 0 on the player) makes a failed saveVars and a file that cannot be put in
// place, at the end or when the script closes it, say which file and why;
// and a heap request refused
// during the shutdown ends the player with the out-of-memory message after
// the files the game left open are in place. The tests wait on what the
// player prints and on the folder, never on the clock, with a generous
// backstop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GameTestSupport.h"
#include "ScriptedGame.h"
#include "foundation/Allocation.h"
#include "game/PlayerMain.h"
#include "interpreter/library/file_table.h"
#include "support/ChildProcess.h"
#include "support/HostileScripts.h"

namespace {

constexpr auto kFilesBackstop = std::chrono::seconds(60);
// The mark a script leaves on standard error when it has written what it
// writes (a division by zero is a message, not a fault).
constexpr const char* kFilesWritten = "Illegal division by zero";
const std::string kFilesMark = "{ int zero = 0, mark; mark = 1 / zero; }";

// A player started on a game, its standard output and error read as they
// come.
class FilesPlayer {
public:
    // wrapper: a shell text run with the player's path and the game as $0
    // and $1 (limits set before the player starts), or "".
    explicit FilesPlayer(const std::string& game, const std::string& wrapper = "")
        : child_(wrapper.empty() ? std::vector<std::string>{PEL_PLAYER_BINARY, game}
                                 : std::vector<std::string>{"/bin/sh", "-c", wrapper + "; exec \"$0\" \"$1\"",
                                                            PEL_PLAYER_BINARY, game})
    {
    }
    // Reads until ready() holds, the player ends or the backstop passes;
    // ready()'s last answer.
    bool Until(const std::function<bool()>& ready) { return child_.Until(ready, kFilesBackstop); }
    bool Printed(const std::string& what)
    {
        return Until([&] { return child_.Text().find(what) != std::string::npos; });
    }
    // Sends SIGTERM once the player catches it, then waits for its end; its
    // exit code, -1 when it did not end by itself.
    int Stop()
    {
        Until([&] { return CatchesSignal(child_.Pid(), SIGTERM); });
        if (!child_.Reaped())
            kill(child_.Pid(), SIGTERM);
        return Ended();
    }
    int Ended()
    {
        Until([&] { return child_.Reaped(); });
        return child_.Reaped() ? child_.Wait() : -1;
    }
    const std::string& Text() const { return child_.Text(); }

private:
    WatchedChild child_;
};

std::string FilesContent(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The names in a folder but the game's (*.dat), temporary files as
// "temporary".
std::vector<std::string> FilesLeft(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".dat")
            continue;
        found.push_back(name.rfind(".pelmora-", 0) == 0 ? "temporary" : name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool FilesTemporaryLeft(const std::string& folder)
{
    std::vector<std::string> left = FilesLeft(folder);
    return std::find(left.begin(), left.end(), "temporary") != left.end();
}

const std::string kFilesWrite = "{ FILE *f = fopen(\"fault.txt\", \"w\"); fputs(\"half re\", f); } ";

struct FilesEnding {
    const char* name;
    std::string text;     // the probe's create script
    std::string message;  // what the player prints as the run ends
    bool byStop = false;  // the stop signal is the ending
};

// Every ending, each game in a player of its own, side by side: the old
// file is whole with no temporary once the ending is printed, and after
// the stop signal that ends the player.
TEST(PlayerFiles, EveryAbnormalEndLeavesTheOldFileWholeAndNoTemporary)
{
    // The stop signal's player first: its signal goes as soon as its mark
    // is read, long before the run's limit.
    const std::vector<FilesEnding> endings = {
        {"a stop signal", kFilesWrite + kFilesMark + " for (;;) ;", kFilesWritten, true},
        {"a store through a null pointer", kFilesWrite + "*(int *)0 = 1;", "Illegal memory access"},
        {"a copy to an address no block holds", kFilesWrite + "strcpy((char *)4096, \"cord\");",
         "Illegal memory access"},
        // Large frames run out of room within a few thousand calls, quickly
        // in a sanitizer's build too.
        {"a stack overflow", "if (first == 0) { first = 1; " + kFilesWrite + "} { int " + ManyLocalNames() + "; exProbe(); }",
         "Script stack overflow"},
        {"a link error", kFilesWrite + "{ int (*unset)(void); unset = 0; unset(); }", "Link error"},
        {"the run's limit", kFilesWrite + "for (;;) ;", "Script stopped: it ran for more than 5000 ms"},
    };
    std::vector<std::unique_ptr<ScratchFolder>> folders;
    std::vector<std::unique_ptr<FilesPlayer>> players;
    for (const FilesEnding& e : endings) {
        folders.push_back(std::make_unique<ScratchFolder>());
        ScratchFolder& dir = *folders.back();
        ASSERT_TRUE(WriteFileBytes(dir / "fault.txt", {'w', 'h', 'o', 'l', 'e', '\n'}));
        ASSERT_TRUE(WriteFileBytes(dir / "game.dat", ScriptedGameBytes(e.text, "")));
        players.push_back(std::make_unique<FilesPlayer>(dir / "game.dat"));
    }
    for (size_t i = 0; i < endings.size(); i++) {
        const FilesEnding& e = endings[i];
        FilesPlayer& player = *players[i];
        const std::string& folder = folders[i]->path;
        ASSERT_TRUE(player.Printed(e.message)) << e.name << ": " << player.Text();
        if (!e.byStop) {
            // The run dropped its file as it ended.
            EXPECT_TRUE(player.Until([&] { return !FilesTemporaryLeft(folder); })) << e.name;
            EXPECT_EQ(FilesContent(folder + "/fault.txt"), "whole\n") << e.name;
        }
        EXPECT_EQ(player.Stop(), kExitNormal) << e.name << ": " << player.Text();
        if (e.byStop) {
            EXPECT_THAT(player.Text(), ::testing::HasSubstr("Script stopped: a stop was requested")) << e.name;
        }
        EXPECT_EQ(FilesContent(folder + "/fault.txt"), "whole\n") << e.name;
        EXPECT_EQ(FilesLeft(folder), std::vector<std::string>{"fault.txt"}) << e.name;
    }
}

// A created actor's create event faults half-way through its file; the
// script that created it goes on and quits the game: the player ends by
// itself, the faulting run's file old and whole, the creator's file, left
// open, put in place.
TEST(PlayerFiles, AGameThatQuitsAfterANestedRunFaultedLandsOnlyTheWholeFile)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteFileBytes(dir / "fault.txt", {'w', 'h', 'o', 'l', 'e', '\n'}));
    ASSERT_TRUE(WriteFileBytes(
        dir / "game.dat",
        ScriptedGameBytes("FILE *outer; first = 1; outer = fopen(\"outer.txt\", \"w\"); fputs(\"outer whole\", outer);"
                          " CreateActor(\"other\", \"\", \"\", \"\", 0, 0, 0); ExitGame();",
                          "", "if (first == 1) { first = 2; " + kFilesWrite + "*(int *)0 = 1; }")));
    FilesPlayer player(dir / "game.dat");
    EXPECT_EQ(player.Ended(), kExitNormal) << player.Text();
    EXPECT_THAT(player.Text(), ::testing::HasSubstr("Illegal memory access"));
    EXPECT_EQ(FilesContent(dir / "fault.txt"), "whole\n");
    EXPECT_EQ(FilesContent(dir / "outer.txt"), "outer whole");
    EXPECT_EQ(FilesLeft(dir.path), (std::vector<std::string>{"fault.txt", "outer.txt"}));
}

// A full disk: no byte reaches a file (a file size limit of 0, its signal
// ignored, set by the shell that starts the player). The failed save and
// the file left open that the end cannot put in place each say which file
// and why, once; the old files stay whole.
TEST(PlayerFiles, AFullDiskMakesAFailedSaveAndAFileThatCannotBePutInPlaceSaySo)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteFileBytes(dir / "notes.txt", {'o', 'l', 'd'}));
    ASSERT_TRUE(WriteFileBytes(dir / "progress.sav", {'s', 'a', 'v', 'e', 'd'}));
    ASSERT_TRUE(WriteFileBytes(dir / "game.dat",
                               ScriptedGameBytes("first = 7; saveVars(\"progress.sav\", \"\");"
                                                 "{ FILE *notes = fopen(\"notes.txt\", \"w\"); fputs(\"new\", notes); }" +
                                                     kFilesMark,
                                                 "")));
    FilesPlayer player(dir / "game.dat", "trap '' XFSZ; ulimit -f 0");
    ASSERT_TRUE(player.Printed(kFilesWritten)) << player.Text();
    EXPECT_EQ(player.Stop(), kExitNormal) << player.Text();
    const std::string why = std::strerror(EFBIG);
    for (const std::string& line :
         {"saveVars: Couldn't write " + dir / "progress.sav: " + why + "\n", "Couldn't write " + dir / "notes.txt: " + why + "\n"}) {
        size_t at = player.Text().find(line);
        EXPECT_NE(at, std::string::npos) << line << "in:\n" << player.Text();
        EXPECT_EQ(player.Text().find(line, at + 1), std::string::npos) << line;
    }
    EXPECT_EQ(FilesContent(dir / "notes.txt"), "old");
    EXPECT_EQ(FilesContent(dir / "progress.sav"), "saved");
    EXPECT_EQ(FilesLeft(dir.path), (std::vector<std::string>{"notes.txt", "progress.sav"}));
}

// A full disk again, the script closing its file itself: fclose says -1,
// and the file that cannot be put in place is named with its reason at
// once, as a file left open is at the end, and once only; the old file
// stays whole and no temporary is left.
TEST(PlayerFiles, AFullDiskMakesAFileTheScriptClosesThatCannotBePutInPlaceSaySo)
{
    ScratchFolder dir;
    ASSERT_TRUE(WriteFileBytes(dir / "notes.txt", {'o', 'l', 'd'}));
    ASSERT_TRUE(WriteFileBytes(dir / "game.dat",
                               ScriptedGameBytes("{ FILE *notes = fopen(\"notes.txt\", \"w\"); fputs(\"new\", notes);"
                                                 " if (fclose(notes) == -1) " +
                                                     kFilesMark + " }",
                                                 "")));
    FilesPlayer player(dir / "game.dat", "trap '' XFSZ; ulimit -f 0");
    ASSERT_TRUE(player.Printed(kFilesWritten)) << player.Text();
    const std::string line = "Couldn't write " + dir / "notes.txt: " + std::strerror(EFBIG) + "\n";
    size_t at = player.Text().find(line);
    EXPECT_NE(at, std::string::npos) << line << "in:\n" << player.Text();
    EXPECT_LT(at, player.Text().find(kFilesWritten)) << "said as the script closed it";
    EXPECT_EQ(player.Stop(), kExitNormal) << player.Text();
    EXPECT_EQ(player.Text().find(line, at + 1), std::string::npos) << line;
    EXPECT_EQ(FilesContent(dir / "notes.txt"), "old");
    EXPECT_EQ(FilesLeft(dir.path), std::vector<std::string>{"notes.txt"});
}

// A death test's folder, the parent's own: the child, which runs the test
// again, finds it through the environment. In it a game whose script opens
// "notes.txt", writes "new notes" and leaves the file open.
class NotesFolder {
public:
    NotesFolder()
    {
        if (getenv(kVariable) == nullptr) {
            own_.emplace();
            setenv(kVariable, own_->path.c_str(), 1);
        }
        path = getenv(kVariable);
        game_ = path + "/game.dat";
        ok = WriteFileBytes(game_, ScriptedGameBytes("{ FILE *notes = fopen(\"notes.txt\", \"w\");"
                                                     " fputs(\"new notes\", notes); }",
                                                     ""));
    }
    ~NotesFolder()
    {
        if (own_)
            unsetenv(kVariable);
    }
    NotesFolder(const NotesFolder&) = delete;
    NotesFolder& operator=(const NotesFolder&) = delete;

    // In the child: starts the player on the game and plays until the
    // script has left its file open (the child ends with 2 when the game
    // does not open, and at an alarm when it runs on regardless).
    void PlayUntilTheFileIsOpen()
    {
        alarm(30);
        InitPlayer();
        char* argv[] = {const_cast<char*>("pelmora"), game_.data(), nullptr};
        if (OpenPlayerGame(2, argv) != kExitNormal)
            std::exit(2);
        while (file_table_open_count() == 0 && PlayerLoopStep()) {
        }
    }

    std::string path;
    bool ok = false; // the game written

private:
    static constexpr const char* kVariable = "PEL_TEST_SHUTDOWN_FILES_FOLDER";
    std::optional<ScratchFolder> own_;
    std::string game_;
};

TEST(PlayerFilesDeathTest, AHeapRequestRefusedInTheShutdownEndsWithTheMessageAfterTheFilesAreInPlace)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NotesFolder folder;
    ASSERT_TRUE(folder.ok);
    // Refusals from the shutdown's first heap request on, and from a few
    // later ones.
    for (int32_t skip : {0, 4, 16}) {
        ASSERT_TRUE(WriteFileBytes(folder.path + "/notes.txt", {'o', 'l', 'd'}));
        EXPECT_EXIT(
            {
                folder.PlayUntilTheFileIsOpen();
                engine_alloc_fail_next(INT32_MAX, skip);
                ShutdownPlayer();
                std::exit(kExitNormal);
            },
            ::testing::ExitedWithCode(kExitOutOfMemory), ::testing::HasSubstr("Not Enough Memory to execute the game"))
            << "after " << skip << " heap requests";
        EXPECT_EQ(FilesContent(folder.path + "/notes.txt"), "new notes") << "after " << skip << " heap requests";
        EXPECT_EQ(FilesLeft(folder.path), std::vector<std::string>{"notes.txt"}) << "after " << skip << " heap requests";
    }
}

// Memory that runs out during play ends the player with 5 at once: the file
// a script was writing is dropped, no temporary of it left behind, and the
// file it was to replace stays whole.
TEST(PlayerFilesDeathTest, AHeapRequestRefusedDuringPlayEndsWithFiveAndLeavesNoTemporary)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NotesFolder folder;
    ASSERT_TRUE(folder.ok);
    ASSERT_TRUE(WriteFileBytes(folder.path + "/notes.txt", {'o', 'l', 'd'}));
    EXPECT_EXIT(
        {
            folder.PlayUntilTheFileIsOpen();
            if (file_table_open_count() == 0)
                std::exit(3);
            engine_alloc_fail_next(INT32_MAX, 0);
            engine_free(engine_malloc(64));
            std::exit(kExitNormal);
        },
        ::testing::ExitedWithCode(kExitOutOfMemory), ::testing::HasSubstr("Not Enough Memory to execute the game"));
    EXPECT_EQ(FilesContent(folder.path + "/notes.txt"), "old");
    EXPECT_EQ(FilesLeft(folder.path), std::vector<std::string>{"notes.txt"});
}

} // namespace
