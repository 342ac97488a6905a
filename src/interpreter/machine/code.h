// Stack-machine code: the value, cell, instruction and code records, and the
// operations that build and dispose of instruction arrays.
//
// The compiler emits a flat array of fixed-size instructions into a CodeRecord;
// records are concatenated as statements are joined, labels travel with them,
// and one "captured" copy follows the first record that receives an instruction
// while capture is on, so that the engine can find a text's code after the
// compile. Instruction values are 16-byte ScriptValues: script-visible words,
// or, for the few opcodes that carry compiler data (switch tables, type chains,
// initialiser bytes), a host pointer.
#pragma once

#include <cstdint>

struct TypeNode;
struct Symbol;
struct Operand;

// The value of every constant, variable and evaluation cell: four 32-bit words.
// Integers sit in word 0; doubles in words 0 and 1; a safe pointer is address,
// lower bound, upper bound; `ptr` is a compiler-internal host pointer.
union ScriptValue {
    uint32_t w[4];
    int32_t i[4];
    double d;
    float f;
    void *ptr;
};
static_assert(sizeof(ScriptValue) == 16, "ScriptValue is four words");

// Global, local and evaluation cells. The value comes first, so a cell's
// address is the address of its value's word 0. Cells live where scripts can
// write them: the type chain of a cell is kept by the host (see
// value_cell_type), and the cell's own type word is never read by the host.
struct ValueCell {
    ScriptValue value;
    uint32_t type_word;
    uint32_t word;
};
static_assert(sizeof(ValueCell) == 24, "value cells are 24 bytes");

struct Instruction {
    uint16_t opcode;    // 400..917; 0 = slot emptied by the fusing pass
    int16_t aux;        // cell count of the fused pairs 674, 675, 678, 680
    int32_t extra;      // segment, flags, byte or type codes (per opcode)
    ScriptValue value;  // immediate, cell index, jump offset, count or pointer
};
static_assert(sizeof(Instruction) == 24, "instructions are 24 bytes");

// Label and goto list node: the instruction index of a name.
struct CodeLabel {
    char *name;
    int32_t index;
    CodeLabel *next;
};

struct CodeRecord {
    int32_t count;
    int32_t capacity;
    Instruction *instructions;
    const char *name;
    CodeLabel *labels;
    CodeLabel *gotos;
    uint32_t word;      // carried with the record
    CodeRecord *link;   // outer record saved while a nested compile runs
};

// Operand of opcode 404: entries[0].w[0] is the default offset, then pairs
// of entries hold a case value (word 0) and its offset (word 0).
struct SwitchTable {
    int32_t count;
    ScriptValue *entries;
};

// Opcode numbers the rest of the interpreter names. Families of arithmetic
// follow fixed offsets (see vm.cpp); only the bases and the members other
// modules emit by name are listed.
enum Opcode : uint16_t {
    OP_REMOVED = 0,
    OP_HALT = 400,
    OP_BUMP = 401,
    OP_SETJMP = 402,
    OP_LONGJMP = 403,
    OP_SWITCH = 404,
    OP_JUMP = 405,
    OP_JZ_INT = 406, OP_JZ_LONG = 407, OP_JZ_DOUBLE = 408, OP_JZ_POINTER = 409, OP_JZ_LLONG = 410,
    OP_JNZ_INT = 411, OP_JNZ_LONG = 412, OP_JNZ_DOUBLE = 413, OP_JNZ_POINTER = 414, OP_JNZ_LLONG = 415,
    OP_DUP = 416,
    OP_ADDRESS_OF = 418,
    OP_SCALED_STEP = 419,
    OP_LOAD_CHAR = 420, OP_LOAD_UCHAR = 421, OP_LOAD_SHORT = 422, OP_LOAD_USHORT = 423,
    OP_LOAD_INT = 424, OP_LOAD_UNSIGNED = 425, OP_LOAD_LONG = 426, OP_LOAD_ULONG = 427,
    OP_LOAD_LLONG = 428, OP_LOAD_SAFE_PTR = 429, OP_LOAD_UNSAFE_PTR = 430,
    OP_LOAD_FLOAT = 431, OP_LOAD_DOUBLE = 432,
    OP_STORE_CHAR = 433, OP_STORE_SHORT = 434, OP_STORE_INT = 435, OP_STORE_UNSIGNED = 436,
    OP_STORE_LONG = 437, OP_STORE_ULONG = 438, OP_STORE_LLONG = 439, OP_STORE_UNSAFE_PTR = 440,
    OP_STORE_SAFE_PTR = 441, OP_STORE_FLOAT = 442, OP_STORE_DOUBLE = 443,
    OP_PUSH_ARG = 444,
    OP_DOUBLE_BASE = 445,       // double family 445..468
    OP_DOUBLE_CONST = 447,
    OP_INT_BASE = 469,          // int family 469..498
    OP_INT_CONST = 471,
    OP_UNSIGNED_BASE = 501,     // unsigned family 501..530
    OP_UNSIGNED_CONST = 503,
    OP_LONG_BASE = 531,         // long family 531..561
    OP_LONG_CONST = 533,
    OP_ULONG_BASE = 562,        // unsigned long family 562..591
    OP_ULONG_CONST = 564,
    OP_LLONG_BASE = 592,        // long long family 592..622
    OP_LLONG_CONST = 594,
    OP_PTR_LOAD = 623, OP_PTR_STORE = 624, OP_PTR_ADD_IMM = 625, OP_PTR_SUB_IMM = 626,
    OP_PTR_CONST = 627,
    OP_LOAD_UCHAR_AT = 644, OP_LOAD_CHAR_AT = 645, OP_STORE_CHAR_AT = 646,
    OP_LOAD_USHORT_AT = 651, OP_LOAD_SHORT_AT = 652, OP_STORE_SHORT_AT = 653,
    OP_LOAD_FLOAT_AT = 654, OP_STORE_FLOAT_AT = 655,
    OP_SET_ARG_TYPE = 656,
    OP_CONST16 = 657,
    OP_FRAME_ALLOC = 658, OP_FRAME_FREE = 659,
    OP_INIT_COPY = 661, OP_BLOCK_COPY = 662,
    OP_LOCAL_RELEASE = 663, OP_LOCAL_RESERVE = 664,
    OP_CALL_HOST = 666, OP_CALL = 667, OP_RETURN = 669, OP_NOP = 670,
    OP_AGGREGATE_ADDRESS = 671,
    OP_LOAD_UNSAFE_PTR_AT = 672, OP_STORE_UNSAFE_PTR_AT = 673,
    OP_FUSED_FIRST = 674,
    OP_FUSED_IMM3_FIRST = 682,  // mode-3 operators with an immediate
    OP_FUSED_IMM2_FIRST = 800,  // mode-2 operators with an immediate
    OP_LAST = 917,
};

// Argument type codes of 444 and 679 that narrow the pushed value.
enum { ARG_CHAR = 2, ARG_UCHAR = 3, ARG_SHORT = 4, ARG_USHORT = 5, ARG_FLOAT = 12 };

// Emission and joining.
Instruction *code_emit(CodeRecord *record, int opcode, const ScriptValue *value, int32_t extra);
Instruction *code_emit_int(CodeRecord *record, int opcode, int32_t value, int32_t extra);
void code_append(CodeRecord *destination, CodeRecord *source);
void operand_append_code(Operand *target, Operand *source);
void operand_free_type(Operand *operand);

// Disposal.
void code_free(CodeRecord *record);
void code_free_tables(CodeRecord *record);
void code_free_labels(CodeRecord *record);
void symbol_free_code(Symbol *symbol);
void code_free_top_level();

// Records of script functions live in host memory; a function's global cell
// holds a code handle (word 0) to its record. code_set_function moves `code`
// into a new record of the function (freeing older code) and marks it defined.
CodeRecord *code_record_new(const char *name);
void code_record_delete(CodeRecord *record);
bool code_set_function(Symbol *symbol, CodeRecord *code);
CodeRecord *code_of_function(const Symbol *symbol);
// Changes whenever the code of a script function is set or freed; the
// machine's cache of resolved calls is valid while it stays the same.
extern uint32_t code_epoch;

// Adds a label (name copied) at an instruction index; the parser's label and
// goto lists use the same node.
CodeLabel *code_add_label(CodeLabel **list, const char *name, int32_t index);

// A switch table of `cases` case entries, its default offset 0.
SwitchTable *code_new_switch_table(int32_t cases);

bool opcode_is_fusable(int opcode);

// The captured code record: while the capture flag is set, the first record
// that receives an instruction is copied here and kept current.
extern bool code_capture_flag;
extern CodeRecord code_captured;
void code_capture_begin();
void code_capture_end();
