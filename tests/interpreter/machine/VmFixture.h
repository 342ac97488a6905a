// Fixture of the machine tests: a fresh environment per test, the run-time
// messages collected in one text, script memory blocks for loads and stores,
// and runs of assembled code and of single calls. Symbols a test declares are
// removed when it ends.
#pragma once

#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/machine/vm.h"
#include "support/ScriptAssembler.h"
#include "support/ScriptSamplePrograms.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// Values for constants and expected results: words 0..2, or a double.
inline ScriptValue words(uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0) {
    ScriptValue v = {};
    v.w[0] = w0;
    v.w[1] = w1;
    v.w[2] = w2;
    return v;
}

inline ScriptValue real(double d) {
    ScriptValue v = {};
    v.d = d;
    return v;
}

class VmFixture : public ::testing::Test {
protected:
    void SetUp() override {
        environment = environment_create();
        ASSERT_NE(environment, nullptr);
        symbol_mark = symbol_counter + 1;
        messages().clear();
        script_set_message_callback(&collect);
    }

    void TearDown() override {
        script_set_message_callback(nullptr);
        for (void *block : blocks)
            xmem_free("", 0, block);
        symbol_remove_since(symbol_mark);
        environment_destroy(environment);
        vm_release_levels();
    }

    static std::string &messages() {
        static std::string text;
        return text;
    }
    static void collect(const char *text) { messages() += text; }

    // Runs the assembled code as top-level code; returns the result value.
    ScriptValue run(ScriptAssembler &code) {
        script_run(environment, code.finish());
        return vm_result();
    }

    // Runs a call of `function` with integer arguments (first argument first)
    // and a halt; returns the result value.
    ScriptValue call(uint32_t function, std::initializer_list<int32_t> arguments = {},
                     int opcode = OP_CALL) {
        ScriptAssembler code;
        assemble_call(code, opcode, function, arguments.begin(), int32_t(arguments.size()));
        code.halt();
        return run(code);
    }

    // A zero-filled block of script memory, freed when the test ends.
    uint32_t script_block(uint32_t size) {
        void *block = xmem_alloc("", 0, size);
        blocks.push_back(block);
        return script_space_address(block);
    }
    template <typename T> T &at(uint32_t address) {
        return *static_cast<T *>(script_space_pointer(address));
    }

    static int count_of(const std::string &text, const std::string &what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    ScriptEnvironment *environment = nullptr;
    int32_t symbol_mark = 0;
    std::vector<void *> blocks;
};
