// Confined opens with and without openat2: links planted in the folder (a
// file link, a folder link, a link to "..", absolute and dangling links)
// reach nothing outside it, links and other cases of a name inside it are
// followed, only regular files are read, and the temporaries of writers
// that no longer run are removed while those of running ones stay.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/ConfinedFiles.h"

namespace {

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFd(int fd)
{
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A process id that no process has: a child that has ended and been reaped.
pid_t EndedProcess()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// root/game is the folder; root/outside holds what no game may reach.
class ConfinedFiles : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelconfinedXXXXXX").string();
        root = mkdtemp(pattern.data());
        game = root + "/game";
        outside = root + "/outside";
        mkdir(game.c_str(), 0755);
        mkdir(outside.c_str(), 0755);
        mkdir((game + "/sub").c_str(), 0755);
        WriteText(outside + "/secret.sav", "secret");
        WriteText(game + "/Inside.sav", "inside");
        WriteText(game + "/sub/Deep.sav", "deep");
        confined_use_openat2(GetParam());
        folder = confined_folder_open(game.c_str());
        ASSERT_GE(folder, 0);
    }
    void TearDown() override
    {
        close(folder);
        confined_use_openat2(true);
        std::filesystem::remove_all(root);
    }
    void Link(const std::string& target, const std::string& name)
    {
        ASSERT_EQ(symlink(target.c_str(), (game + "/" + name).c_str()), 0) << name;
    }
    // The text of name read through the confined opener, or "refused" with
    // its errno.
    std::string Read(const std::string& name)
    {
        struct stat status;
        int fd = confined_open_regular(folder, name, status);
        if (fd < 0)
            return "refused " + std::to_string(errno);
        std::string text = ReadFd(fd);
        close(fd);
        return text;
    }

    std::string root, game, outside;
    int folder = -1;
};

TEST_P(ConfinedFiles, LinksPlantedInTheFolderReachNothingOutside)
{
    Link(outside + "/secret.sav", "absolute.sav");
    Link("../outside/secret.sav", "relative.sav");
    Link("../outside", "folder");
    Link("..", "up");
    Link("/", "root");
    Link("../outside/missing.sav", "dangling.sav");
    Link("../../outside/secret.sav", "sub/climbing.sav");
    const std::string exdev = "refused " + std::to_string(EXDEV);
    for (const char* name : {"absolute.sav", "relative.sav", "folder/secret.sav", "up/outside/secret.sav",
                             "root" "/etc/passwd", "sub/climbing.sav", "../outside/secret.sav",
                             "sub/../../outside/secret.sav", "dangling.sav", "folder/missing.sav"})
        EXPECT_EQ(Read(name), exdev) << name;
    // An absolute name is refused even when it names a file of the folder.
    EXPECT_EQ(Read(game + "/Inside.sav"), exdev);
    EXPECT_EQ(Read(outside + "/secret.sav"), exdev);
    // Writing through a link is refused as reading is: the outside file
    // stays as it was and nothing is created there.
    for (const char* name : {"relative.sav", "folder/secret.sav", "folder/new.sav", "up/outside/new.sav"}) {
        int fd = confined_open(folder, name, O_WRONLY | O_TRUNC | O_CLOEXEC);
        EXPECT_LT(fd, 0) << name;
        if (fd >= 0)
            close(fd);
    }
    std::ifstream secret(outside + "/secret.sav");
    std::string text((std::istreambuf_iterator<char>(secret)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "secret");
    EXPECT_EQ(Listing(outside), std::vector<std::string>{"secret.sav"});
}

TEST_P(ConfinedFiles, LinksAndOtherCasesInsideTheFolderAreFollowed)
{
    Link("Inside.sav", "link.sav");
    Link("sub", "alias");
    Link("../Inside.sav", "sub/back.sav");
    for (const char* name : {"Inside.sav", "link.sav", "./Inside.sav", "sub/../Inside.sav", "sub/back.sav"})
        EXPECT_EQ(Read(name), "inside") << name;
    EXPECT_EQ(Read("alias/Deep.sav"), "deep");
    EXPECT_EQ(confined_existing_name(folder, "INSIDE.SAV"), "Inside.sav");
    EXPECT_EQ(confined_existing_name(folder, "sub/deep.SAV"), "sub/Deep.sav");
    EXPECT_EQ(confined_existing_name(folder, "alias/deep.sav"), "alias/Deep.sav");
    EXPECT_EQ(confined_existing_name(folder, "link.sav"), "link.sav");
    EXPECT_EQ(confined_existing_name(folder, "none.sav"), "none.sav");
    // The listing of a folder outside is never consulted.
    Link("../outside", "folder");
    EXPECT_EQ(confined_existing_name(folder, "folder/SECRET.sav"), "folder/SECRET.sav");
}

TEST_P(ConfinedFiles, OnlyRegularFilesAreRead)
{
    ASSERT_EQ(mkfifo((game + "/pipe").c_str(), 0644), 0);
    const std::string notRegular = "refused " + std::to_string(EISDIR);
    // A pipe without a writer is refused at once, not waited on.
    EXPECT_EQ(Read("pipe"), notRegular);
    EXPECT_EQ(Read("sub"), notRegular);
    EXPECT_EQ(Read("."), notRegular);
    EXPECT_EQ(Read("none.sav"), "refused " + std::to_string(ENOENT));
}

TEST_P(ConfinedFiles, ATemporaryFileReplacesItsTargetWhole)
{
    Link("../outside/secret.sav", "secret.sav");
    std::string temp;
    int fd = confined_create_temp(folder, temp);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(temp.find('/'), std::string::npos);
    ASSERT_EQ(write(fd, "new", 3), 3);
    close(fd);
    // The link in the folder is replaced; the file it pointed to is not.
    ASSERT_TRUE(confined_replace(folder, temp, "secret.sav"));
    EXPECT_EQ(Read("secret.sav"), "new");
    struct stat entry;
    ASSERT_EQ(lstat((game + "/secret.sav").c_str(), &entry), 0);
    EXPECT_TRUE(S_ISREG(entry.st_mode));
    std::ifstream secret(outside + "/secret.sav");
    std::string text((std::istreambuf_iterator<char>(secret)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "secret");
    // A rename that fails leaves the target and no temporary file.
    fd = confined_create_temp(folder, temp);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_FALSE(confined_replace(folder, temp, "sub"));
    EXPECT_EQ(Listing(game), (std::vector<std::string>{"Inside.sav", "secret.sav", "sub"}));
}

TEST_P(ConfinedFiles, TemporariesOfEndedWritersAreRemoved)
{
    std::string ended = std::to_string(EndedProcess());
    std::string running = std::to_string(getppid());
    std::string own = std::to_string(getpid());
    std::vector<std::string> stale = {".pelmora-" + ended + "-1.tmp", ".pelmora-" + ended + "-4000000000.tmp",
                                      "scores.sav.pelTmp" + ended};
    std::vector<std::string> kept = {".pelmora-" + running + "-1.tmp", ".pelmora-" + own + "-7.tmp",
                                     "scores.sav.pelTmp" + running, "scores.sav.pelTmp" + own,
                                     ".pelmora-" + ended + "-1.tmp.sav", ".pelmora-" + ended + ".tmp",
                                     ".pelmora--1.tmp", ".pelTmp" + ended, "x.pelTmp", "x.pelTmp" + ended + "a",
                                     ".pelmora-0-1.tmp", "Inside.sav", "sub"};
    for (const std::string& name : stale)
        WriteText(game + "/" + name, "left");
    for (const std::string& name : kept)
        if (name != "Inside.sav" && name != "sub")
            WriteText(game + "/" + name, "kept");
    // A folder of a temporary's name is not a temporary file.
    mkdir((game + "/.pelmora-" + ended + "-2.tmp").c_str(), 0755);
    kept.push_back(".pelmora-" + ended + "-2.tmp");
    EXPECT_EQ(confined_remove_stale_temps(folder), 3);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Listing(game), kept);
}

// The end that skips the teardown removes this process's temporary files
// from every folder it made one in, open or not, and nothing else: not the
// temporaries of another running writer, nor a folder or a link of a
// temporary's name.
TEST_P(ConfinedFiles, AnEndWithoutTeardownRemovesTheProcesssOwnTemporaries)
{
    std::string temp, outer;
    int open = confined_create_temp(folder, temp);
    ASSERT_GE(open, 0);
    int outsideFolder = confined_folder_open(outside.c_str());
    ASSERT_GE(outsideFolder, 0);
    int closed = confined_create_temp(outsideFolder, outer);
    ASSERT_GE(closed, 0);
    close(closed);
    close(outsideFolder);
    std::string running = std::to_string(getppid()), own = std::to_string(getpid());
    WriteText(game + "/.pelmora-" + running + "-1.tmp", "kept");
    mkdir((game + "/.pelmora-" + own + "-900000.tmp").c_str(), 0755);
    ASSERT_EQ(symlink("Inside.sav", (game + "/.pelmora-" + own + "-900001.tmp").c_str()), 0);
    confined_remove_own_temps();
    close(open);
    std::vector<std::string> kept = {".pelmora-" + own + "-900000.tmp", ".pelmora-" + own + "-900001.tmp",
                                     ".pelmora-" + running + "-1.tmp", "Inside.sav", "sub"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Listing(game), kept);
    EXPECT_EQ(Listing(outside), std::vector<std::string>{"secret.sav"});
}

TEST_P(ConfinedFiles, EachFolderIsSweptOnceARun)
{
    confined_forget_swept_folders();
    std::string ended = std::to_string(EndedProcess());
    WriteText(game + "/a.sav.pelTmp" + ended, "left");
    WriteText(outside + "/b.sav.pelTmp" + ended, "left");
    EXPECT_EQ(confined_remove_stale_temps_once(folder), 1);
    // The same folder by another descriptor and another spelling.
    WriteText(game + "/c.sav.pelTmp" + ended, "left");
    int again = confined_folder_open((game + "/sub/..").c_str());
    ASSERT_GE(again, 0);
    EXPECT_EQ(confined_remove_stale_temps_once(again), 0);
    close(again);
    EXPECT_EQ(Listing(game), (std::vector<std::string>{"Inside.sav", "c.sav.pelTmp" + ended, "sub"}));
    // Another folder is swept on its first look.
    int other = confined_folder_open(outside.c_str());
    ASSERT_GE(other, 0);
    EXPECT_EQ(confined_remove_stale_temps_once(other), 1);
    close(other);
    confined_forget_swept_folders();
    EXPECT_EQ(confined_remove_stale_temps_once(folder), 1);
}

// The last component of a name a game gives for its own file, the one rule
// that saved variables and a script's fopen share.
TEST(ConfinedNamePart, TheLastComponentOrARefusal)
{
    struct Case {
        const char* in;
        bool ok;
        const char* part;
    } cases[] = {
        {"save.dat", true, "save.dat"}, {"..\\..\\etc\\passwd", true, "passwd"}, {"a/b\\c", true, "c"},
        {"\\My Documents\\save.txt", true, "save.txt"}, {"/abs/x", true, "x"},
        {"../..", false, ".."}, {"dir/.", false, "."}, {"", false, ""}, {"dir/", false, ""}, {"a\\", false, ""},
        {"..", false, ".."}, {".", false, "."}, {"...", true, "..."},
    };
    for (const Case& c : cases) {
        std::string part = "stale";
        EXPECT_EQ(confined_name_part(c.in, part), c.ok) << c.in;
        EXPECT_EQ(part, c.part) << c.in;
    }
}

INSTANTIATE_TEST_SUITE_P(OpenWith, ConfinedFiles, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openat2" : "CheckedByHand";
                         });

} // namespace
