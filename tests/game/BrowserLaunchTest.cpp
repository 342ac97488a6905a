// The openUrl built-in's browser launch: only http and https addresses, as
// one argument of the desktop's opener with no shell, and no wait for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "GameTestSupport.h"
#include "game/PlayerMain.h"

namespace {

class BrowserLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A stand-in opener that writes its arguments, one a line, and then
        // takes its time, as a browser would.
        script = dir / "opener";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\nsleep 1\n";
        chmod(script.c_str(), 0755);
        SetBrowserLauncher(script.c_str());
    }
    void TearDown() override
    {
        ReapBrowserLaunches(true);
        SetBrowserLauncher(nullptr);
    }
    std::string Arguments()
    {
        for (int i = 0; i < 200; i++) {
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
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LaunchBrowser(url.c_str()), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "no wait";
    EXPECT_EQ(Arguments(), url + "\n");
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

} // namespace
