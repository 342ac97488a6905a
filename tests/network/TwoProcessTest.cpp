// Two machines in two processes over UDP on the loopback network: one plays
// a small game alone, the other joins it, both play a scripted run, and
// both end in the same state, the one the script makes. And a hostile
// machine that sends, out of the handshake's turn, what would end the other
// or replace its game.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A UDP port free on both loopback addresses, or 0.
int FreePort()
{
    for (int attempt = 0; attempt < 20; attempt++) {
        int a = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(0x7F000001);
        socklen_t length = sizeof at;
        if (bind(a, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            getsockname(a, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
            close(a);
            continue;
        }
        int b = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in other = at;
        other.sin_addr.s_addr = htonl(0x7F000002);
        bool both = bind(b, reinterpret_cast<sockaddr*>(&other), sizeof other) == 0;
        int port = ntohs(at.sin_port);
        close(a);
        close(b);
        if (both)
            return port;
    }
    return 0;
}

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The exit status of the process, killed when it runs longer than the limit.
int Wait(pid_t pid, int limitMs)
{
    for (int waited = 0;; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (waited > limitMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TwoMachines, AJoinerTakesTheGameAndBothEndTheRunInTheSameState)
{
    int port = FreePort();
    ASSERT_NE(port, 0) << "no UDP port free on 127.0.0.1 and 127.0.0.2";
    std::string dir = testing::TempDir();
    std::string hostOut = dir + "net_peer_host_" + std::to_string(getpid()) + ".txt";
    std::string joinOut = dir + "net_peer_join_" + std::to_string(getpid()) + ".txt";
    pid_t host = Spawn({PEL_NET_PEER, "host", "127.0.0.1", "127.0.0.2", std::to_string(port), hostOut});
    ASSERT_GT(host, 0);
    pid_t joiner = Spawn({PEL_NET_PEER, "join", "127.0.0.2", "127.0.0.1", std::to_string(port), joinOut});
    ASSERT_GT(joiner, 0);
    int joinStatus = Wait(joiner, 30000);
    int hostStatus = Wait(host, 30000);
    EXPECT_EQ(hostStatus, 0);
    EXPECT_EQ(joinStatus, 0);
    std::string hostState = Read(hostOut);
    std::string joinState = Read(joinOut);
    std::remove(hostOut.c_str());
    std::remove(joinOut.c_str());
    EXPECT_EQ(hostState, joinState);
    // What the script makes: the host's hero moved twenty times, the friend
    // claimed and moved by the joiner from where the host had put it, the
    // ball pushed five times by the joiner, the lamp claimed by the joiner
    // and made three quarters transparent by its set's action, the score
    // the host's 5 and four of its goals.
    std::string p = std::to_string(port);
    EXPECT_EQ(joinState, "hero.0 200.000 120.000 frame 0 transparency 0.00 owner 127.0.0.1:" + p + "\n" +
                             "friend.0 12.000 117.000 frame 3 transparency 0.00 owner 127.0.0.2:" + p + "\n" +
                             "ball.0 51.000 2.000 frame 3 transparency 0.00 owner 255.255.255.255:65535\n" +
                             "lamp.0 0.000 0.000 frame 3 transparency 0.75 owner 127.0.0.2:" + p + "\n" +
                             "score 9\n");
}

TEST(TwoMachines, AHostilePeerCanNeitherEndNorReplaceAGameOutOfTurn)
{
    for (const char* forgery : {"forge80", "forge81"}) {
        int port = FreePort();
        ASSERT_NE(port, 0) << "no UDP port free on 127.0.0.1 and 127.0.0.2";
        std::string out = testing::TempDir() + "net_peer_victim_" + std::to_string(getpid()) + ".txt";
        std::remove(out.c_str());
        pid_t victim = Spawn({PEL_NET_PEER, "victim", "127.0.0.1", "127.0.0.2", std::to_string(port), out});
        ASSERT_GT(victim, 0);
        pid_t forger = Spawn({PEL_NET_PEER, forgery, "127.0.0.2", "127.0.0.1", std::to_string(port)});
        ASSERT_GT(forger, 0);
        int forgerStatus = Wait(forger, 30000);
        int victimStatus = Wait(victim, 30000);
        std::string state = Read(out);
        std::remove(out.c_str());
        // The forger was told the identity: the victim handled the forgery
        // first, lived on, and saw the forger leave the handshake.
        EXPECT_EQ(forgerStatus, 0) << forgery;
        EXPECT_EQ(victimStatus, 0) << forgery;
        EXPECT_NE(state.find("hero.0 100.000 100.000 "), std::string::npos) << forgery << "\n" << state;
        EXPECT_NE(state.find("\nscore 5\nremembered 0\n"), std::string::npos) << forgery << "\n" << state;
    }
}

} // namespace
