// A stand-in for the compile driver in tests and benchmarks: compiles a text
// through the preprocessor, the lexer and the parser's top level, runs its
// top-level code when it compiled without error, and rolls a failed text
// back (symbols, macros, string literals, tracked memory), as the driver
// will. Also a recording host function for results: out_i, out_u, out_d,
// out_c and out_s append a line to `ScriptCompiler::output()`.
#pragma once

#include "interpreter/driver/environment.h"
#include "interpreter/text/preprocessor.h"

#include <cstdint>
#include <string>
#include <unordered_set>

class ScriptCompiler {
public:
    // Creates the environment, starts the preprocessor, installs the message
    // collector and, when asked, the recording host functions.
    explicit ScriptCompiler(bool with_output = true);
    ~ScriptCompiler();
    ScriptCompiler(const ScriptCompiler &) = delete;
    ScriptCompiler &operator=(const ScriptCompiler &) = delete;

    // Compiles (and, when `run` and no error, runs) a text; true when it
    // compiled without error. The messages of this text are in messages().
    bool compile(const std::string &text, bool run = true, ScriptTextOrigin origin = SCRIPT_TEXT_GAME);
    // Compiles an engine-composed text (commands and @ allowed).
    bool compile_engine(const std::string &text, bool run = true) {
        return compile(text, run, SCRIPT_TEXT_ENGINE);
    }

    // Value of the last halt (the last top-level expression statement).
    const ScriptValue &result() const;
    int32_t result_int() const { return result().i[0]; }
    double result_double() const { return result().d; }

    const std::string &messages() const { return messages_; }
    static std::string &output();

    ScriptEnvironment *environment() const { return environment_; }
    // Code of the last text's top level as it was compiled (for code-shape
    // tests): opcodes only, halt included.
    const std::string &top_level_listing() const { return listing_; }

    // Runs the fusing pass over every function's code before it runs.
    void set_fuse(bool fuse) { fuse_ = fuse; }

private:
    static void collect(const char *text);
    ScriptEnvironment *environment_ = nullptr;
    std::string messages_;
    std::string listing_;
    bool fuse_ = false;
    std::unordered_set<const Instruction *> fused_;
};

// The opcodes of a code record, separated by blanks ("424 401 471 475").
std::string code_listing(const CodeRecord &code);
