// The openUrl built-in's browser launch: only http and https addresses, as
// one argument of the desktop's opener with no shell, and no wait for it;
// one opener at a time, reaped as soon as it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "ScriptedGame.h"
#include "game/PlayerMain.h"
#include "scriptapi/ScriptMessages.h"

namespace {

class BrowserLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A stand-in opener that writes its arguments, one a line, and then
        // runs, as a browser would, until the test releases it (or for 30 s
        // at least); it leaves a mark when it ends.
        script = dir / "opener";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                                 "i=0; while [ ! -e \"$0.release\" ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done\n"
                                 "touch \"$0.ended\"\n";
        chmod(script.c_str(), 0755);
        SetBrowserLauncher(script.c_str());
    }
    void TearDown() override
    {
        std::ofstream(script + ".release") << "go\n";
        WaitForBrowserLaunch();
        SetBrowserLauncher(nullptr);
    }
    // The opener's arguments, once it has written them (within 30 s).
    std::string Arguments()
    {
        for (int i = 0; i < 3000; i++) {
            std::ifstream in(script + ".args");
            std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!all.empty())
                return all;
            usleep(10000);
        }
        return {};
    }
    ScratchFolder dir;
    std::string script;
};

TEST_F(BrowserLaunch, WebAddressesGoAsOneArgumentWithoutWaiting)
{
    const std::string url = "https://example.org/a?b=c;d=$(e)&f='g'";
    EXPECT_EQ(LaunchBrowser(url.c_str()), 1);
    // The opener runs until it is released: a launch that waited for it
    // would come back only after it ended.
    EXPECT_FALSE(std::filesystem::exists(script + ".ended")) << "no wait";
    EXPECT_EQ(Arguments(), url + "\n");
}

// The player ignores SIGXFSZ (a write past the file size limit fails as on
// a full disk), and an ignored signal stays ignored across exec: the opener
// starts with the signal's default action, as from a shell.
TEST_F(BrowserLaunch, TheOpenerStartsWithTheFileSizeSignalsDefaultAction)
{
    const std::string marks = dir / "marks";
    std::ofstream(marks) << "#!/bin/sh\ngrep SigIgn /proc/$$/status > \"$0.ignored\"\n";
    chmod(marks.c_str(), 0755);
    SetBrowserLauncher(marks.c_str());
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    EXPECT_EQ(LaunchBrowser("https://example.org/"), 1);
    sigaction(SIGXFSZ, &saved, nullptr);
    WaitForBrowserLaunch();
    std::ifstream in(marks + ".ignored");
    std::string label, mask;
    in >> label >> mask;
    ASSERT_EQ(label, "SigIgn:");
    EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGXFSZ - 1)), 0u) << mask;
}

TEST_F(BrowserLaunch, OtherAddressesAreRefused)
{
    for (const char* url : {"file:///etc/passwd", "-h", "--help http://x", "javascript:alert(1)", "ftp://host/",
                            "http://a b", "http://tab\there", "https://", "", "mailto:x@y"}) {
        EXPECT_EQ(LaunchBrowser(url), 0) << url;
    }
    EXPECT_EQ(LaunchBrowser(nullptr), 0);
    usleep(100000);
    EXPECT_FALSE(std::ifstream(script + ".args").good()) << "nothing was started";
    SetBrowserLauncher((dir / "missing").c_str());
    EXPECT_EQ(LaunchBrowser("http://example.org/"), 0) << "an opener that cannot start";
}

// The processes whose parent is this test, running or ended and not yet
// reaped.
std::vector<pid_t> Children()
{
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (name) state ppid: the name may hold blanks and parentheses.
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == getpid())
            out.push_back(static_cast<pid_t>(std::stol(line)));
    }
    return out;
}

// An opener that logs its start, then runs until the test releases it.
class HeldOpener {
public:
    HeldOpener()
    {
        script = dir / "opener";
        std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> \"$0.log\"\n"
                                 "while [ ! -e \"$0.release\" ]; do sleep 0.02; done\n";
        chmod(script.c_str(), 0755);
        SetBrowserLauncher(script.c_str());
    }
    ~HeldOpener()
    {
        Release();
        WaitForBrowserLaunch();
        SetBrowserLauncher(nullptr);
    }
    void Release() { std::ofstream(script + ".release") << "go\n"; }
    void Hold() { std::filesystem::remove(script + ".release"); }
    // The addresses the openers were started with; waits for `expected`
    // lines, at most 10 s.
    std::vector<std::string> Started(size_t expected)
    {
        std::vector<std::string> lines;
        for (int i = 0; i < 1000; i++) {
            lines.clear();
            std::ifstream in(script + ".log");
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= expected)
                break;
            usleep(10000);
        }
        return lines;
    }
    ScratchFolder dir;
    std::string script;
};

// Whether no child of this test is left, running or unreaped, within 10 s.
bool ChildrenGone()
{
    for (int i = 0; i < 1000; i++) {
        if (Children().empty())
            return true;
        usleep(10000);
    }
    return false;
}

TEST(BrowserLaunches, OneOpenerRunsAtATimeAndIsReapedWhenItEnds)
{
    ASSERT_TRUE(Children().empty());
    HeldOpener opener;
    EXPECT_EQ(LaunchBrowser("http://example.org/1"), 1);
    for (int i = 0; i < 199; i++)
        ASSERT_EQ(LaunchBrowser("http://example.org/2"), kBrowserBusy) << "call " << i;
    EXPECT_EQ(opener.Started(1), std::vector<std::string>{"http://example.org/1"});
    EXPECT_EQ(Children().size(), 1u);
    // Once it ends nothing is left of it, and the next address opens.
    opener.Release();
    EXPECT_TRUE(ChildrenGone()) << "the ended opener is reaped without another launch";
    opener.Hold();
    EXPECT_EQ(LaunchBrowser("http://example.org/3"), 1);
    EXPECT_EQ(opener.Started(2), (std::vector<std::string>{"http://example.org/1", "http://example.org/3"}));
    opener.Release();
    WaitForBrowserLaunch();
    EXPECT_TRUE(ChildrenGone());
}

std::vector<std::string>* scriptMessages = nullptr;
void RecordMessage(const char* text, size_t length)
{
    scriptMessages->emplace_back(text, length);
}

class OpenUrlInAGame : public ScriptedGame {};

TEST_F(OpenUrlInAGame, TwoHundredCallsInOneEventStartOneOpenerAndSayOnceThatTheRestWereDropped)
{
    std::vector<std::string> messages;
    scriptMessages = &messages;
    SetScriptMessageOutput(nullptr, RecordMessage);
    {
        HeldOpener opener;
        ASSERT_NO_FATAL_FAILURE(Play("{ int i; for (i = 0; i < 200; i++) openUrl(\"example.org/x\"); first = i; }"));
        EXPECT_EQ(Variable("first"), 200);
        EXPECT_EQ(opener.Started(1), std::vector<std::string>{"http://example.org/x"});
        EXPECT_EQ(Children().size(), 1u);
        opener.Release();
        EXPECT_TRUE(ChildrenGone());
    }
    SetScriptMessageOutput(nullptr, nullptr);
    scriptMessages = nullptr;
    size_t dropped = 0;
    for (const std::string& m : messages)
        dropped += m.find("openUrl") != std::string::npos && m.find("dropped") != std::string::npos;
    EXPECT_EQ(dropped, 1u);
}

} // namespace

