// A small assembler for machine code: tests and benchmarks build code records
// opcode by opcode, with labels for jumps and switch tables, before (and
// independently of) the compiler. Also a few helpers that stand in for the
// compiler's side of a run: defining a script function from a record and
// running a record as the environment's top-level code.
#pragma once

#include "interpreter/machine/code.h"
#include "interpreter/driver/environment.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ScriptAssembler {
public:
    struct Label {
        int id;
    };

    ScriptAssembler();
    ~ScriptAssembler();
    ScriptAssembler(const ScriptAssembler &) = delete;
    ScriptAssembler &operator=(const ScriptAssembler &) = delete;

    Label new_label();
    // Binds the label to the next instruction.
    void bind(Label label);
    int32_t here() const { return record_.count; }

    Instruction &op(int opcode, int32_t value = 0, int32_t extra = 0);
    Instruction &op_value(int opcode, const ScriptValue &value, int32_t extra = 0);
    Instruction &op_pointer(int opcode, void *pointer, int32_t extra = 0);
    // A jump-family instruction (405..415) whose offset is patched to the label.
    Instruction &jump(int opcode, Label target);
    // A switch (404) with its table: cases of value and label (put in
    // increasing order of their values, as the compiler puts them), and a
    // default.
    Instruction &switch_on(std::vector<std::pair<int32_t, Label>> cases, Label otherwise);

    // Shorthands.
    Instruction &bump(int32_t cells = 1) { return op(OP_BUMP, cells); }
    Instruction &int_const(int32_t value) { return op(OP_INT_CONST, value); }
    Instruction &double_const(double value);
    Instruction &pointer_const(uint32_t address, uint32_t lower, uint32_t upper);
    Instruction &halt() { return op(OP_HALT); }
    Instruction &ret() { return op(OP_RETURN); }

    // Resolves the labels; the record is then ready to run. Returns it.
    CodeRecord &finish();
    CodeRecord &record() { return record_; }
    // Hands the record over (labels resolved); the assembler is left empty.
    CodeRecord take();

private:
    struct Fixup {
        int32_t instruction;
        int label;
        int entry;  // -1 for a jump, else the switch-table entry that holds the offset
    };
    CodeRecord record_;
    std::vector<int32_t> labels_;
    std::vector<Fixup> fixups_;
};

// Frees a record made by the assembler (tables, labels, array).
void script_code_free(CodeRecord *record);

// Declares a script function named `name` without code and returns the
// function value: its symbol handle (0 on failure).
uint32_t script_declare_function(const char *name);
// Gives a declared function the assembled code (labels resolved, moved into
// the function's record); the assembler is left empty.
bool script_define_function(uint32_t function, ScriptAssembler &body);

// Registers a host function under a name; returns its handle.
uint32_t script_define_builtin(const char *name, BuiltinHandler handler);

// Runs `code` as the environment's top-level code; the environment's own
// record is put back afterwards.
void script_run(ScriptEnvironment *environment, const CodeRecord &code);
