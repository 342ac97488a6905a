// A suite of window tests that share one private Xvfb: started before the
// suite's first test when the tools the suite names are installed, stopped
// after its last. Each test skips without it.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>

#include "support/XvfbSession.h"

template <typename Param>
class XvfbSuite : public ::testing::TestWithParam<Param> {
protected:
    // For the suite's SetUpTestSuite.
    static void StartServer(std::initializer_list<const char*> tools)
    {
        for (const char* tool : tools)
            if (!ToolExists(tool))
                return;
        server = new XvfbSession;
        if (!server->Start()) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server)
            GTEST_SKIP() << "no Xvfb, or a tool the suite needs";
    }
    static inline XvfbSession* server = nullptr;
};
