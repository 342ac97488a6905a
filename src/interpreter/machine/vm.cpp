// The virtual machine: one dispatch function, one handler per opcode.
//
// Hot state lives in locals: the instruction pointer, the code start, the top
// cell of the evaluation block, the block's usable limit and the bases of the
// global cells and the running frame. Cell arrays of the environment never
// move, so the bases stay valid across calls; the evaluation block may grow,
// and every handler that raises the top goes through ROOM, which re-derives
// the top from its index after a growth.
//
// The machine's state between instructions (evaluation blocks, call stack,
// setjmp records, frame blocks) is host memory that no script address
// reaches (machine_state.h): a script can corrupt its own data, never the
// machine's linkage. Loads and stores through script addresses are checked
// against the committed pages of the script address space; the value
// operations are in machine_values.h, the fill loop run out of the dispatch
// in store_loop.h.
//
// The run limit (run_limit.h) is one word raised from outside: the dispatch
// tests it at every jump back, every script and host call (before it, and
// after a host call returns) and every return, and the fill loop at every
// round; a copy of a block tests it between pieces.
//
// Code is checked once before it first runs (code_check.h), so handlers
// trust jump targets, operand depths and cell indexes; what depends on data
// (stack growth, argument counts, addresses, __longjmp buffers) is checked
// as it runs. Every end of a run, faults included, frees the frame blocks of
// the calls it leaves, and code retired during a run is freed when the
// outermost run ends.
#include "interpreter/machine/vm.h"

#include "interpreter/compiler/symbol_table.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/code_check.h"
#include "interpreter/machine/frame_blocks.h"
#include "interpreter/machine/fuse.h"
#include "interpreter/machine/machine_state.h"
#include "interpreter/machine/machine_values.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/machine/script_access.h"
#include "interpreter/machine/store_loop.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

const char *const VM_SUPPORT_CONTACT = "support@pelmora.example";

namespace {

using namespace vm_core;

void execute(ScriptEnvironment *environment, int depth);

void (*abandon_listener)(uint64_t run) = nullptr;

}  // namespace

uint64_t vm_run_number() { return vm.run_serial; }

void vm_set_abandon_listener(void (*listener)(uint64_t run)) { abandon_listener = listener; }

void vm_run(ScriptEnvironment *environment) {
    if (environment == nullptr) {
        vm.status = VM_DONE;
        return;
    }
    if (VmStatus refused = ensure_block(vm.depth); refused != VM_DONE) {
        vm.status = refused;
        return;
    }
    if (vm.depth == 0) {
        run_limit_begin();
        vm.stop_reported = false;
    }
    // This run's number once it runs: every run it nests takes a later one.
    const uint64_t run = vm.run_serial + 1;
    int depth = vm.depth++;
    ScriptEnvironment *outer = vm.environment;
    vm.environment = environment;
    int32_t call_base = vm.call_count;
    bool outer_refused = vm.host_refused;  // a nested run answers for its own host calls
    vm.host_refused = false;
    execute(environment, depth);
    vm.host_refused = outer_refused;
    vm.call_count = call_base;
    vm.environment = outer;
    // Every abnormal end leaves here with VM_FAULT, at the depth it happened.
    bool abandoned = vm.status == VM_FAULT;
    if (--vm.depth == 0) {
        environment->machine_local_count = 0;
        code_release_retired();
        script_space_decommit_freed();
    }
    if (abandoned && abandon_listener != nullptr)
        abandon_listener(run);
}

void vm_run_code(ScriptEnvironment *environment, const CodeRecord *code) {
    if (environment == nullptr || code == nullptr || code->instructions == nullptr || code->count <= 0)
        return;
    CodeRecord saved = environment->top_level;
    environment->top_level.count = code->count;
    environment->top_level.capacity = 0;
    environment->top_level.instructions = code->instructions;
    environment->top_level.labels = nullptr;
    environment->top_level.gotos = nullptr;
    environment->top_level.link = nullptr;
    vm_run(environment);
    environment->top_level = saved;
}

namespace {

// Stops the run with a run-time message; the machine's state is left as the
// entry set it up, never half-way through a call.
// The table covers every 16-bit opcode, so dispatch needs no range test:
// numbers outside 400..1039 lead to the unknown-opcode exit like the gaps.
#define DISPATCH() goto *table[ip->opcode]
// Tests the run limit at a jump back, a call or a return: a run that
// neither loops nor recurses ends by itself.
#define LIMIT_CHECK()                                \
    do {                                             \
        if (__builtin_expect(run_limit_reached(), 0)) \
            goto fault_stopped;                      \
    } while (0)
#define NEXT(n)                                                  \
    do {                                                         \
        int32_t n_ = (n);                                        \
        if (n_ <= 0)                                             \
            LIMIT_CHECK();                                       \
        ip += n_;                                                \
        DISPATCH();                                              \
    } while (0)
// Confines a load or store to the committed pages of the script address space.
#define CHECK(address, size)                                \
    do {                                                    \
        uint32_t a_ = (address), s_ = (size);               \
        if (!script_range_accessible(a_, s_)) {             \
            bad_address = a_;                               \
            bad_size = s_;                                  \
            goto fault_memory;                              \
        }                                                   \
    } while (0)
#define CELL() CELL_AT(0)
#define SEGMENT_CELL(segment, index) (((segment) ? fp : gp) + (index))
#define CELL_AT(word) ((ip->extra ? fp : gp) + ip->value.i[word])
// Makes sure cells t + 1 .. t + n (and the slack above) exist; may move the block.
#define ROOM(n)                                                                   \
    do {                                                                          \
        if (t + (n) >= limit) {                                                   \
            int64_t top_ = t - base;                                              \
            if (top_ + (n) + SLACK_CELLS >= VM_BLOCK_CELL_LIMIT ||                \
                !grow_block(depth, int32_t(top_ + (n) + SLACK_CELLS + 1)))        \
                goto fault_stack;                                                 \
            base = vm.blocks[depth] + GUARD_CELLS;                                \
            limit = base + vm.capacity[depth] - SLACK_CELLS;                      \
            t = base + top_;                                                      \
        }                                                                         \
    } while (0)
#define RAISE(n)                          \
    do {                                  \
        int32_t n_ = (n);                 \
        if (n_ > 0)                       \
            ROOM(n_);                     \
        else if (t + n_ < base)           \
            goto fault_stack;             \
        t += n_;                          \
    } while (0)
// A two-operand operator in its three forms: plain (below op top, pop),
// mode 3 (top op immediate, three slots) and mode 2 (below op immediate, pop,
// two slots). A is the cell that receives the result, B the right operand;
// THEN(n) continues n slots on.
#define BINARY_THEN(name, THEN, ...)                                          \
    P_##name : {                                                              \
        ValueCell *A = t - 1;                                                 \
        const ScriptValue &B = t->value;                                      \
        __VA_ARGS__;                                                          \
        t--;                                                                  \
        THEN(1);                                                              \
    }                                                                         \
    M3_##name : {                                                             \
        ValueCell *A = t;                                                     \
        const ScriptValue &B = ip->value;                                     \
        __VA_ARGS__;                                                          \
        THEN(3);                                                              \
    }                                                                         \
    M2_##name : {                                                             \
        ValueCell *A = t - 1;                                                 \
        const ScriptValue &B = ip->value;                                     \
        __VA_ARGS__;                                                          \
        t--;                                                                  \
        THEN(2);                                                              \
    }
#define BINARY(name, ...) BINARY_THEN(name, NEXT, __VA_ARGS__)
// An operator that reads word 0 of its right operand alone, with a fourth
// form: a variable as the right operand (bump, word load, operator; three
// slots).
#define WORD_BINARY_THEN(name, THEN, ...)                                     \
    BINARY_THEN(name, THEN, __VA_ARGS__)                                      \
    CELL_FORMS(name, THEN, LOAD_WORD, __VA_ARGS__)
#define WORD_BINARY(name, ...) WORD_BINARY_THEN(name, NEXT, __VA_ARGS__)
// The forms of an operator with a variable operand: as the right operand
// (bump, load, operator; three slots) and as the left one with an immediate
// on the right (load, then the mode-3 code; four slots, the cell in value
// word 2). LOAD copies what the variable's load would fill.
#define CELL_FORMS(name, THEN, LOAD, ...)                                     \
    V3_##name : {                                                             \
        ValueCell *A = t;                                                     \
        const ScriptValue &B = CELL()->value;                                 \
        __VA_ARGS__;                                                          \
        THEN(3);                                                              \
    }                                                                         \
    VI_##name : {                                                             \
        ValueCell *A = t;                                                     \
        LOAD(A->value, CELL_AT(2)->value);                                    \
        const ScriptValue &B = ip->value;                                     \
        __VA_ARGS__;                                                          \
        if (ip->aux != 0)                                                     \
            goto push_result;                                                 \
        THEN(4);                                                              \
    }
#define LOAD_WORD(to, from) ((to).w[0] = (from).w[0])
#define LOAD_DOUBLE(to, from) ((to).d = (from).d)
#define DOUBLE_BINARY_THEN(name, THEN, ...)                                   \
    BINARY_THEN(name, THEN, __VA_ARGS__)                                      \
    CELL_FORMS(name, THEN, LOAD_DOUBLE, __VA_ARGS__)
#define DOUBLE_BINARY(name, ...) DOUBLE_BINARY_THEN(name, NEXT, __VA_ARGS__)
// A comparison is nearly always followed by an int branch on its result:
// that branch runs here, as its own handler would, without a dispatch. The
// check has seen the branch as the instruction it is.
#define THEN_BRANCH(n)                            \
    do {                                          \
        ip += (n);                                \
        if (ip->opcode == OP_JNZ_INT) {           \
            if (t->value.w[0] != 0) {             \
                t->value.w[0] = 1;                \
                NEXT(ip->value.i[0]);             \
            }                                     \
            NEXT(1);                              \
        }                                         \
        if (ip->opcode == OP_JZ_INT) {            \
            if (t->value.w[0] == 0)               \
                NEXT(ip->value.i[0]);             \
            t->value.w[0] = 1;                    \
            NEXT(1);                              \
        }                                         \
        DISPATCH();                               \
    } while (0)
#define WORD_COMPARE(name, ...) WORD_BINARY_THEN(name, THEN_BRANCH, __VA_ARGS__)
#define DOUBLE_COMPARE(name, ...) DOUBLE_BINARY_THEN(name, THEN_BRANCH, __VA_ARGS__)
#define W0 A->value.w[0]
#define SIGNED(x) signed_word(x)

#if defined(__GNUC__) && !defined(__clang__)
// Keeps copy_value a copy per word (see there).
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
void execute(ScriptEnvironment *env, int depth) {
    static void *table[65536];
    static bool table_ready = false;
    if (!table_ready) {
        for (void *&entry : table)
            entry = &&op_unknown;
#define SET(op, label) table[op] = &&label
// The fused codes of an operator come from the fusing pass's own table.
#define FUSE(op, name)                                            \
    do {                                                          \
        int m3_ = fuse_operator_code(op);                         \
        table[op] = &&P_##name;                                   \
        table[m3_] = &&M3_##name;                                 \
        table[m3_ + FUSE_OPERATOR_COUNT] = &&M2_##name;           \
    } while (0)
#define FUSE_WORD(op, name)                                       \
    do {                                                          \
        FUSE(op, name);                                           \
        table[fuse_cell_operator_code(op)] = &&V3_##name;         \
        table[fuse_cell_immediate_code(op)] = &&VI_##name;        \
    } while (0)
        // Control.
        SET(OP_HALT, L_halt); SET(OP_BUMP, L_bump); SET(OP_SETJMP, L_setjmp);
        SET(OP_LONGJMP, L_longjmp); SET(OP_SWITCH, L_switch); SET(OP_JUMP, L_jump);
        SET(OP_JZ_INT, L_jz_word); SET(OP_JZ_LONG, L_jz_word); SET(OP_JZ_DOUBLE, L_jz_double);
        SET(OP_JZ_POINTER, L_jz_word); SET(OP_JZ_LLONG, L_jz_word);
        SET(OP_JNZ_INT, L_jnz_word); SET(OP_JNZ_LONG, L_jnz_word); SET(OP_JNZ_DOUBLE, L_jnz_double);
        SET(OP_JNZ_POINTER, L_jnz_word); SET(OP_JNZ_LLONG, L_jnz_word);
        SET(OP_DUP, L_dup); SET(OP_ADDRESS_OF, L_address_of); SET(OP_SCALED_STEP, L_scaled_step);

        // Variables.
        SET(OP_LOAD_CHAR, L_ld_char_v); SET(OP_LOAD_UCHAR, L_ld_uchar_v);
        SET(OP_LOAD_SHORT, L_ld_short_v); SET(OP_LOAD_USHORT, L_ld_ushort_v);
        SET(OP_LOAD_INT, L_ld_word_v); SET(OP_LOAD_UNSIGNED, L_ld_word_v);
        SET(OP_LOAD_LONG, L_ld_word_v); SET(OP_LOAD_ULONG, L_ld_word_v);
        SET(OP_LOAD_LLONG, L_ld_word_v); SET(OP_LOAD_SAFE_PTR, L_ld_safe_v);
        SET(OP_LOAD_UNSAFE_PTR, L_ld_unsafe_v); SET(OP_LOAD_FLOAT, L_ld_float_v);
        SET(OP_LOAD_DOUBLE, L_ld_double_v);
        SET(OP_STORE_CHAR, L_st_char_v); SET(OP_STORE_SHORT, L_st_short_v);
        SET(OP_STORE_INT, L_st_word_v); SET(OP_STORE_UNSIGNED, L_st_word_v);
        SET(OP_STORE_LONG, L_st_word_v); SET(OP_STORE_ULONG, L_st_word_v);
        SET(OP_STORE_LLONG, L_st_word_v); SET(OP_STORE_UNSAFE_PTR, L_st_word_v);
        SET(OP_STORE_SAFE_PTR, L_st_safe_v); SET(OP_STORE_FLOAT, L_st_float_v);
        SET(OP_STORE_DOUBLE, L_st_double_v); SET(OP_PUSH_ARG, L_push_arg);

        // Double family.
        SET(OP_DOUBLE_ADD_IMM, L_daddimm); SET(OP_DOUBLE_SUB_IMM, L_dsubimm);
        SET(OP_DOUBLE_CONST, L_const); SET(OP_DOUBLE_LOAD_AT, L_ld_double_at);
        SET(OP_DOUBLE_NEG, L_dneg); SET(OP_DOUBLE_TO_BOOL, L_dtobool); SET(OP_DOUBLE_NOT, L_dnot);
        SET(OP_DOUBLE_TO_INT, L_d2i); SET(OP_DOUBLE_TO_LONG, L_d2i);
        SET(OP_DOUBLE_TO_LLONG, L_d2ll); SET(OP_DOUBLE_TO_FLOAT, L_d2f);
        FUSE_WORD(OP_DOUBLE_ADD, dadd); FUSE_WORD(OP_DOUBLE_SUB, dsub);
        FUSE_WORD(OP_DOUBLE_DIV, ddiv); FUSE_WORD(OP_DOUBLE_MUL, dmul);
        FUSE_WORD(OP_DOUBLE_LT, dlt); FUSE_WORD(OP_DOUBLE_LE, dle); FUSE_WORD(OP_DOUBLE_EQ, deq);
        FUSE_WORD(OP_DOUBLE_NE, dne); FUSE_WORD(OP_DOUBLE_GT, dgt); FUSE_WORD(OP_DOUBLE_GE, dge);
        FUSE_WORD(OP_DOUBLE_LOR, dlor); FUSE(OP_DOUBLE_STORE_AT, st_double);

        // Int family.
        SET(OP_INT_ADD_IMM, L_iaddimm); SET(OP_INT_SUB_IMM, L_isubimm); SET(OP_INT_CONST, L_const);
        SET(OP_INT_LOAD_AT, L_ld_word_at); SET(OP_INT_NEG, L_ineg); SET(OP_INT_TO_BOOL, L_itobool);
        SET(OP_INT_NOT, L_inot); SET(OP_INT_COMPL, L_icompl); SET(OP_INT_LOW_BYTE, L_lowbyte);
        SET(OP_INT_LOW_HALF, L_lowhalf); SET(OP_INT_TO_PTR, L_nop); SET(OP_INT_TO_DOUBLE, L_i2d);
        SET(OP_INT_NOP_1, L_nop); SET(OP_INT_NOP_2, L_nop);
        FUSE(OP_INT_STORE_AT, st_word); FUSE_WORD(OP_INT_ADD, iadd); FUSE_WORD(OP_INT_SUB, isub);
        FUSE_WORD(OP_INT_DIV, idiv); FUSE_WORD(OP_INT_MUL, imul); FUSE_WORD(OP_INT_LT, ilt);
        FUSE_WORD(OP_INT_LE, ile);
        FUSE_WORD(OP_INT_EQ, ieq); FUSE_WORD(OP_INT_NE, ine); FUSE_WORD(OP_INT_GT, igt);
        FUSE_WORD(OP_INT_GE, ige);
        FUSE_WORD(OP_INT_LOR, ilor); FUSE_WORD(OP_INT_AND, iand); FUSE_WORD(OP_INT_OR, ior);
        FUSE_WORD(OP_INT_XOR, ixor); FUSE_WORD(OP_INT_REM, irem); FUSE_WORD(OP_INT_SHL, ishl);
        FUSE_WORD(OP_INT_SHR, isar);

        // Unsigned family.
        SET(OP_UNSIGNED_ADD_IMM, L_iaddimm); SET(OP_UNSIGNED_SUB_IMM, L_isubimm);
        SET(OP_UNSIGNED_CONST, L_const); SET(OP_UNSIGNED_LOAD_AT, L_ld_word_at);
        SET(OP_UNSIGNED_NEG, L_ineg); SET(OP_UNSIGNED_NOT, L_inot);
        SET(OP_UNSIGNED_COMPL, L_icompl);
        SET(OP_UNSIGNED_TO_PTR, L_nop); SET(OP_UNSIGNED_TO_DOUBLE, L_u2d);
        SET(OP_UNSIGNED_NOP_1, L_nop); SET(OP_UNSIGNED_NOP_2, L_nop);
        FUSE(OP_UNSIGNED_STORE_AT, st_word); FUSE_WORD(OP_UNSIGNED_ADD, iadd);
        FUSE_WORD(OP_UNSIGNED_SUB, isub); FUSE_WORD(OP_UNSIGNED_DIV, udiv);
        FUSE_WORD(OP_UNSIGNED_MUL, imul);
        FUSE_WORD(OP_UNSIGNED_LT, ult); FUSE_WORD(OP_UNSIGNED_LE, ule);
        FUSE_WORD(OP_UNSIGNED_EQ, ieq);
        FUSE_WORD(OP_UNSIGNED_NE, ine); FUSE_WORD(OP_UNSIGNED_GT, ugt);
        FUSE_WORD(OP_UNSIGNED_GE, uge);
        FUSE_WORD(OP_UNSIGNED_LOR, ilor); FUSE_WORD(OP_UNSIGNED_AND, iand);
        FUSE_WORD(OP_UNSIGNED_OR, ior);
        FUSE_WORD(OP_UNSIGNED_XOR, ixor); FUSE_WORD(OP_UNSIGNED_REM, urem);
        FUSE_WORD(OP_UNSIGNED_SHL, ishl);
        FUSE_WORD(OP_UNSIGNED_SHR, ushr);

        // Long family.
        SET(OP_LONG_ADD_IMM, L_iaddimm); SET(OP_LONG_SUB_IMM, L_isubimm);
        SET(OP_LONG_CONST, L_const);
        SET(OP_LONG_LOAD_AT, L_ld_word_at); SET(OP_LONG_NEG, L_ineg);
        SET(OP_LONG_TO_BOOL, L_itobool);
        SET(OP_LONG_NOT, L_inot); SET(OP_LONG_COMPL, L_icompl); SET(OP_LONG_NOP, L_nop);
        SET(OP_LONG_TO_PTR, L_nop); SET(OP_LONG_TO_DOUBLE, L_i2d); SET(OP_LONG_TO_LLONG, L_nop);
        FUSE(OP_LONG_STORE_AT, st_word); FUSE_WORD(OP_LONG_ADD, iadd); FUSE_WORD(OP_LONG_SUB, isub);
        FUSE_WORD(OP_LONG_DIV, idiv); FUSE_WORD(OP_LONG_MUL, imul); FUSE_WORD(OP_LONG_LT, ilt);
        FUSE_WORD(OP_LONG_LE, ile); FUSE_WORD(OP_LONG_EQ, ieq); FUSE_WORD(OP_LONG_NE, ine);
        FUSE_WORD(OP_LONG_GT, igt);
        FUSE_WORD(OP_LONG_GE, ige); FUSE_WORD(OP_LONG_LOR, ilor); FUSE_WORD(OP_LONG_AND, iand);
        FUSE_WORD(OP_LONG_OR, ior); FUSE_WORD(OP_LONG_XOR, ixor); FUSE_WORD(OP_LONG_REM, irem);
        FUSE_WORD(OP_LONG_SHL, ishl); FUSE_WORD(OP_LONG_SHR, isar);

        // Unsigned long family.
        SET(OP_ULONG_ADD_IMM, L_iaddimm); SET(OP_ULONG_SUB_IMM, L_isubimm);
        SET(OP_ULONG_CONST, L_const); SET(OP_ULONG_LOAD_AT, L_ld_word_at);
        SET(OP_ULONG_NEG, L_ineg); SET(OP_ULONG_NOT, L_inot); SET(OP_ULONG_COMPL, L_icompl);
        SET(OP_ULONG_NOP, L_nop); SET(OP_ULONG_TO_PTR, L_nop); SET(OP_ULONG_TO_DOUBLE, L_u2d);
        SET(OP_ULONG_TO_LLONG, L_nop);
        FUSE(OP_ULONG_STORE_AT, st_word); FUSE_WORD(OP_ULONG_ADD, iadd);
        FUSE_WORD(OP_ULONG_SUB, isub);
        FUSE_WORD(OP_ULONG_DIV, udiv); FUSE_WORD(OP_ULONG_MUL, imul); FUSE_WORD(OP_ULONG_LT, ult);
        FUSE_WORD(OP_ULONG_LE, ule); FUSE_WORD(OP_ULONG_EQ, ieq); FUSE_WORD(OP_ULONG_NE, ine);
        FUSE_WORD(OP_ULONG_GT, ugt); FUSE_WORD(OP_ULONG_GE, uge); FUSE_WORD(OP_ULONG_LOR, ilor);
        FUSE_WORD(OP_ULONG_AND, iand); FUSE_WORD(OP_ULONG_OR, ior); FUSE_WORD(OP_ULONG_XOR, ixor);
        FUSE_WORD(OP_ULONG_REM, urem); FUSE_WORD(OP_ULONG_SHL, ishl); FUSE_WORD(OP_ULONG_SHR, ushr);

        // Long long family (word 0 only).
        SET(OP_LLONG_ADD_IMM, L_iaddimm); SET(OP_LLONG_SUB_IMM, L_isubimm);
        SET(OP_LLONG_CONST, L_const); SET(OP_LLONG_LOAD_AT, L_ld_word_at);
        SET(OP_LLONG_NEG, L_ineg); SET(OP_LLONG_TO_BOOL, L_itobool); SET(OP_LLONG_NOT, L_inot);
        SET(OP_LLONG_COMPL, L_icompl); SET(OP_LLONG_NOP_1, L_nop); SET(OP_LLONG_NOP_2, L_nop);
        SET(OP_LLONG_TO_PTR, L_nop); SET(OP_LLONG_TO_DOUBLE, L_i2d);
        FUSE(OP_LLONG_STORE_AT, st_word); FUSE_WORD(OP_LLONG_ADD, iadd);
        FUSE_WORD(OP_LLONG_SUB, isub);
        FUSE_WORD(OP_LLONG_DIV, idiv); FUSE_WORD(OP_LLONG_MUL, imul); FUSE_WORD(OP_LLONG_LT, ilt);
        FUSE_WORD(OP_LLONG_LE, ile); FUSE_WORD(OP_LLONG_EQ, ieq); FUSE_WORD(OP_LLONG_NE, ine);
        FUSE_WORD(OP_LLONG_GT, igt); FUSE_WORD(OP_LLONG_GE, ige); FUSE_WORD(OP_LLONG_LOR, ilor);
        FUSE_WORD(OP_LLONG_AND, iand); FUSE_WORD(OP_LLONG_OR, ior); FUSE_WORD(OP_LLONG_XOR, ixor);
        FUSE_WORD(OP_LLONG_REM, irem); FUSE_WORD(OP_LLONG_SHL, ishl); FUSE_WORD(OP_LLONG_SHR, isar);

        // Pointer family.
        SET(OP_PTR_LOAD, L_ld_safe_at); SET(OP_PTR_ADD_IMM, L_iaddimm);
        SET(OP_PTR_SUB_IMM, L_isubimm);
        SET(OP_PTR_CONST, L_const); SET(OP_PTR_TO_BOOL, L_itobool); SET(OP_PTR_NOT, L_inot);
        SET(OP_PTR_NOP_1, L_nop); SET(OP_PTR_NOP_2, L_nop);
        FUSE(OP_PTR_STORE, st_safe); FUSE_WORD(OP_PTR_ADD, iadd); FUSE_WORD(OP_PTR_ADD_ALT, iadd);
        FUSE_WORD(OP_PTR_SUB, isub); FUSE_WORD(OP_PTR_DIFF, isub); FUSE_WORD(OP_PTR_LT, ult);
        FUSE_WORD(OP_PTR_LE, ule);
        FUSE_WORD(OP_PTR_EQ, ieq); FUSE_WORD(OP_PTR_NE, ine); FUSE_WORD(OP_PTR_GT, ugt);
        FUSE_WORD(OP_PTR_GE, uge);
        FUSE_WORD(OP_PTR_LOR, ilor);

        // Others.
        SET(OP_LOAD_UCHAR_AT, L_ld_uchar_at); SET(OP_LOAD_CHAR_AT, L_ld_char_at);
        SET(OP_RSUB_256, L_rsub256); SET(OP_LOAD_USHORT_AT, L_ld_ushort_at);
        SET(OP_LOAD_SHORT_AT, L_ld_short_at); SET(OP_LOAD_FLOAT_AT, L_ld_float_at);
        SET(OP_SET_ARG_TYPE, L_set_arg_type); SET(OP_CONST16, L_const);
        SET(OP_FRAME_ALLOC, L_frame_alloc); SET(OP_FRAME_FREE, L_frame_free);
        SET(OP_INIT_COPY, L_init_copy); SET(OP_BLOCK_COPY, L_block_copy);
        SET(OP_LOCAL_RELEASE, L_local_release); SET(OP_LOCAL_RESERVE, L_local_reserve);
        SET(OP_CALL_HOST, L_call_host); SET(OP_CALL, L_call); SET(OP_RETURN, L_return);
        SET(OP_NOP, L_nop); SET(OP_AGGREGATE_ADDRESS, L_aggregate_address);
        SET(OP_LOAD_UNSAFE_PTR_AT, L_ld_unsafe_at);
        FUSE(OP_STORE_CHAR_AT, st_char); FUSE(OP_STORE_SHORT_AT, st_short);
        FUSE(OP_STORE_FLOAT_AT, st_float); FUSE(OP_STORE_UNSAFE_PTR_AT, st_word);

        // Fused pairs.
        SET(OP_FUSED_LOAD_PTR_BUMP, L_f674); SET(OP_FUSED_BUMP_LONG_CONST, L_f675);
        SET(OP_FUSED_LOAD_PTR_LOAD, L_f676); SET(OP_FUSED_LONG_LE_JZ, L_f677);
        SET(OP_FUSED_BUMP_INT_CONST, L_f678); SET(OP_FUSED_LOAD_DOUBLE_PUSH, L_f679);
        SET(OP_FUSED_LOAD_INT_BUMP, L_f680); SET(OP_FUSED_CONST_INDEX, L_const_index);
        SET(OP_FUSED_STORE_LOAD, L_store_load);
        SET(OP_FUSED_LOAD_OPERATE, L_load_operate);
        SET(OP_FUSED_CALL_SETUP, L_call_setup); SET(OP_FUSED_BUMP_CALL_SETUP, L_bump_call_setup);
        SET(OP_FUSED_CONST_CALL, L_const_call); SET(OP_FUSED_CONST_CALL_HOST, L_const_call_host);
        SET(OP_FUSED_FIELD_DOUBLE, L_field_double); SET(OP_FUSED_FIELD_WORD, L_field_word);
        SET(OP_FUSED_POINTEE_DOUBLE, L_pointee_double); SET(OP_FUSED_POINTEE_WORD, L_pointee_word);
        SET(OP_FUSED_FIELD_ADDRESS, L_field_address); SET(OP_FUSED_DUP_LOAD_DOUBLE, L_dup_load_double);
        SET(OP_FUSED_BUMP_LOAD_DOUBLE, L_bump_load_double);
        SET(OP_FUSED_FIELD_UPDATE_DOUBLE, L_field_update_double);
        SET(OP_FUSED_BUMP_POINTEE_DOUBLE, L_bump_pointee_double);
        SET(OP_FUSED_BUMP_FIELD_DOUBLE, L_bump_field_double);
        SET(OP_FUSED_DOUBLE_OP_STORE_AT_FIRST + 0, L_dadd_store_at);
        SET(OP_FUSED_DOUBLE_OP_STORE_AT_FIRST + 1, L_dsub_store_at);
        SET(OP_FUSED_DOUBLE_OP_STORE_AT_FIRST + 2, L_ddiv_store_at);
        SET(OP_FUSED_DOUBLE_OP_STORE_AT_FIRST + 3, L_dmul_store_at);
        SET(OP_FUSED_DOUBLE_OP_STORE_FIRST + 0, L_dadd_store);
        SET(OP_FUSED_DOUBLE_OP_STORE_FIRST + 1, L_dsub_store);
        SET(OP_FUSED_DOUBLE_OP_STORE_FIRST + 2, L_ddiv_store);
        SET(OP_FUSED_DOUBLE_OP_STORE_FIRST + 3, L_dmul_store);
        SET(OP_FUSED_PUSH_WORD_VAR, L_push_word_var); SET(OP_FUSED_PUSH_DOUBLE_VAR, L_push_double_var);
        SET(OP_FUSED_SCALED_STEP_VAR, L_scaled_step_var);
        SET(OP_FUSED_RETURN_WORD_VAR, L_return_word_var);
        SET(OP_FUSED_ADD_RETURN, L_add_return);
        SET(OP_FUSED_ELEMENT_LOAD_FIRST + 0, L_element_uchar);
        SET(OP_FUSED_ELEMENT_LOAD_FIRST + 1, L_element_char);
        SET(OP_FUSED_ELEMENT_LOAD_FIRST + 2, L_element_ushort);
        SET(OP_FUSED_ELEMENT_LOAD_FIRST + 3, L_element_short);
        SET(OP_FUSED_ELEMENT_LOAD_FIRST + 4, L_element_word);
        SET(OP_FUSED_BUMP_ELEMENT_LOAD_FIRST + 0, L_bump_element_uchar);
        SET(OP_FUSED_BUMP_ELEMENT_LOAD_FIRST + 1, L_bump_element_char);
        SET(OP_FUSED_BUMP_ELEMENT_LOAD_FIRST + 2, L_bump_element_ushort);
        SET(OP_FUSED_BUMP_ELEMENT_LOAD_FIRST + 3, L_bump_element_short);
        SET(OP_FUSED_BUMP_ELEMENT_LOAD_FIRST + 4, L_bump_element_word);
        SET(OP_FUSED_ELEMENT_TEST_FIRST + 0, L_element_test_uchar);
        SET(OP_FUSED_ELEMENT_TEST_FIRST + 1, L_element_test_char);
        SET(OP_FUSED_ELEMENT_TEST_FIRST + 2, L_element_test_ushort);
        SET(OP_FUSED_ELEMENT_TEST_FIRST + 3, L_element_test_short);
        SET(OP_FUSED_ELEMENT_TEST_FIRST + 4, L_element_test_word);
        SET(OP_FUSED_ELEMENT_STORE_FIRST + 0, L_element_store_char);
        SET(OP_FUSED_ELEMENT_STORE_FIRST + 1, L_element_store_short);
        SET(OP_FUSED_ELEMENT_STORE_FIRST + 2, L_element_store_word);
        {
            void *const vv[] = {&&L_vv_ilt, &&L_vv_ile, &&L_vv_igt, &&L_vv_ige, &&L_vv_ult,
                                &&L_vv_ule, &&L_vv_ugt, &&L_vv_uge, &&L_vv_eq, &&L_vv_ne};
            void *const vi[] = {&&L_vi_ilt, &&L_vi_ile, &&L_vi_igt, &&L_vi_ige, &&L_vi_ult,
                                &&L_vi_ule, &&L_vi_ugt, &&L_vi_uge, &&L_vi_eq, &&L_vi_ne};
            for (int k = 0; k < 10; k++) {
                table[OP_FUSED_COMPARE_VV_FIRST + k] = vv[k];
                table[OP_FUSED_COMPARE_VI_FIRST + k] = vi[k];
            }
        }
        SET(OP_FUSED_VAR_ADD_IMM_STORE, L_var_add_imm_store);
        SET(OP_FUSED_VAR_ADD_VAR_STORE, L_var_add_var_store);
        SET(OP_FUSED_DOUBLE_VV_FIRST + 0, L_dadd_vv); SET(OP_FUSED_DOUBLE_VV_FIRST + 1, L_dsub_vv);
        SET(OP_FUSED_DOUBLE_VV_FIRST + 2, L_ddiv_vv); SET(OP_FUSED_DOUBLE_VV_FIRST + 3, L_dmul_vv);
        SET(OP_FUSED_BUMP_DOUBLE_VV_FIRST + 0, L_dadd_bump_vv);
        SET(OP_FUSED_BUMP_DOUBLE_VV_FIRST + 1, L_dsub_bump_vv);
        SET(OP_FUSED_BUMP_DOUBLE_VV_FIRST + 2, L_ddiv_bump_vv);
        SET(OP_FUSED_BUMP_DOUBLE_VV_FIRST + 3, L_dmul_bump_vv);
#undef SET
#undef FUSE
#undef FUSE_WORD
        table_ready = true;
    }

    const CodeRecord &record = env->top_level;
    if (record.instructions == nullptr || record.count <= 0) {
        vm.status = VM_DONE;
        return;
    }
    static const uint16_t const_index_add = uint16_t(fuse_cell_operator_code(OP_PTR_ADD));
    static const uint16_t const_index_add_alt = uint16_t(fuse_cell_operator_code(OP_PTR_ADD_ALT));
    static const uint16_t load_operate_add = uint16_t(fuse_cell_operator_code(OP_INT_ADD));
    static const uint16_t load_operate_lt = uint16_t(fuse_cell_operator_code(OP_INT_LT));
    static const uint16_t load_operate_le = uint16_t(fuse_cell_operator_code(OP_INT_LE));
    CodeCheckFailure refused;
    if (!code_check_once(record.instructions, record.count, &refused)) {
        if (!refused.stopped) {
            message_forward("Compilation error (%ld). Please, contact %s\n", long(refused.opcode),
                            VM_SUPPORT_CONTACT);
        } else if (!vm.stop_reported) {
            vm.stop_reported = true;
            message_forward("Script stopped: a stop was requested\n");
        }
        vm.status = VM_FAULT;
        return;
    }
    const int32_t entry_locals = env->machine_local_count;
    const int32_t call_base = vm.call_count;
    const int32_t saved_frame = vm.frame;
    const int32_t block_floor = vm.frame_block_count;
    const uint64_t run = ++vm.run_serial;
    uint32_t call_serial = 0;  // numbers the calls of this run
    ValueCell *gp = env->global_cells;
    vm.frame = entry_locals;
    ValueCell *fp = env->machine_cells + vm.frame;
    ValueCell *base = vm.blocks[depth] + GUARD_CELLS;
    ValueCell *limit = base + vm.capacity[depth] - SLACK_CELLS;
    ValueCell *t = base;
    const Instruction *ip = record.instructions;
    const Instruction *code = ip;
    uint32_t bad_address = 0, bad_size = 0;
    // Link of 671: the frame cell that received the previous aggregate address.
    uint32_t aggregate_block = 0;
    int32_t aggregate_frame = -1, aggregate_cell = INT32_MIN;
    BuiltinHandler handler = nullptr;
    Symbol *callee = nullptr;
    const CodeRecord *function = nullptr;

    VmStatus status = VM_DONE;
    base->value.w[0] = 0;
    base->value.w[1] = 0;
    vm.status = VM_DONE;
    DISPATCH();

    // ---- control -------------------------------------------------------
L_halt:
    vm.result = t->value;
    vm.result_type = static_cast<TypeNode *>(ip->value.ptr);
    goto finish;
L_bump:
    RAISE(ip->value.i[0]);
    NEXT(1);
L_setjmp: {
    uint32_t buffer = t->value.w[0];
    CHECK(buffer, 28);
    uint32_t slot = vm.jump_generation % JUMP_RECORDS;
    uint32_t generation = ++vm.jump_generation;
    uint32_t innermost = vm.call_count > call_base ? vm.calls[vm.call_count - 1].serial : 0;
    vm.jumps[slot] = JumpRecord{ip, code, int32_t(t - base), env->machine_local_count, vm.frame,
                                vm.call_count, innermost, generation, run, vm.frame_block_serial};
    uint32_t words[7] = {slot, generation, uint32_t(t - base), uint32_t(env->machine_local_count),
                         0, 0, uint32_t(vm.frame)};
    // Word 4 is left as it was.
    std::memcpy(script_space_pointer(buffer), words, 16);
    std::memcpy(static_cast<char *>(script_space_pointer(buffer)) + 20, &words[5], 8);
    t->value.w[0] = 0;
    NEXT(1);
}
L_longjmp: {
    uint32_t buffer = t->value.w[0];
    uint32_t value = t[1].value.w[0];
    CHECK(buffer, 28);
    uint32_t words[2];
    std::memcpy(words, script_space_pointer(buffer), 8);
    const JumpRecord &jump = vm.jumps[words[0] % JUMP_RECORDS];
    // Only a record of this run, made by a call still in progress.
    if (words[0] >= uint32_t(JUMP_RECORDS) || jump.generation != words[1] || jump.run != run ||
        jump.calls > vm.call_count || jump.calls < call_base ||
        (jump.calls > call_base ? vm.calls[jump.calls - 1].serial : 0) != jump.call_serial) {
        message_forward("Illegal __longjmp buffer\n");
        goto fail;
    }
    frame_blocks_since(jump.blocks, block_floor);
    ip = jump.ip;
    code = jump.code;
    vm.call_count = jump.calls;
    vm.frame = jump.frame;
    fp = env->machine_cells + vm.frame;
    env->machine_local_count = jump.locals;
    t = base + jump.top;
    t->value.w[0] = value ? value : 1;
    // A jump back: the limit holds as in a loop.
    LIMIT_CHECK();
    NEXT(1);
}
L_switch: {
    const SwitchTable *cases = static_cast<const SwitchTable *>(ip->value.ptr);
    if (cases == nullptr || cases->count < 1)
        goto op_unknown;
    int32_t offset = cases->entries[0].i[0];
    // The compiler puts the cases in increasing order of their values: the
    // first case of the value is found by a binary search, within the
    // table's pairs whatever they hold.
    int32_t key = t->value.i[0];
    int32_t pairs = (cases->count - 1) / 2;
    int32_t low = 0;
    for (int32_t high = pairs; low < high;) {
        int32_t middle = low + (high - low) / 2;
        if (cases->entries[1 + 2 * middle].i[0] < key)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < pairs && cases->entries[1 + 2 * low].i[0] == key)
        offset = cases->entries[2 + 2 * low].i[0];
    NEXT(offset);
}
L_jump:
    NEXT(ip->value.i[0]);
L_jz_word:
    if (t->value.w[0] == 0)
        NEXT(ip->value.i[0]);
    t->value.w[0] = 1;
    NEXT(1);
L_jz_double:
    if (t->value.d == 0.0) {
        t->value.w[0] = 0;
        NEXT(ip->value.i[0]);
    }
    t->value.w[0] = 1;
    NEXT(1);
L_jnz_word:
    if (t->value.w[0] != 0) {
        t->value.w[0] = 1;
        NEXT(ip->value.i[0]);
    }
    NEXT(1);
L_jnz_double:
    if (t->value.d != 0.0) {
        t->value.w[0] = 1;
        NEXT(ip->value.i[0]);
    }
    t->value.w[0] = 0;
    NEXT(1);
L_dup: {
    int32_t n = ip->value.i[0];
    ROOM(n > 1 ? n : 1);
    copy_value(t[1].value, t->value);
    RAISE(n);
    NEXT(1);
}
L_address_of: {
    uint32_t a = script_space_address(CELL());
    t->value.w[0] = a;
    t->value.w[1] = a;
    t->value.w[2] = a + ip->value.w[2];
    NEXT(1);
}
L_scaled_step:
    t[-1].value.w[0] += t->value.w[0] * ip->value.w[0];
    t--;
    NEXT(1);

    // ---- variables -----------------------------------------------------
L_ld_char_v:
    t->value.i[0] = int8_t(CELL()->value.w[0]);
    NEXT(1);
L_ld_uchar_v:
    t->value.w[0] = uint8_t(CELL()->value.w[0]);
    NEXT(1);
L_ld_short_v:
    t->value.i[0] = int16_t(CELL()->value.w[0]);
    NEXT(1);
L_ld_ushort_v:
    t->value.w[0] = uint16_t(CELL()->value.w[0]);
    NEXT(1);
L_ld_word_v:
    t->value.w[0] = CELL()->value.w[0];
    NEXT(1);
L_ld_safe_v: {
    const ValueCell *c = CELL();
    t->value.w[0] = c->value.w[0];
    t->value.w[1] = c->value.w[1];
    t->value.w[2] = c->value.w[2];
    NEXT(1);
}
L_ld_unsafe_v:
    t->value.w[0] = CELL()->value.w[0];
    t->value.w[1] = 0;
    t->value.w[2] = 0xFFFFFFFFu;
    NEXT(1);
L_ld_float_v: {
    float f;
    std::memcpy(&f, &CELL()->value.w[0], 4);
    t->value.d = f;
    NEXT(1);
}
L_ld_double_v:
    t->value.d = CELL()->value.d;
    NEXT(1);
L_st_char_v:
    std::memcpy(&CELL()->value.w[0], &t->value.w[0], 1);
    NEXT(1);
L_st_short_v:
    std::memcpy(&CELL()->value.w[0], &t->value.w[0], 2);
    NEXT(1);
L_st_word_v:
    CELL()->value.w[0] = t->value.w[0];
    NEXT(1);
L_st_safe_v: {
    ValueCell *c = CELL();
    c->value.w[0] = t->value.w[0];
    c->value.w[1] = t->value.w[1];
    c->value.w[2] = t->value.w[2];
    NEXT(1);
}
L_st_float_v: {
    float f = narrow(t->value.d);
    std::memcpy(&CELL()->value.w[0], &f, 4);
    NEXT(1);
}
L_st_double_v:
    CELL()->value.d = t->value.d;
    NEXT(1);
L_push_arg: {
    narrow_argument(t->value, ip->extra);
    int32_t n = env->machine_local_count;
    if (!reserve_locals(env, int64_t(n) + 1))
        goto fault_stack;
    ValueCell *c = env->machine_cells + n;
    copy_value(c->value, t->value);
    vm.argument_types[n] = nullptr;
    env->machine_local_count = n + 1;
    NEXT(1);
}
L_set_arg_type: {
    int32_t n = env->machine_local_count;
    if (n > 0)
        vm.argument_types[n - 1] = static_cast<TypeNode *>(ip->value.ptr);
    NEXT(1);
}

    // ---- one-operand members of the families -----------------------------
L_const:
    t->value = ip->value;
    NEXT(1);
L_nop:
    NEXT(1);
L_iaddimm:
    t->value.w[0] += ip->value.w[0];
    NEXT(1);
L_isubimm:
    t->value.w[0] -= ip->value.w[0];
    NEXT(1);
L_ineg:
    t->value.w[0] = 0u - t->value.w[0];
    NEXT(1);
L_itobool:
    t->value.w[0] = t->value.w[0] != 0;
    NEXT(1);
L_inot:
    t->value.w[0] = t->value.w[0] == 0;
    NEXT(1);
L_icompl:
    t->value.w[0] = ~t->value.w[0];
    NEXT(1);
L_lowbyte:
    t->value.w[0] &= 0xFFu;
    NEXT(1);
L_lowhalf:
    t->value.w[0] &= 0xFFFFu;
    NEXT(1);
L_rsub256:
    t->value.w[0] = 256u - t->value.w[0];
    NEXT(1);
L_i2d:
    t->value.d = double(signed_word(t->value.w[0]));
    NEXT(1);
L_u2d:
    t->value.d = double(t->value.w[0]);
    NEXT(1);
L_daddimm:
    t->value.d += double(ip->value.i[0]);
    NEXT(1);
L_dsubimm:
    t->value.d -= double(ip->value.i[0]);
    NEXT(1);
L_dneg:
    t->value.d = -t->value.d;
    NEXT(1);
L_dtobool: {
    uint32_t r = t->value.d != 0.0;
    t->value.w[0] = r;
    t->value.w[1] = 0;
    NEXT(1);
}
L_dnot: {
    uint32_t r = t->value.d == 0.0;
    t->value.w[0] = r;
    t->value.w[1] = 0;
    NEXT(1);
}
L_d2i: {
    uint32_t r = double_to_word(t->value.d, signed_target(ip->extra));
    t->value.w[0] = r;
    t->value.w[1] = 0;
    NEXT(1);
}
L_d2ll: {
    uint32_t r = double_to_word(t->value.d, true);
    t->value.w[0] = r;
    t->value.w[1] = 0;
    NEXT(1);
}
L_d2f: {
    float f = narrow(t->value.d);
    t->value.w[1] = 0;
    std::memcpy(&t->value.w[0], &f, 4);
    NEXT(1);
}

    // ---- loads through the top address -----------------------------------
L_ld_word_at:
    CHECK(t->value.w[0], 4);
    t->value.w[0] = load_word(t->value.w[0]);
    NEXT(1);
L_ld_double_at:
    CHECK(t->value.w[0], 8);
    t->value.d = load_double(t->value.w[0]);
    NEXT(1);
L_ld_safe_at:
    CHECK(t->value.w[0], 12);
    std::memcpy(&t->value.w[0], script_space_pointer(t->value.w[0]), 12);
    NEXT(1);
L_ld_unsafe_at:
    CHECK(t->value.w[0], 4);
    t->value.w[0] = load_word(t->value.w[0]);
    t->value.w[1] = 0;
    t->value.w[2] = 0xFFFFFFFFu;
    NEXT(1);
L_ld_uchar_at:
    CHECK(t->value.w[0], 1);
    t->value.w[0] = load_at<uint8_t>(t->value.w[0]);
    NEXT(1);
L_ld_char_at:
    CHECK(t->value.w[0], 1);
    t->value.i[0] = load_at<int8_t>(t->value.w[0]);
    NEXT(1);
L_ld_ushort_at:
    CHECK(t->value.w[0], 2);
    t->value.w[0] = load_at<uint16_t>(t->value.w[0]);
    NEXT(1);
L_ld_short_at:
    CHECK(t->value.w[0], 2);
    t->value.i[0] = load_at<int16_t>(t->value.w[0]);
    NEXT(1);
L_ld_float_at:
    CHECK(t->value.w[0], 4);
    t->value.d = load_at<float>(t->value.w[0]);
    NEXT(1);

    // ---- two-operand operators (with their fused forms) -------------------
    WORD_BINARY(iadd, W0 += B.w[0])
    WORD_BINARY(isub, W0 -= B.w[0])
    WORD_BINARY(imul, W0 *= B.w[0])
    WORD_BINARY(idiv, if (B.w[0] == 0) division_by_zero(); else W0 = divide_signed(W0, B.w[0]))
    WORD_BINARY(udiv, if (B.w[0] == 0) division_by_zero(); else W0 /= B.w[0])
    WORD_BINARY(irem, if (B.w[0] == 0) division_by_zero(); else W0 = remainder_signed(W0, B.w[0]))
    WORD_BINARY(urem, if (B.w[0] == 0) division_by_zero(); else W0 %= B.w[0])
    WORD_BINARY(ishl, W0 = shift_left(W0, B.w[0]))
    WORD_BINARY(isar, W0 = shift_right_arithmetic(W0, B.w[0]))
    WORD_BINARY(ushr, W0 = shift_right_logical(W0, B.w[0]))
    WORD_COMPARE(ilt, W0 = SIGNED(W0) < SIGNED(B.w[0]))
    WORD_COMPARE(ile, W0 = SIGNED(W0) <= SIGNED(B.w[0]))
    WORD_COMPARE(igt, W0 = SIGNED(W0) > SIGNED(B.w[0]))
    WORD_COMPARE(ige, W0 = SIGNED(W0) >= SIGNED(B.w[0]))
    WORD_COMPARE(ult, W0 = W0 < B.w[0])
    WORD_COMPARE(ule, W0 = W0 <= B.w[0])
    WORD_COMPARE(ugt, W0 = W0 > B.w[0])
    WORD_COMPARE(uge, W0 = W0 >= B.w[0])
    WORD_COMPARE(ieq, W0 = W0 == B.w[0])
    WORD_COMPARE(ine, W0 = W0 != B.w[0])
    WORD_BINARY(ilor, W0 = (W0 | B.w[0]) != 0)
    WORD_BINARY(iand, W0 &= B.w[0])
    WORD_BINARY(ior, W0 |= B.w[0])
    WORD_BINARY(ixor, W0 ^= B.w[0])
    DOUBLE_BINARY(dadd, A->value.d += B.d)
    DOUBLE_BINARY(dsub, A->value.d -= B.d)
    DOUBLE_BINARY(dmul, A->value.d *= B.d)
    DOUBLE_BINARY(ddiv, if (B.d == 0.0) division_by_zero(); else A->value.d /= B.d)
    DOUBLE_COMPARE(dlt, uint32_t r = A->value.d < B.d; W0 = r; A->value.w[1] = 0)
    DOUBLE_COMPARE(dle, uint32_t r = A->value.d <= B.d; W0 = r; A->value.w[1] = 0)
    DOUBLE_COMPARE(deq, uint32_t r = A->value.d == B.d; W0 = r; A->value.w[1] = 0)
    DOUBLE_COMPARE(dne, uint32_t r = A->value.d != B.d; W0 = r; A->value.w[1] = 0)
    DOUBLE_COMPARE(dgt, uint32_t r = A->value.d > B.d; W0 = r; A->value.w[1] = 0)
    DOUBLE_COMPARE(dge, uint32_t r = A->value.d >= B.d; W0 = r; A->value.w[1] = 0)
    DOUBLE_BINARY(dlor, uint32_t r = A->value.d != 0.0 || B.d != 0.0; W0 = r; A->value.w[1] = 0)
    // Stores through the address in A; A becomes the stored value.
    BINARY(st_word, CHECK(W0, 4); std::memcpy(script_space_pointer(W0), &B.w[0], 4); copy_value(A->value, B))
    BINARY(st_short, CHECK(W0, 2); std::memcpy(script_space_pointer(W0), &B.w[0], 2); copy_value(A->value, B))
    BINARY(st_char, CHECK(W0, 1); std::memcpy(script_space_pointer(W0), &B.w[0], 1); copy_value(A->value, B))
    BINARY(st_double, CHECK(W0, 8); std::memcpy(script_space_pointer(W0), &B.d, 8); copy_value(A->value, B))
    BINARY(st_safe, CHECK(W0, 12); std::memcpy(script_space_pointer(W0), &B.w[0], 12); copy_value(A->value, B))
    BINARY(st_float, CHECK(W0, 4); float f = narrow(B.d);
           std::memcpy(script_space_pointer(W0), &f, 4); copy_value(A->value, B))

    // ---- frames and blocks -----------------------------------------------
L_frame_alloc: {
    ValueCell *c = CELL();
    uint32_t size = t->value.w[0];
    // A cell holds one block for its call: a second allocation (a jump back
    // over the block's start) replaces the first.
    int32_t held = frame_block_find(c, vm.call_count, block_floor);
    if (held >= 0)
        frame_block_release(held);
    void *block = xmem_try_alloc("", __LINE__, size);
    if (block == nullptr) {
        message_forward("Not enough script memory for a frame of %lu bytes\n", (unsigned long)size);
        goto fail;
    }
    if (!frame_block_push(block, c, vm.call_count)) {
        xmem_free("", __LINE__, block);
        message_forward("Not enough memory to run the script\n");
        goto fail;
    }
    xmem_set_mark("", __LINE__, block, FRAME_BLOCK_MARK);
    uint32_t a = script_space_address(block);
    c->value.w[1] = a;
    c->value.w[2] = a + size;
    aggregate_block = 0;
    aggregate_cell = INT32_MIN;
    NEXT(1);
}
L_frame_free: {
    // The block is the one the machine gave this cell in this call; the
    // cell's own words are the script's and name nothing for the host.
    ValueCell *c = CELL();
    int32_t held = frame_block_find(c, vm.call_count, block_floor);
    if (held >= 0)
        frame_block_release(held);
    c->value.w[1] = 0;
    NEXT(1);
}
L_aggregate_address: {
    const ValueCell *c = fp + ip->value.i[0];
    uint32_t block = c->value.w[1];
    uint32_t a = block + uint32_t(ip->extra);
    if (aggregate_block == block && aggregate_frame == vm.frame && aggregate_cell != INT32_MIN) {
        ValueCell *previous = fp + aggregate_cell;
        if (previous->value.w[2] > a)
            previous->value.w[2] = a;
    }
    t->value.w[0] = a;
    t->value.w[1] = a;
    t->value.w[2] = c->value.w[2];
    aggregate_block = block;
    aggregate_frame = vm.frame;
    aggregate_cell = (ip[1].opcode == OP_STORE_SAFE_PTR && ip[1].extra == 1) ? ip[1].value.i[0] : INT32_MIN;
    NEXT(1);
}
L_init_copy: {
    uint32_t n = uint32_t(ip->extra);
    if (n != 0) {
        if (ip->value.ptr == nullptr)
            goto op_unknown;
        CHECK(t->value.w[0], n);
        std::memcpy(script_space_pointer(t->value.w[0]), ip->value.ptr, n);
    }
    NEXT(1);
}
L_block_copy: {
    uint32_t n = ip->value.w[0];
    uint32_t destination = t[-1].value.w[0];
    CHECK(t->value.w[0], n);
    CHECK(destination, n);
    if (n != 0 && !copy_block(destination, t->value.w[0], n))
        goto fault_stopped;
    t[-1].value.w[1] = destination;
    t[-1].value.w[2] = destination + n;
    t--;
    NEXT(1);
}
L_local_release: {
    int64_t n = int64_t(env->machine_local_count) - ip->value.i[0];
    env->machine_local_count = int32_t(n < 0 ? 0 : n > env->machine_capacity ? env->machine_capacity : n);
    NEXT(1);
}
L_local_reserve: {
    int32_t n = ip->value.i[0];
    int64_t need = int64_t(env->machine_local_count) + n;
    if (n < 0 || !reserve_locals(env, need))
        goto fault_stack;
    if (ip->extra == 0)
        env->machine_local_count = int32_t(need);
    NEXT(1);
}

    // ---- calls -----------------------------------------------------------
L_call_host:
    handler = reinterpret_cast<BuiltinHandler>(
        script_handle_get(t[-1].value.w[0], SCRIPT_HANDLE_HOST_FUNCTION));
    if (handler == nullptr)
        goto link_unassigned;
    goto host_call;
L_call: {
    uint32_t handle = t[-1].value.w[0];
    const CallCacheEntry &cached = call_cache[handle % CALL_CACHE_SIZE];
    if (cached.handle == handle && cached.epoch == code_epoch) {
        function = cached.record;
        goto call_resolved;
    }
    // One look-up a call: a host function's handle, else a symbol's.
    handler = reinterpret_cast<BuiltinHandler>(script_handle_get(handle, SCRIPT_HANDLE_HOST_FUNCTION));
    if (handler != nullptr)
        goto host_call;
    callee = symbol_from_handle(handle);
    if (callee == nullptr)
        goto link_unassigned;
    goto script_call;
}
host_call: {
    LIMIT_CHECK();
    ROOM(4);
    if (t->value.w[0] > uint32_t(env->machine_local_count))  // negative ones too
        goto fault_arguments;
    int32_t saved_count = vm.argument_count;
    int32_t saved_locals = env->machine_local_count;
    int32_t saved_frame_base = vm.frame;
    int32_t saved_argument = vm.argument;
    vm.argument_count = t->value.i[0];
    vm.argument = env->machine_local_count;
    vm.host_refused = false;
    ScriptValue buffer = {};
    const ScriptValue *returned = handler(&buffer);
    if (ip->extra != 0)
        copy_value(t[-1].value, returned != nullptr ? *returned : ScriptValue{});
    int64_t left = int64_t(saved_locals) - vm.argument_count;
    env->machine_local_count = int32_t(left < 0 ? 0 : left);
    vm.argument_count = saved_count;
    vm.frame = saved_frame_base;
    vm.argument = saved_argument;
    gp = env->global_cells;
    fp = env->machine_cells + vm.frame;
    if (vm.host_refused) {  // the host function stopped the run
        vm.host_refused = false;
        bad_address = vm.host_bad_address;
        bad_size = vm.host_bad_size;
        goto fault_memory;
    }
    // The limit may have passed, or a stop come, during the call (a long
    // library call gives up when it sees either).
    LIMIT_CHECK();
    t--;
    NEXT(1);
}
script_call:
    function = code_of_function(callee);
    if (function == nullptr || function->instructions == nullptr || function->count <= 0) {
        message_forward("Link error: undefined function :-> %.64s\n", callee->name);
        goto fail;
    }
    if (!code_check_once(function->instructions, function->count, &refused)) {
        if (refused.stopped)
            goto fault_stopped;
        message_forward("Compilation error (%ld). Please, contact %s\n", long(refused.opcode),
                        VM_SUPPORT_CONTACT);
        goto fail;
    }
    call_cache[t[-1].value.w[0] % CALL_CACHE_SIZE] = CallCacheEntry{t[-1].value.w[0], code_epoch, function};
call_resolved: {
    LIMIT_CHECK();
    ROOM(10);
    if (t->value.w[0] > uint32_t(env->machine_local_count))  // negative ones too
        goto fault_arguments;
    int32_t locals = env->machine_local_count - t->value.i[0];
    if (!push_call(CallFrame{ip, code, vm.frame, locals, int32_t(t - 1 - base), ++call_serial}))
        goto fault_stack;
    vm.frame = env->machine_local_count;
    fp = env->machine_cells + vm.frame;
    ip = code = function->instructions;
    t += 5;
    DISPATCH();
}
L_return: {
    if (vm.call_count <= call_base) {
        vm.result = t->value;
        vm.result_type = nullptr;
        goto finish;
    }
    LIMIT_CHECK();
    const CallFrame &frame = vm.calls[--vm.call_count];
    if (vm.frame_block_count > block_floor)
        frame_blocks_leave_calls(vm.call_count, block_floor);
    ValueCell *function_cell = base + frame.function_cell;
    copy_value(function_cell->value, t->value);
    t = function_cell;
    ip = frame.call;
    code = frame.code;
    vm.frame = frame.frame;
    fp = env->machine_cells + vm.frame;
    env->machine_local_count = frame.locals;
    NEXT(1);
}

    // ---- fused pairs -------------------------------------------------------
L_f674:  // load unsafe pointer variable, bump
    t->value.w[0] = CELL()->value.w[0];
    t->value.w[1] = 0;
    t->value.w[2] = 0xFFFFFFFFu;
    RAISE(ip->aux);
    NEXT(2);
L_f675:  // bump, long constant
L_f678:  // bump, int constant
    RAISE(ip->aux);
    t->value = ip->value;
    NEXT(2);
L_f676: {  // load unsafe pointer variable, load the word it addresses
    uint32_t a = CELL()->value.w[0];
    CHECK(a, 4);
    t->value.w[0] = load_word(a);
    t->value.w[1] = 0;
    t->value.w[2] = 0xFFFFFFFFu;
    NEXT(2);
}
L_f677: {  // long less-or-equal, jump if zero (offset in the second slot)
    uint32_t r = SIGNED(t[-1].value.w[0]) <= SIGNED(t->value.w[0]);
    t--;
    t->value.w[0] = r;
    if (r == 0) {
        ip += 1;
        NEXT(ip->value.i[0]);
    }
    NEXT(2);
}
L_f679: {  // load double through the address, push it as an argument
    CHECK(t->value.w[0], 8);
    t->value.d = load_double(t->value.w[0]);
    narrow_argument(t->value, ip[1].extra);
    int32_t n = env->machine_local_count;
    if (!reserve_locals(env, int64_t(n) + 1))
        goto fault_stack;
    ValueCell *c = env->machine_cells + n;
    copy_value(c->value, t->value);
    vm.argument_types[n] = nullptr;
    env->machine_local_count = n + 1;
    NEXT(2);
}
L_f680:  // load int variable, bump
    t->value.w[0] = CELL()->value.w[0];
    RAISE(ip->aux);
    NEXT(2);
L_store_load:  // word store into a variable, then a word load of a variable
    CELL()->value.w[0] = t->value.w[0];
    ip++;
    if (ip->opcode >= OP_LOAD_INT && ip->opcode <= OP_LOAD_LLONG) {
        t->value.w[0] = CELL()->value.w[0];
        NEXT(1);
    }
    DISPATCH();
L_load_operate: {  // word load of a variable, then an int add or comparison with a variable
    t->value.w[0] = CELL()->value.w[0];
    ip++;
    uint16_t next = ip->opcode;
    if (next == load_operate_add) {
        t->value.w[0] += CELL()->value.w[0];
        NEXT(3);
    }
    if (next == load_operate_lt) {
        t->value.w[0] = SIGNED(t->value.w[0]) < SIGNED(CELL()->value.w[0]);
        THEN_BRANCH(3);
    }
    if (next == load_operate_le) {
        t->value.w[0] = SIGNED(t->value.w[0]) <= SIGNED(CELL()->value.w[0]);
        THEN_BRANCH(3);
    }
    DISPATCH();
}
L_const_index:  // pointer constant, then the variable form of a pointer add
    t->value = ip->value;
    ip++;
    if (ip->opcode == const_index_add || ip->opcode == const_index_add_alt) {
        t->value.w[0] += CELL()->value.w[0];
        NEXT(3);
    }
    DISPATCH();

L_call_setup: {  // the function, a bump of 1, room for the arguments
    t->value = ip->value;
    ROOM(1);
    t++;
    int32_t n = ip->aux;
    if (n < 0 || !reserve_locals(env, int64_t(env->machine_local_count) + n))
        goto fault_stack;
    NEXT(3);
}
L_bump_call_setup: {  // the same behind a bump of 1
    ROOM(2);
    t[1].value = ip->value;
    t += 2;
    int32_t n = ip->aux;
    if (n < 0 || !reserve_locals(env, int64_t(env->machine_local_count) + n))
        goto fault_stack;
    NEXT(4);
}
L_const_call:  // the argument count, then the call in the second slot
    t->value = ip->value;
    ip++;
    goto L_call;
L_const_call_host:
    t->value = ip->value;
    ip++;
    goto L_call_host;
// A member through a pointer variable: its value, five slots with the add
// of the offset, two without.
#define MEMBER_LOAD(label, slots, size, ...)                        \
    label : {                                                       \
        const ValueCell *c = CELL();                                \
        uint32_t a = c->value.w[0] + ip->value.w[1];                \
        uint32_t lower = c->value.w[1], upper = c->value.w[2];      \
        CHECK(a, size);                                             \
        __VA_ARGS__;                                                \
        t->value.w[2] = upper;                                      \
        NEXT(slots);                                                \
    }
    MEMBER_LOAD(L_field_double, 5, 8, t->value.d = load_double(a); (void)lower)
    MEMBER_LOAD(L_pointee_double, 2, 8, t->value.d = load_double(a); (void)lower)
    MEMBER_LOAD(L_bump_field_double, 6, 8, ROOM(1); t++; t->value.d = load_double(a); (void)lower)
    MEMBER_LOAD(L_bump_pointee_double, 3, 8, ROOM(1); t++; t->value.d = load_double(a); (void)lower)
    MEMBER_LOAD(L_field_word, 5, 4, t->value.w[0] = load_word(a); t->value.w[1] = lower)
    MEMBER_LOAD(L_pointee_word, 2, 4, t->value.w[0] = load_word(a); t->value.w[1] = lower)
#undef MEMBER_LOAD
L_field_address: {  // the address of a member through a pointer variable
    const ValueCell *c = CELL();
    uint32_t a = c->value.w[0] + ip->value.w[1];
    uint32_t lower = c->value.w[1], upper = c->value.w[2];
    t->value.w[0] = a;
    t->value.w[1] = lower;
    t->value.w[2] = upper;
    NEXT(4);
}
L_field_update_double: {  // a member's address below, the double it holds on top
    const ValueCell *c = CELL();
    uint32_t a = c->value.w[0] + ip->value.w[1];
    uint32_t lower = c->value.w[1], upper = c->value.w[2];
    t->value.w[0] = a;
    t->value.w[1] = lower;
    t->value.w[2] = upper;
    ROOM(1);
    // The duplicate is written from the words themselves: reading back the
    // cell just written would wait for the stores.
    t[1].value.w[3] = t->value.w[3];
    t++;
    t->value.w[2] = upper;
    CHECK(a, 8);
    t->value.d = load_double(a);
    NEXT(6);
}
// A double operator, then the store of its result through the address
// below it (449) or into a variable (443, its cell in this slot).
#define DOUBLE_OP_STORE(name, ...)                                            \
    L_##name##_store_at : {                                                   \
        ValueCell *A = t - 1;                                                 \
        const ScriptValue &B = t->value;                                      \
        __VA_ARGS__;                                                          \
        t--;                                                                  \
        uint32_t address = t[-1].value.w[0];                                  \
        CHECK(address, 8);                                                    \
        std::memcpy(script_space_pointer(address), &t->value.d, 8);           \
        copy_value(t[-1].value, t->value);                                    \
        t--;                                                                  \
        NEXT(2);                                                              \
    }                                                                         \
    L_##name##_store : {                                                      \
        ValueCell *A = t - 1;                                                 \
        const ScriptValue &B = t->value;                                      \
        __VA_ARGS__;                                                          \
        t--;                                                                  \
        CELL()->value.d = t->value.d;                                         \
        NEXT(2);                                                              \
    }
    DOUBLE_OP_STORE(dadd, A->value.d += B.d)
    DOUBLE_OP_STORE(dsub, A->value.d -= B.d)
    DOUBLE_OP_STORE(dmul, A->value.d *= B.d)
    DOUBLE_OP_STORE(ddiv, if (B.d == 0.0) division_by_zero(); else A->value.d /= B.d)
#undef DOUBLE_OP_STORE
L_push_word_var:  // a variable, pushed as an argument
    t->value.w[0] = CELL()->value.w[0];
    goto push_top;
L_push_double_var:
    t->value.d = CELL()->value.d;
push_top: {
    narrow_argument(t->value, ip->aux);
    int32_t n = env->machine_local_count;
    if (!reserve_locals(env, int64_t(n) + 1))
        goto fault_stack;
    ValueCell *c = env->machine_cells + n;
    copy_value(c->value, t->value);
    vm.argument_types[n] = nullptr;
    env->machine_local_count = n + 1;
    ip += 2;
    if (ip->opcode == OP_FUSED_CONST_CALL)
        goto L_const_call;
    DISPATCH();
}
push_result: {  // an operator on a variable and an immediate, its result pushed
    narrow_argument(t->value, ip->aux - 1);
    int32_t n = env->machine_local_count;
    if (!reserve_locals(env, int64_t(n) + 1))
        goto fault_stack;
    ValueCell *c = env->machine_cells + n;
    copy_value(c->value, t->value);
    vm.argument_types[n] = nullptr;
    env->machine_local_count = n + 1;
    ip += 5;
    if (ip->opcode == OP_FUSED_CONST_CALL)  // the last argument: the call follows
        goto L_const_call;
    DISPATCH();
}
// An array element at a constant address indexed by a variable: loaded, with
// the array's bounds left in the top as the pointer's load leaves them (and
// tested by the branch behind it, run in place), or given a word constant,
// which stays on the top.
#define ELEMENT_ADDRESS() (ip->value.w[0] + CELL_AT(1)->value.w[0] * ip->value.w[3])
#define ELEMENT_TO_TOP(T, a)                                                  \
    t->value.i[0] = int32_t(load_at<T>(a));                                   \
    t->value.w[1] = ip->value.w[0];                                           \
    t->value.w[2] = ip->value.w[2];                                           \
    t->value.w[3] = 0
#define ELEMENT_LOAD(name, T)                                                 \
    L_element_##name : {                                                      \
        uint32_t a = ELEMENT_ADDRESS();                                       \
        CHECK(a, sizeof(T));                                                  \
        ELEMENT_TO_TOP(T, a);                                                 \
        NEXT(5);                                                              \
    }                                                                         \
    L_element_test_##name : {                                                 \
        uint32_t a = ELEMENT_ADDRESS();                                       \
        CHECK(a, sizeof(T));                                                  \
        ELEMENT_TO_TOP(T, a);                                                 \
        THEN_BRANCH(5);                                                       \
    }                                                                         \
    L_bump_element_##name : {                                                 \
        uint32_t a = ELEMENT_ADDRESS();                                       \
        CHECK(a, sizeof(T));                                                  \
        ROOM(1);                                                              \
        t++;                                                                  \
        ELEMENT_TO_TOP(T, a);                                                 \
        NEXT(6);                                                              \
    }
    ELEMENT_LOAD(uchar, uint8_t)
    ELEMENT_LOAD(char, int8_t)
    ELEMENT_LOAD(ushort, uint16_t)
    ELEMENT_LOAD(short, int16_t)
    ELEMENT_LOAD(word, uint32_t)
#undef ELEMENT_LOAD
#undef ELEMENT_TO_TOP
// A store followed by a step of a variable (y = x + k or z = x + y) runs
// the step without a dispatch. When the step is a loop's last statement, the
// loop's test of the stepped variable follows it and jumps back to the store
// (for (...; j <= n; j += i) a[j] = 0), the whole loop runs in
// run_store_loop; only the top cell, which no instruction of the loop reads,
// is written once when the loop ends.
#define ELEMENT_STORE(name, T)                                                \
    L_element_store_##name : {                                                \
        const Instruction *step = ip + 7;                                     \
        if (step->opcode == OP_FUSED_VAR_ADD_VAR_STORE ||                     \
            step->opcode == OP_FUSED_VAR_ADD_IMM_STORE) {                     \
            StoreLoop loop;                                                   \
            if (store_loop_of(ip, gp, fp, &loop)) {                           \
                uint32_t test = 0;                                            \
                switch (run_store_loop<T>(loop, ip, CELL_AT(1), &test,        \
                                          &bad_address)) {                    \
                case LOOP_FAULT:                                              \
                    bad_size = sizeof(T);                                     \
                    goto fault_memory;                                        \
                case LOOP_STOPPED:                                            \
                    goto fault_stopped;                                       \
                case LOOP_DONE:                                               \
                    break;                                                    \
                }                                                             \
                t->value.w[0] = test;                                         \
                t->value.w[1] = 0;                                            \
                t->value.w[2] = 0;                                            \
                t->value.w[3] = 0;                                            \
                ip = loop.test;                                               \
                NEXT(5);                                                      \
            }                                                                 \
        }                                                                     \
        uint32_t a = ELEMENT_ADDRESS();                                       \
        CHECK(a, sizeof(T));                                                  \
        uint32_t constant = ip->value.w[2];                                   \
        std::memcpy(script_space_pointer(a), &constant, sizeof(T));           \
        t->value.w[0] = constant;                                             \
        t->value.w[1] = 0;                                                    \
        t->value.w[2] = 0;                                                    \
        t->value.w[3] = 0;                                                    \
        ip = step;                                                            \
        if (step->opcode == OP_FUSED_VAR_ADD_IMM_STORE)                       \
            goto L_var_add_imm_store;                                         \
        if (step->opcode == OP_FUSED_VAR_ADD_VAR_STORE)                       \
            goto L_var_add_var_store;                                         \
        DISPATCH();                                                           \
    }
    ELEMENT_STORE(char, uint8_t)
    ELEMENT_STORE(short, uint16_t)
    ELEMENT_STORE(word, uint32_t)
#undef ELEMENT_STORE
#undef ELEMENT_ADDRESS
// A comparison of a word variable with another or with an immediate, and
// the branch on its result from the fifth slot; the result stays on the top
// as the branch leaves it.
#define COMPARE_BRANCH(name, T, OP)                                                       \
    L_vv_##name : {                                                                       \
        T a = T(CELL()->value.w[0]);                                                      \
        T b = T(SEGMENT_CELL(ip->aux & 1, ip->value.i[1])->value.w[0]);                   \
        uint32_t r = a OP b;                                                              \
        t->value.w[0] = r;                                                                \
        if (r == uint32_t((ip->aux >> 1) & 1))                                             \
            NEXT(4 + ip->value.i[2]);                                                     \
        NEXT(5);                                                                          \
    }                                                                                     \
    L_vi_##name : {                                                                       \
        T a = T(CELL_AT(2)->value.w[0]);                                                  \
        uint32_t r = a OP T(ip->value.w[0]);                                              \
        t->value.w[0] = r;                                                                \
        if (r == uint32_t((ip->aux >> 1) & 1))                                             \
            NEXT(4 + ip->value.i[1]);                                                     \
        NEXT(5);                                                                          \
    }
    COMPARE_BRANCH(ilt, int32_t, <)
    COMPARE_BRANCH(ile, int32_t, <=)
    COMPARE_BRANCH(igt, int32_t, >)
    COMPARE_BRANCH(ige, int32_t, >=)
    COMPARE_BRANCH(ult, uint32_t, <)
    COMPARE_BRANCH(ule, uint32_t, <=)
    COMPARE_BRANCH(ugt, uint32_t, >)
    COMPARE_BRANCH(uge, uint32_t, >=)
    COMPARE_BRANCH(eq, uint32_t, ==)
    COMPARE_BRANCH(ne, uint32_t, !=)
#undef COMPARE_BRANCH
L_add_return:  // a word add, then the return of the sum
    t[-1].value.w[0] += t->value.w[0];
    t--;
    goto L_return;
L_return_word_var:  // a variable returned
    t->value.w[0] = CELL()->value.w[0];
    goto L_return;
// A loop's step: when the next instruction is the loop's test of the
// variable just stored (less or less-or-equal, against a variable or a
// constant), it runs here on the stored value, as its own handler would;
// the test stays in its slot for the jump that enters the loop.
#define TEST_FORM(code, OP, cell_word, against, offset_word)                              \
    if (c_->opcode == (code) && c_->value.i[cell_word] == cell_ && c_->extra == segment_) { \
        uint32_t test_ = int32_t(r_) OP int32_t(against);                                \
        t->value.w[0] = test_;                                                           \
        ip = c_;                                                                         \
        if (test_ == uint32_t((ip->aux >> 1) & 1))                                        \
            NEXT(4 + ip->value.i[offset_word]);                                          \
        NEXT(5);                                                                         \
    }
#define STEP_THEN_TEST(SLOTS, r, cell, segment)                                          \
    do {                                                                                 \
        const Instruction *c_ = ip + (SLOTS);                                            \
        uint32_t r_ = (r);                                                               \
        int32_t cell_ = (cell), segment_ = (segment);                                    \
        TEST_FORM(OP_FUSED_COMPARE_VV_FIRST + 1, <=, 0,                                  \
                  SEGMENT_CELL(c_->aux & 1, c_->value.i[1])->value.w[0], 2)              \
        TEST_FORM(OP_FUSED_COMPARE_VV_FIRST, <, 0,                                       \
                  SEGMENT_CELL(c_->aux & 1, c_->value.i[1])->value.w[0], 2)              \
        TEST_FORM(OP_FUSED_COMPARE_VI_FIRST, <, 2, c_->value.w[0], 1)                    \
        TEST_FORM(OP_FUSED_COMPARE_VI_FIRST + 1, <=, 2, c_->value.w[0], 1)               \
        NEXT(SLOTS);                                                                     \
    } while (0)
L_var_add_imm_store: {  // y = x + k
    uint32_t r = CELL()->value.w[0] + ip->value.w[2];
    t->value.w[0] = r;
    SEGMENT_CELL(ip->aux, ip->value.i[1])->value.w[0] = r;
    STEP_THEN_TEST(3, r, ip->value.i[1], ip->aux);
}
L_var_add_var_store: {  // z = x + y
    uint32_t r = CELL()->value.w[0] + SEGMENT_CELL(ip->aux & 1, ip->value.i[1])->value.w[0];
    t->value.w[0] = r;
    SEGMENT_CELL(ip->aux >> 1, ip->value.i[2])->value.w[0] = r;
    STEP_THEN_TEST(5, r, ip->value.i[2], ip->aux >> 1);
}
#undef STEP_THEN_TEST
#undef TEST_FORM
// Two double variables and an operator into the top, or into a new top.
#define DOUBLE_VV(name, ...)                                                  \
    L_##name##_vv : {                                                         \
        ValueCell *A = t;                                                     \
        A->value.d = CELL()->value.d;                                         \
        const ScriptValue &B = SEGMENT_CELL(ip->aux, ip->value.i[1])->value;  \
        __VA_ARGS__;                                                          \
        NEXT(4);                                                              \
    }                                                                         \
    L_##name##_bump_vv : {                                                    \
        ROOM(1);                                                              \
        t++;                                                                  \
        ValueCell *A = t;                                                     \
        A->value.d = CELL()->value.d;                                         \
        const ScriptValue &B = SEGMENT_CELL(ip->aux, ip->value.i[1])->value;  \
        __VA_ARGS__;                                                          \
        NEXT(5);                                                              \
    }
    DOUBLE_VV(dadd, A->value.d += B.d)
    DOUBLE_VV(dsub, A->value.d -= B.d)
    DOUBLE_VV(dmul, A->value.d *= B.d)
    DOUBLE_VV(ddiv, if (B.d == 0.0) division_by_zero(); else A->value.d /= B.d)
#undef DOUBLE_VV
L_scaled_step_var:  // a pointer stepped by a variable times the element size
    t->value.w[0] += CELL()->value.w[0] * ip->value.w[1];
    NEXT(3);
L_dup_load_double:  // the address kept below, the double it addresses on top
    ROOM(1);
    copy_value(t[1].value, t->value);
    t++;
    CHECK(t->value.w[0], 8);
    t->value.d = load_double(t->value.w[0]);
    NEXT(2);
L_bump_load_double:
    ROOM(1);
    t++;
    t->value.d = CELL()->value.d;
    NEXT(2);

    // ---- ends of a run -------------------------------------------------------
op_unknown:
    message_forward("Compilation error (%ld). Please, contact %s\n", long(ip->opcode), VM_SUPPORT_CONTACT);
    goto fail;
link_unassigned:
    message_forward("Link error: possible usage of a function pointer before assignment.\n");
    goto fail;
fault_memory:
    message_forward("Illegal memory access: %lu bytes at address %lu\n", (unsigned long)bad_size,
                    (unsigned long)bad_address);
    goto fail;
fault_stack:
    message_forward("Script stack overflow\n");
    goto fail;
fault_arguments:
    message_forward("Illegal argument count %ld\n", long(t->value.i[0]));
    goto fail;
fault_stopped:
    // Once an outermost run: the runs around a nested one that stopped stop
    // on the same cause without a word.
    if (!vm.stop_reported) {
        vm.stop_reported = true;
        if (vm_stop_requested())
            message_forward("Script stopped: a stop was requested\n");
        else
            message_forward("Script stopped: it ran for more than %lu ms\n", (unsigned long)vm_time_limit());
    }
    goto fail;
fail:
    status = VM_FAULT;
finish:
    vm.status = status;  // a nested run may have left its own
    frame_blocks_down_to(block_floor);
    env->machine_local_count = entry_locals;
    vm.call_count = call_base;
    vm.frame = saved_frame;
}

#undef DISPATCH
#undef NEXT
#undef LIMIT_CHECK
#undef CHECK
#undef CELL
#undef ROOM
#undef RAISE
#undef BINARY
#undef W0
#undef SIGNED
}  // namespace
