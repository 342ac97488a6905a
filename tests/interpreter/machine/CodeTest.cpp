// Code records: growth of instruction arrays, appending with labels and gotos,
// the captured record, and the disposal operations.
#include "VmFixture.h"

#include "interpreter/memory/script_handles.h"
#include "support/ScriptSamplePrograms.h"

#include <cstdlib>
#include <cstring>

namespace {

int count_labels(const CodeLabel *label, const char *name, int32_t index) {
    int n = 0;
    for (; label != nullptr; label = label->next)
        n += std::strcmp(label->name, name) == 0 && label->index == index;
    return n;
}

}  // namespace

class CodeTest : public VmFixture {
protected:
    void TearDown() override {
        code_capture_end();
        script_error_flag = 0;
        script_recovery_flag = 0;
        VmFixture::TearDown();
    }
};

TEST_F(CodeTest, ArraysGrowGeometricallyAndKeepEveryInstruction) {
    CodeRecord record = {};
    struct Step {
        int emitted;
        int32_t capacity;
    };
    const Step steps[] = {{1, 5}, {5, 5}, {6, 10}, {10, 10}, {11, 20}, {21, 40}};
    int emitted = 0;
    for (const Step &step : steps) {
        while (emitted < step.emitted)
            code_emit_int(&record, OP_INT_CONST, emitted++, 0);
        EXPECT_EQ(record.count, step.emitted);
        EXPECT_EQ(record.capacity, step.capacity) << "after " << step.emitted;
    }
    while (emitted < 10000)
        code_emit_int(&record, OP_INT_CONST, emitted++, 7);
    ASSERT_EQ(record.count, 10000);
    EXPECT_GE(record.capacity, record.count);
    for (int i = 0; i < 10000; i++) {
        ASSERT_EQ(record.instructions[i].value.i[0], i);
        ASSERT_EQ(record.instructions[i].opcode, OP_INT_CONST);
    }
    EXPECT_EQ(record.instructions[record.count].opcode, OP_REMOVED);  // the end sentinel
    code_free(&record);
    EXPECT_EQ(record.instructions, nullptr);
    EXPECT_EQ(record.capacity, 0);
}

TEST_F(CodeTest, AppendJoinsArraysAndLabelsAndEmptiesTheSource) {
    CodeRecord destination = {}, source = {};
    for (int i = 0; i < 4; i++)
        code_emit_int(&destination, OP_INT_CONST, i, 0);
    for (int i = 0; i < 3; i++)
        code_emit_int(&source, OP_INT_CONST, 10 + i, 0);
    code_add_label(&destination.labels, "top", 1);
    code_add_label(&source.labels, "top", 0);
    code_add_label(&source.labels, "end", 2);
    code_add_label(&source.gotos, "top", 1);
    messages().clear();
    code_append(&destination, &source);
    EXPECT_EQ(destination.count, 7);
    EXPECT_EQ(destination.capacity, 10);
    EXPECT_EQ(destination.instructions[4].value.i[0], 10);
    EXPECT_EQ(destination.instructions[6].value.i[0], 12);
    EXPECT_EQ(source.count, 0);
    EXPECT_EQ(source.capacity, 0);
    EXPECT_EQ(source.instructions, nullptr);
    EXPECT_EQ(source.labels, nullptr);
    EXPECT_EQ(source.gotos, nullptr);
    EXPECT_NE(messages().find("Duplicate label top"), std::string::npos);
    EXPECT_EQ(count_labels(destination.labels, "top", 1), 1);
    EXPECT_EQ(count_labels(destination.labels, "top", 4), 1);
    EXPECT_EQ(count_labels(destination.labels, "end", 6), 1);
    EXPECT_EQ(count_labels(destination.gotos, "top", 5), 1);
    code_free(&destination);
}

TEST_F(CodeTest, CaptureFollowsTheFirstRecordThroughGrowthAppendAndFree) {
    code_capture_begin();
    CodeRecord first = {}, other = {}, outer = {};
    code_emit_int(&first, OP_INT_CONST, 1, 0);
    code_emit_int(&other, OP_INT_CONST, 2, 0);  // not captured: something already is
    EXPECT_EQ(code_captured.instructions, first.instructions);
    for (int i = 0; i < 20; i++)
        code_emit_int(&first, OP_INT_CONST, i, 0);
    EXPECT_EQ(code_captured.instructions, first.instructions);
    EXPECT_EQ(code_captured.count, first.count);
    EXPECT_EQ(code_captured.capacity, first.capacity);
    code_emit_int(&outer, OP_INT_CONST, 3, 0);
    code_append(&outer, &first);
    EXPECT_EQ(code_captured.instructions, outer.instructions);
    EXPECT_EQ(code_captured.count, 22);
    code_free(&outer);
    EXPECT_EQ(code_captured.instructions, nullptr);
    code_free(&other);
}

TEST_F(CodeTest, TopLevelFreeLeavesBorrowedCodeAlone) {
    CodeRecord owned = {};
    code_emit_int(&owned, OP_INT_CONST, 5, 0);
    code_emit_int(&owned, OP_HALT, 0, 0);
    environment->top_level = owned;
    environment->top_level.capacity = 0;  // installed for a run: borrowed
    code_free_top_level();
    EXPECT_EQ(environment->top_level.instructions, nullptr);
    EXPECT_EQ(owned.instructions[0].value.i[0], 5);  // still alive
    code_free(&owned);

    ScriptAssembler code;
    code.switch_on({}, code.new_label());
    code.halt();
    environment->top_level = code.take();
    code_free_top_level();  // frees the array and its switch table
    EXPECT_EQ(environment->top_level.instructions, nullptr);
    EXPECT_EQ(environment->top_level.count, 0);
    EXPECT_STREQ(environment->top_level.name, "assembled");
}

TEST_F(CodeTest, BorrowedArraysAreCopiedNeverReallocatedOrFreed) {
    CodeRecord owner = {};
    for (int i = 0; i < 5; i++)
        code_emit_int(&owner, OP_INT_CONST, i, 0);
    // An action's code installed for a run: same array, capacity 0.
    CodeRecord borrowed = owner;
    borrowed.capacity = 0;
    code_emit_int(&borrowed, OP_INT_CONST, 99, 0);
    EXPECT_NE(borrowed.instructions, owner.instructions);
    EXPECT_EQ(borrowed.count, 6);
    EXPECT_EQ(borrowed.instructions[4].value.i[0], 4);
    EXPECT_EQ(owner.instructions[4].value.i[0], 4);

    CodeRecord source = owner, destination = {};
    source.capacity = 0;
    code_append(&destination, &source);
    EXPECT_NE(destination.instructions, owner.instructions);
    EXPECT_EQ(destination.count, 5);
    EXPECT_EQ(owner.instructions[0].opcode, OP_INT_CONST);  // still the owner's
    code_free(&destination);
    code_free(&borrowed);
    code_free(&owner);
}

TEST_F(CodeTest, RedefiningAFunctionReplacesAndReleasesItsCode) {
    uint32_t f = script_declare_function("f");
    uint32_t codes = script_handle_count(SCRIPT_HANDLE_CODE);
    for (int32_t value : {1, 2}) {
        ScriptAssembler body;
        body.int_const(value);
        body.ret();
        ASSERT_TRUE(script_define_function(f, body));
        EXPECT_EQ(call(f).i[0], value);
        EXPECT_EQ(script_handle_count(SCRIPT_HANDLE_CODE), codes + 1);
    }
    symbol_free_code(symbol_from_handle(f));
    EXPECT_EQ(script_handle_count(SCRIPT_HANDLE_CODE), codes);
    EXPECT_EQ(code_of_function(symbol_from_handle(f)), nullptr);
}

TEST_F(CodeTest, OnlyTheEightConstantLoadsAreFusable) {
    int fusable = 0;
    for (int opcode = OP_HALT; opcode <= OP_LAST; opcode++)
        fusable += opcode_is_fusable(opcode);
    EXPECT_EQ(fusable, 8);
    for (int opcode : {OP_DOUBLE_CONST, OP_INT_CONST, OP_UNSIGNED_CONST, OP_LONG_CONST,
        OP_ULONG_CONST, OP_LLONG_CONST, OP_PTR_CONST, OP_CONST16})
        EXPECT_TRUE(opcode_is_fusable(opcode)) << opcode;
}
