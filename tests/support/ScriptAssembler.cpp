// Assembler for machine code records and the stand-ins for the compiler's
// side of a run (see ScriptAssembler.h).
#include "support/ScriptAssembler.h"

#include "interpreter/compiler/symbol_table.h"
#include "interpreter/machine/code_check.h"
#include "interpreter/machine/vm.h"

#include <algorithm>
#include <cstdlib>

// Collects instructions in a code record and settles jump offsets afterwards. Jumps and switches
// are emitted with zero offsets plus a fixup naming instruction and label; finish() writes the
// distances once the labels are bound. take() passes the finished record to the caller, and the
// free functions below install it in a function symbol or run it as top-level code.
ScriptAssembler::ScriptAssembler() : record_{} { record_.name = "assembled"; }

ScriptAssembler::~ScriptAssembler() { script_code_free(&record_); }

ScriptAssembler::Label ScriptAssembler::new_label() {
    // -1 stands for a label not bound yet; the label's id is its index here.
    labels_.push_back(-1);
    return Label{int(labels_.size()) - 1};
}

void ScriptAssembler::bind(Label label) { labels_[size_t(label.id)] = record_.count; }

Instruction &ScriptAssembler::op(int opcode, int32_t value, int32_t extra) {
    return *code_emit_int(&record_, opcode, value, extra);
}

Instruction &ScriptAssembler::op_value(int opcode, const ScriptValue &value, int32_t extra) {
    return *code_emit(&record_, opcode, &value, extra);
}

Instruction &ScriptAssembler::op_pointer(int opcode, void *pointer, int32_t extra) {
    ScriptValue value = {};
    value.ptr = pointer;
    return op_value(opcode, value, extra);
}

Instruction &ScriptAssembler::double_const(double d) {
    ScriptValue value = {};
    value.d = d;
    return op_value(OP_DOUBLE_CONST, value);
}

Instruction &ScriptAssembler::pointer_const(uint32_t address, uint32_t lower, uint32_t upper) {
    ScriptValue value = {};
    value.w[0] = address;
    value.w[1] = lower;
    value.w[2] = upper;
    return op_value(OP_PTR_CONST, value);
}

Instruction &ScriptAssembler::jump(int opcode, Label target) {
    // Read before op() emits, so the count is the index of the jump itself.
    fixups_.push_back(Fixup{record_.count, target.id, -1});
    return op(opcode, 0);
}

Instruction &ScriptAssembler::switch_on(std::vector<std::pair<int32_t, Label>> cases, Label otherwise) {
    // In increasing order of the values, as the compiler puts them.
    std::stable_sort(cases.begin(), cases.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    SwitchTable *table = code_new_switch_table(int32_t(cases.size()));
    int32_t at = record_.count;
    // Entry 0 holds the default's offset, then come pairs of value and offset. Cases 5 and 3 are
    // sorted, giving 3 in entry 1, its offset in 2, 5 in entry 3 and its offset in 4.
    fixups_.push_back(Fixup{at, otherwise.id, 0});
    for (size_t k = 0; k < cases.size(); k++) {
        table->entries[1 + 2 * k].i[0] = cases[k].first;
        fixups_.push_back(Fixup{at, cases[k].second.id, int(2 + 2 * k)});
    }
    return op_pointer(OP_SWITCH, table);
}

CodeRecord &ScriptAssembler::finish() {
    code_check_forget(record_.instructions);  // offsets are patched in place
    for (const Fixup &fixup : fixups_) {
        // Offsets count from the jump's own index: from 4 to a label at 9 is 5, from 20 back to 5
        // is -15. Every label used must be bound by now.
        int32_t offset = labels_[size_t(fixup.label)] - fixup.instruction;
        Instruction &instruction = record_.instructions[fixup.instruction];
        if (fixup.entry < 0)
            instruction.value.i[0] = offset;
        else
            static_cast<SwitchTable *>(instruction.value.ptr)->entries[fixup.entry].i[0] = offset;
    }
    // Labels stay, so more code can be added and finish() called again.
    fixups_.clear();
    return record_;
}

CodeRecord ScriptAssembler::take() {
    finish();
    CodeRecord taken = record_;
    // Without this reset the destructor would free the arrays the caller now owns. Labels made
    // earlier are no longer valid after take().
    record_ = CodeRecord{};
    record_.name = "assembled";
    labels_.clear();
    return taken;
}

void script_code_free(CodeRecord *record) {
    // Switch tables are reached through the instructions, so they go before the instruction array.
    code_free_tables(record);
    code_free(record);
    code_free_labels(record);
}

// The handle exists before any code does, which lets a recursive body name its own function.
uint32_t script_declare_function(const char *name) {
    Symbol *symbol = symbol_insert(NAME_SPACE_ORDINARY, name, 20);
    if (symbol == nullptr || !symbol_allocate_slot(symbol, 1))
        return 0;
    symbol->level = 1;
    return symbol_handle(symbol);
}

bool script_define_function(uint32_t function, ScriptAssembler &body) {
    Symbol *symbol = symbol_from_handle(function);
    // An unknown handle returns before take(), leaving the assembler's code in place.
    if (symbol == nullptr)
        return false;
    CodeRecord code = body.take();
    bool defined = code_set_function(symbol, &code);
    script_code_free(&code);  // whatever code_set_function did not take
    return defined;
}

uint32_t script_define_builtin(const char *name, BuiltinHandler handler) {
    Symbol *symbol = add_builtin_function(name, handler);
    return symbol != nullptr ? symbol->value.w[0] : 0;
}

void script_run(ScriptEnvironment *environment, const CodeRecord &code) {
    // A shallow copy of the environment's record. The code run shares its instruction array with
    // the caller, who still owns it.
    CodeRecord saved = environment->top_level;
    environment->top_level = code;
    environment->top_level.capacity = 0;  // borrowed: never freed through the environment
    vm_run(environment);
    environment->top_level = saved;
}
