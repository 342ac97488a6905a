// The files a game's scripts write, through the script binding: a created
// actor's create event runs nested in the script that created it, and a
// run that ends on a fault drops what was written since it began (the
// nested run's file alone, or the outer run's and the nested run's); a
// failed saveVars names its file and the reason on the terminal, the old
// file staying whole.
#include "ScriptedGame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "interpreter/library/file_table.h"
#include "scriptapi/ScriptMessages.h"

namespace {

std::string& GameFilesTerminal()
{
    static std::string text;
    return text;
}

void GameFilesWrite(const char* text, size_t length) { GameFilesTerminal().append(text, length); }

class GameFiles : public ScriptedGame {
protected:
    void SetUp() override
    {
        ScriptedGame::SetUp();
        GameFilesTerminal().clear();
        SetScriptMessageOutput(nullptr, GameFilesWrite);
    }
    void TearDown() override
    {
        file_table_close_all();
        SetScriptMessageOutput(nullptr, nullptr);
        ScriptedGame::TearDown();
    }
    void Put(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(WriteFileBytes(dir / name, std::vector<uint8_t>(text.begin(), text.end())));
    }
    std::string Content(const std::string& name)
    {
        std::vector<uint8_t> bytes = ReadFileBytes(dir / name);
        return std::string(bytes.begin(), bytes.end());
    }
    // The probe's create script writes outer.txt and creates an "other",
    // whose create event (its text `inner`, with the stream inner on
    // inner.txt) runs nested in it; the other at the start of the game does
    // nothing.
    void PlayNested(const std::string& inner, const std::string& after)
    {
        Play("FILE *outer; first = 1; outer = fopen(\"outer.txt\", \"w\"); fputs(\"outer\", outer);"
             " CreateActor(\"other\", \"\", \"\", \"\", 0, 0, 0); fputs(\" done\", outer); " + after,
             "",
             "if (first == 1) { FILE *inner; first = 2; inner = fopen(\"inner.txt\", \"w\"); " + inner + " }");
    }
    // The names in the game folder but the game's, temporary files as
    // "temporary".
    std::vector<std::string> Names()
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            std::string name = entry.path().filename().string();
            if (name != "probe.dat")
                found.push_back(name.rfind(".pelmora-", 0) == 0 ? "temporary" : name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
};

// The probe's create script writes outer.txt and creates an "other", whose
// create event (its text `inner`, with the stream inner on inner.txt) runs
// nested in it; the other at the start of the game does nothing.
TEST_F(GameFiles, ACreateEventThatFaultsDropsItsOwnFileAndTheScriptThatCreatedTheActorGoesOn)
{
    Put("outer.txt", "old");
    Put("inner.txt", "old");
    ASSERT_NO_FATAL_FAILURE(PlayNested("fputs(\"half\", inner); *(int *)0 = 1;", "second = 1;"));
    EXPECT_EQ(Variable("first"), 2);
    EXPECT_EQ(Variable("second"), 1);
    EXPECT_NE(GameFilesTerminal().find("Illegal memory access"), std::string::npos) << GameFilesTerminal();
    EXPECT_EQ(file_table_open_count(), 1);
    file_table_close_all();
    EXPECT_EQ(Content("inner.txt"), "old");
    EXPECT_EQ(Content("outer.txt"), "outer done");
    EXPECT_EQ(Names(), (std::vector<std::string>{"inner.txt", "outer.txt"}));
}

TEST_F(GameFiles, AScriptThatFaultsAfterACreateEventDropsWhatBothWrote)
{
    Put("outer.txt", "old");
    Put("inner.txt", "old");
    ASSERT_NO_FATAL_FAILURE(PlayNested("fputs(\"whole\", inner);", "*(int *)0 = 1; second = 1;"));
    EXPECT_EQ(Variable("first"), 2);
    EXPECT_EQ(Variable("second"), 0);
    EXPECT_NE(GameFilesTerminal().find("Illegal memory access"), std::string::npos) << GameFilesTerminal();
    EXPECT_EQ(file_table_open_count(), 0);
    EXPECT_EQ(Content("inner.txt"), "old");
    EXPECT_EQ(Content("outer.txt"), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"inner.txt", "outer.txt"}));
}

// Each failed save says which file and why, one line each; a folder that
// took the file's name stays, and no temporary file does.
TEST_F(GameFiles, AFailedSaveSaysWhichFileAndWhy)
{
    std::filesystem::create_directory(dir / "progress.sav");
    Put("progress.sav/inside", "kept");
    ASSERT_NO_FATAL_FAILURE(Play("first = 7; saveVars(\"progress.sav\", \"\"); saveVars(\"saves/\", \"\"); second = 1;"));
    EXPECT_EQ(Variable("second"), 1);
    EXPECT_EQ(GameFilesTerminal(), "saveVars: Couldn't write " + dir / "progress.sav: " + std::strerror(EISDIR) +
                                       "\nsaveVars: Couldn't open saves/: " + std::strerror(EINVAL) + "\n");
    EXPECT_EQ(Content("progress.sav/inside"), "kept");
    EXPECT_EQ(Names(), std::vector<std::string>{"progress.sav"});
}

// A read-only game folder (root writes to it whatever its mode).
TEST_F(GameFiles, ASaveToAReadOnlyFolderSaysWhy)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes to a read-only folder";
    Put("progress.sav", "old");
    ASSERT_TRUE(WriteFileBytes(dir / "probe.dat",
                               ScriptedGameBytes("first = 7; saveVars(\"progress.sav\", \"\"); second = 1;", "")));
    chmod(dir.path.c_str(), 0555);
    EXPECT_EQ(engine->OpenGame(EngineString("probe")), 1) << SDL_GetError();
    TickAfter(33);
    TickAfter(33);
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(Variable("second"), 1);
    EXPECT_EQ(GameFilesTerminal(), "saveVars: Couldn't open " + dir / "progress.sav: " + std::strerror(EACCES) + "\n");
    EXPECT_EQ(Content("progress.sav"), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"progress.sav"});
}

} // namespace
