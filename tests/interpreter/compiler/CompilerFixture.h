// Fixture of the compiler tests: a fresh interpreter per test with the
// recording host functions, and helpers that compile a text and return its
// value, its messages or its code.
#pragma once

#include "support/ScriptCompiler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class CompilerFixture : public ::testing::Test {
protected:
    void SetUp() override { compiler = std::make_unique<ScriptCompiler>(); }
    void TearDown() override { compiler.reset(); }

    // Compiles and runs a text that must compile without any message; the
    // value of its last top-level expression statement.
    int32_t value_of(const std::string &text) {
        EXPECT_TRUE(compiler->compile(text)) << text << "\n" << compiler->messages();
        EXPECT_EQ(compiler->messages(), "") << text;
        return compiler->result_int();
    }
    double double_of(const std::string &text) {
        EXPECT_TRUE(compiler->compile(text)) << text << "\n" << compiler->messages();
        EXPECT_EQ(compiler->messages(), "") << text;
        return compiler->result_double();
    }
    // The lines the recording host functions wrote while the text ran.
    std::string output_of(const std::string &text) {
        ScriptCompiler::output().clear();
        EXPECT_TRUE(compiler->compile(text)) << text << "\n" << compiler->messages();
        return ScriptCompiler::output();
    }
    // The messages of a text (compiled, run when it has no error).
    std::string messages_of(const std::string &text) {
        compiler->compile(text);
        return compiler->messages();
    }
    // The same in an interpreter of its own, so the texts of a table do
    // not see each other's names.
    static std::string fresh_messages_of(const std::string &text) {
        ScriptCompiler own;
        own.compile(text);
        return own.messages();
    }

    std::unique_ptr<ScriptCompiler> compiler;
};

// Opcodes of a compiled script function's code, separated by blanks.
std::string function_listing(const char *name);
// Number of times an opcode occurs in a listing.
int opcode_count(const std::string &listing, int opcode);
