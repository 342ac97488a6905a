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

#include <cstddef>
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

// A double converted to a 32-bit word as the conversion instructions (465,
// 466) do it, and as constant folding must match: truncation for values that
// fit; NaN gives 0; out of range saturates (the handheld's conversion never
// trapped either), a signed target to the int range at both ends, an
// unsigned or unknown one (extra word 0) to [-2^31, 2^32).
inline uint32_t double_to_word(double d, bool is_signed) {
    if (d != d)
        return 0;
    if (d <= -2147483648.0)
        return 0x80000000u;
    if (is_signed && d >= 2147483647.0)
        return 0x7FFFFFFFu;
    if (d >= 4294967296.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<int64_t>(d));
}

// Global, local and evaluation cells. The value comes first, so a cell's
// address is the address of its value's word 0. Cells live where scripts can
// write them: the type chain of a cell is kept by the host (see
// value_cell_type), and the cell's own type word is never read by the host.
// 32 bytes rather than 24: values stay 16-byte aligned and an index scales
// by a shift, which the machine's variable accesses feel (about 15%).
struct ValueCell {
    ScriptValue value;
    uint32_t type_word;
    uint32_t word;
    uint32_t spare[2];
};
static_assert(sizeof(ValueCell) == 32, "value cells are 32 bytes");

struct Instruction {
    uint16_t opcode;    // 400..1039; 0 = slot emptied by the fusing pass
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
    // Instructions emitted with an opcode that may own a host object (404,
    // 656, 400): a record without any is freed without a walk of its code.
    int32_t owners;
};

// Operand of opcode 404: entries[0].w[0] is the default offset, then pairs
// of entries hold a case value (word 0) and its offset (word 0), in
// increasing order of the values as signed words (the machine searches
// them by halves).
struct SwitchTable {
    int32_t count;
    ScriptValue *entries;
};

// The instruction set, 400 to 1232. Numbers without a name (417, 464, 526,
// 557, 587, 618, 632, 648 to 650, 660, 665, 668, 681, 918, and the codes of
// 919..1036 and 1040..1157 whose operator has no variable form) have no
// handler: they
// end a run as unknown opcodes. "Below" is the cell under the top; two-operand
// operators combine below and top into below and pop.
enum Opcode : uint16_t {
    OP_REMOVED = 0,  // a slot emptied by the fusing pass

    // Control.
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

    // Variables (extra = segment, value = cell index).
    OP_LOAD_CHAR = 420, OP_LOAD_UCHAR = 421, OP_LOAD_SHORT = 422, OP_LOAD_USHORT = 423,
    OP_LOAD_INT = 424, OP_LOAD_UNSIGNED = 425, OP_LOAD_LONG = 426, OP_LOAD_ULONG = 427,
    OP_LOAD_LLONG = 428, OP_LOAD_SAFE_PTR = 429, OP_LOAD_UNSAFE_PTR = 430,
    OP_LOAD_FLOAT = 431, OP_LOAD_DOUBLE = 432,
    OP_STORE_CHAR = 433, OP_STORE_SHORT = 434, OP_STORE_INT = 435, OP_STORE_UNSIGNED = 436,
    OP_STORE_LONG = 437, OP_STORE_ULONG = 438, OP_STORE_LLONG = 439, OP_STORE_UNSAFE_PTR = 440,
    OP_STORE_SAFE_PTR = 441, OP_STORE_FLOAT = 442, OP_STORE_DOUBLE = 443,
    OP_PUSH_ARG = 444,

    // Double family.
    OP_DOUBLE_BASE = 445,
    OP_DOUBLE_ADD_IMM = 445, OP_DOUBLE_SUB_IMM = 446, OP_DOUBLE_CONST = 447,
    OP_DOUBLE_LOAD_AT = 448, OP_DOUBLE_STORE_AT = 449, OP_DOUBLE_NEG = 450,
    OP_DOUBLE_ADD = 451, OP_DOUBLE_SUB = 452, OP_DOUBLE_DIV = 453, OP_DOUBLE_MUL = 454,
    OP_DOUBLE_LT = 455, OP_DOUBLE_LE = 456, OP_DOUBLE_EQ = 457, OP_DOUBLE_NE = 458,
    OP_DOUBLE_GT = 459, OP_DOUBLE_GE = 460, OP_DOUBLE_LOR = 461,
    OP_DOUBLE_TO_BOOL = 462, OP_DOUBLE_NOT = 463,
    OP_DOUBLE_TO_INT = 465, OP_DOUBLE_TO_LONG = 466, OP_DOUBLE_TO_LLONG = 467,
    OP_DOUBLE_TO_FLOAT = 468,

    // Int family.
    OP_INT_BASE = 469,
    OP_INT_ADD_IMM = 469, OP_INT_SUB_IMM = 470, OP_INT_CONST = 471, OP_INT_LOAD_AT = 472,
    OP_INT_STORE_AT = 473, OP_INT_NEG = 474, OP_INT_ADD = 475, OP_INT_SUB = 476,
    OP_INT_DIV = 477, OP_INT_MUL = 478, OP_INT_LT = 479, OP_INT_LE = 480, OP_INT_EQ = 481,
    OP_INT_NE = 482, OP_INT_GT = 483, OP_INT_GE = 484, OP_INT_LOR = 485, OP_INT_TO_BOOL = 486,
    OP_INT_NOT = 487, OP_INT_AND = 488, OP_INT_OR = 489, OP_INT_XOR = 490, OP_INT_REM = 491,
    OP_INT_SHL = 492, OP_INT_SHR = 493, OP_INT_COMPL = 494, OP_INT_LOW_BYTE = 495,
    OP_INT_LOW_HALF = 496, OP_INT_TO_PTR = 497, OP_INT_TO_DOUBLE = 498,
    OP_INT_NOP_1 = 499, OP_INT_NOP_2 = 500,

    // Unsigned family.
    OP_UNSIGNED_BASE = 501,
    OP_UNSIGNED_ADD_IMM = 501, OP_UNSIGNED_SUB_IMM = 502, OP_UNSIGNED_CONST = 503,
    OP_UNSIGNED_LOAD_AT = 504, OP_UNSIGNED_STORE_AT = 505, OP_UNSIGNED_NEG = 506,
    OP_UNSIGNED_ADD = 507, OP_UNSIGNED_SUB = 508, OP_UNSIGNED_DIV = 509, OP_UNSIGNED_MUL = 510,
    OP_UNSIGNED_LT = 511, OP_UNSIGNED_LE = 512, OP_UNSIGNED_EQ = 513, OP_UNSIGNED_NE = 514,
    OP_UNSIGNED_GT = 515, OP_UNSIGNED_GE = 516, OP_UNSIGNED_LOR = 517, OP_UNSIGNED_NOT = 518,
    OP_UNSIGNED_AND = 519, OP_UNSIGNED_OR = 520, OP_UNSIGNED_XOR = 521, OP_UNSIGNED_REM = 522,
    OP_UNSIGNED_SHL = 523, OP_UNSIGNED_SHR = 524, OP_UNSIGNED_COMPL = 525,
    OP_UNSIGNED_TO_PTR = 527, OP_UNSIGNED_TO_DOUBLE = 528,
    OP_UNSIGNED_NOP_1 = 529, OP_UNSIGNED_NOP_2 = 530,

    // Long family (32-bit, signed).
    OP_LONG_BASE = 531,
    OP_LONG_ADD_IMM = 531, OP_LONG_SUB_IMM = 532, OP_LONG_CONST = 533, OP_LONG_LOAD_AT = 534,
    OP_LONG_STORE_AT = 535, OP_LONG_NEG = 536, OP_LONG_ADD = 537, OP_LONG_SUB = 538,
    OP_LONG_DIV = 539, OP_LONG_MUL = 540, OP_LONG_LT = 541, OP_LONG_LE = 542, OP_LONG_EQ = 543,
    OP_LONG_NE = 544, OP_LONG_GT = 545, OP_LONG_GE = 546, OP_LONG_LOR = 547,
    OP_LONG_TO_BOOL = 548, OP_LONG_NOT = 549, OP_LONG_AND = 550, OP_LONG_OR = 551,
    OP_LONG_XOR = 552, OP_LONG_REM = 553, OP_LONG_SHL = 554, OP_LONG_SHR = 555,
    OP_LONG_COMPL = 556, OP_LONG_NOP = 558, OP_LONG_TO_PTR = 559, OP_LONG_TO_DOUBLE = 560,
    OP_LONG_TO_LLONG = 561,

    // Unsigned long family.
    OP_ULONG_BASE = 562,
    OP_ULONG_ADD_IMM = 562, OP_ULONG_SUB_IMM = 563, OP_ULONG_CONST = 564, OP_ULONG_LOAD_AT = 565,
    OP_ULONG_STORE_AT = 566, OP_ULONG_NEG = 567, OP_ULONG_ADD = 568, OP_ULONG_SUB = 569,
    OP_ULONG_DIV = 570, OP_ULONG_MUL = 571, OP_ULONG_LT = 572, OP_ULONG_LE = 573,
    OP_ULONG_EQ = 574, OP_ULONG_NE = 575, OP_ULONG_GT = 576, OP_ULONG_GE = 577,
    OP_ULONG_LOR = 578, OP_ULONG_NOT = 579, OP_ULONG_AND = 580, OP_ULONG_OR = 581,
    OP_ULONG_XOR = 582, OP_ULONG_REM = 583, OP_ULONG_SHL = 584, OP_ULONG_SHR = 585,
    OP_ULONG_COMPL = 586, OP_ULONG_NOP = 588, OP_ULONG_TO_PTR = 589,
    OP_ULONG_TO_DOUBLE = 590, OP_ULONG_TO_LLONG = 591,

    // Long long family (word 0 only, 32-bit signed).
    OP_LLONG_BASE = 592,
    OP_LLONG_ADD_IMM = 592, OP_LLONG_SUB_IMM = 593, OP_LLONG_CONST = 594, OP_LLONG_LOAD_AT = 595,
    OP_LLONG_STORE_AT = 596, OP_LLONG_NEG = 597, OP_LLONG_ADD = 598, OP_LLONG_SUB = 599,
    OP_LLONG_DIV = 600, OP_LLONG_MUL = 601, OP_LLONG_LT = 602, OP_LLONG_LE = 603,
    OP_LLONG_EQ = 604, OP_LLONG_NE = 605, OP_LLONG_GT = 606, OP_LLONG_GE = 607,
    OP_LLONG_LOR = 608, OP_LLONG_TO_BOOL = 609, OP_LLONG_NOT = 610, OP_LLONG_AND = 611,
    OP_LLONG_OR = 612, OP_LLONG_XOR = 613, OP_LLONG_REM = 614, OP_LLONG_SHL = 615,
    OP_LLONG_SHR = 616, OP_LLONG_COMPL = 617, OP_LLONG_NOP_1 = 619, OP_LLONG_NOP_2 = 620,
    OP_LLONG_TO_PTR = 621, OP_LLONG_TO_DOUBLE = 622,

    // Pointer family: bounds travel with the address.
    OP_PTR_LOAD = 623, OP_PTR_STORE = 624, OP_PTR_ADD_IMM = 625, OP_PTR_SUB_IMM = 626,
    OP_PTR_CONST = 627, OP_PTR_ADD = 628, OP_PTR_ADD_ALT = 629, OP_PTR_SUB = 630,
    OP_PTR_DIFF = 631, OP_PTR_LT = 633, OP_PTR_LE = 634, OP_PTR_EQ = 635, OP_PTR_NE = 636,
    OP_PTR_GT = 637, OP_PTR_GE = 638, OP_PTR_LOR = 639, OP_PTR_TO_BOOL = 640,
    OP_PTR_NOT = 641, OP_PTR_NOP_1 = 642, OP_PTR_NOP_2 = 643,

    // Others.
    OP_LOAD_UCHAR_AT = 644, OP_LOAD_CHAR_AT = 645, OP_STORE_CHAR_AT = 646,
    OP_RSUB_256 = 647,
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

    // Fused pairs (first slot of two).
    OP_FUSED_FIRST = 674,
    OP_FUSED_LOAD_PTR_BUMP = 674,     // 430 then 401 by aux
    OP_FUSED_BUMP_LONG_CONST = 675,   // 401 by aux then 533
    OP_FUSED_LOAD_PTR_LOAD = 676,     // 430 then 534
    OP_FUSED_LONG_LE_JZ = 677,        // 542 then 406, the offset in the second slot
    OP_FUSED_BUMP_INT_CONST = 678,    // 401 by aux then 471
    OP_FUSED_LOAD_DOUBLE_PUSH = 679,  // 448 then 444
    OP_FUSED_LOAD_INT_BUMP = 680,     // 424 then 401 by aux

    // Operators with an immediate: mode 3 (682..799) replaces a bump, a
    // constant and the operator; mode 2 (800..917) a constant and the operator.
    OP_FUSED_IMM3_FIRST = 682,
    OP_FUSED_IMM2_FIRST = 800,

    // Operators with a variable: a bump of 1, a load of a variable and an
    // operator that reads only what that load fills (word 0 for the word
    // loads, the double for 432) become one instruction (919..1036, in the
    // order of the mode-3 codes) with the variable's cell in its own slot,
    // three slots.
    OP_FUSED_CELL3_FIRST = 919,
    // 627 followed by the variable form of 628 or 629 (a pointer constant
    // indexed by a variable): runs both when the second is still there, else
    // acts as 627 alone. One slot; the second keeps its own.
    OP_FUSED_CONST_INDEX = 1037,
    // A word store into a variable followed by a word load of a variable:
    // runs both when the second is still there, else acts as the store alone.
    // One slot; the second keeps its own.
    OP_FUSED_STORE_LOAD = 1038,
    // A word load of a variable followed by the variable form of an int add,
    // less-than or less-or-equal: runs both when the second is still there,
    // else acts as the load alone. One slot; the second keeps its own.
    OP_FUSED_LOAD_OPERATE = 1039,
    // Operators with a variable as left operand and an immediate as right: a
    // variable load and the mode-3 code of an operator that reads what that
    // load fills (word 0 for word loads, the double for 432) become one
    // instruction (1040..1157, in the order of the mode-3 codes), four slots.
    // The immediate is in value words 0 and 1 as the mode-3 code had it; the
    // variable's cell index is in value word 2, its segment in extra. When a
    // 444 pushing the result as an argument follows, it joins too: aux is
    // then its type code plus 1, five slots.
    OP_FUSED_CELL_IMM_FIRST = 1040,
    // A call's set-up: 627 with the function, a bump of 1 and 664 (extra 1)
    // with the argument count in aux; three slots, or four with the bump of
    // 1 in front.
    OP_FUSED_CALL_SETUP = 1158,
    OP_FUSED_BUMP_CALL_SETUP = 1159,
    // The argument count as an int constant and the call (667, or 666 for
    // the host form): the count in value, the call's extra in the second
    // slot, which a return continues behind. Two slots.
    OP_FUSED_CONST_CALL = 1160,
    OP_FUSED_CONST_CALL_HOST = 1161,
    // A safe-pointer variable, a pointer add of an immediate (the mode-3 code,
    // three slots) and a double or word load through the sum: five slots;
    // value word 1 is the offset. Without the add (offset 0): two slots.
    OP_FUSED_FIELD_DOUBLE = 1162,
    OP_FUSED_FIELD_WORD = 1163,
    OP_FUSED_POINTEE_DOUBLE = 1164,
    OP_FUSED_POINTEE_WORD = 1165,
    // A safe-pointer variable and a pointer add of an immediate: the address
    // of a member, four slots; value word 1 is the offset.
    OP_FUSED_FIELD_ADDRESS = 1166,
    // 416 by 1 and a double load through the duplicated address; two slots.
    OP_FUSED_DUP_LOAD_DOUBLE = 1167,
    // A bump of 1 and a double load of a variable; two slots.
    OP_FUSED_BUMP_LOAD_DOUBLE = 1168,
    // A member's address and the double it holds, for an update in place:
    // the five slots of 1166, 416 by 1 and 448; six slots.
    OP_FUSED_FIELD_UPDATE_DOUBLE = 1169,
    // A bump of 1 in front of 1164 (three slots) or 1162 (six slots).
    OP_FUSED_BUMP_POINTEE_DOUBLE = 1170,
    OP_FUSED_BUMP_FIELD_DOUBLE = 1171,
    // A double add, subtract, divide or multiply (in the order of 451..454),
    // then a double store through the address below (449); two slots.
    OP_FUSED_DOUBLE_OP_STORE_AT_FIRST = 1172,
    // The same operators, then a double store into a variable (443): the
    // variable's cell in value word 0 and extra; two slots.
    OP_FUSED_DOUBLE_OP_STORE_FIRST = 1176,
    // A word or double load of a variable, then 444 pushing it with the type
    // code in aux; two slots.
    OP_FUSED_PUSH_WORD_VAR = 1180,
    OP_FUSED_PUSH_DOUBLE_VAR = 1181,
    // A bump of 1, a word load of a variable and 419: the scale in value
    // word 1; three slots.
    OP_FUSED_SCALED_STEP_VAR = 1182,
    // A word load of a variable, an add or subtract of an immediate (469,
    // 470 and their kin in the other word families) and a word store into a
    // variable: the source in value word 0 and extra, the destination in
    // value word 1 and aux (its segment), the immediate to add in value word
    // 2; three slots.
    OP_FUSED_VAR_ADD_IMM_STORE = 1183,
    // A word load of a variable, the variable form of a word add and a word
    // store into a variable: the cells in value words 0, 1 and 2, their
    // segments in extra, aux bit 0 and aux bit 1; five slots.
    OP_FUSED_VAR_ADD_VAR_STORE = 1184,
    // A double load of a variable and the variable form of a double add,
    // subtract, divide or multiply (in the order of 451..454): the left
    // variable in value word 0 and extra, the right one in value word 1 and
    // aux; four slots. With a bump of 1 in front: five slots.
    OP_FUSED_DOUBLE_VV_FIRST = 1185,
    OP_FUSED_BUMP_DOUBLE_VV_FIRST = 1189,
    // A word load of a variable and a return; two slots.
    OP_FUSED_RETURN_WORD_VAR = 1193,
    // An element of an array at a constant address, indexed by a variable:
    // 627 (its lower bound the address, word 3 zero) and the variable form of
    // a pointer add or 1182, then a load through the element's address (of an
    // unsigned char, char, unsigned short, short or word, in that order; five
    // slots, six with a bump of 1 in front), or the mode-3 code of a char,
    // short or word store of a word constant (seven slots). Value words: the
    // array's address, the index variable's cell (its segment in extra), the
    // array's upper bound for a load or the constant for a store, the
    // element size.
    OP_FUSED_ELEMENT_LOAD_FIRST = 1194,
    OP_FUSED_BUMP_ELEMENT_LOAD_FIRST = 1199,
    OP_FUSED_ELEMENT_STORE_FIRST = 1204,
    // A word load of a variable, a word comparison (signed less, less or
    // equal, greater, greater or equal, the same four unsigned, equal,
    // not equal, in that order) with another variable (its variable form,
    // three slots) or with an immediate (its mode-3 code), and a 406 or 411
    // on the result: five slots. Against a variable: value word 0 and extra
    // the first, value word 1 and aux bit 0 the second, value word 2 the
    // branch's offset from its own slot (the fifth). Against an immediate:
    // value word 0 the immediate, word 1 the offset, word 2 and extra the
    // variable. Aux bit 1 set: the branch jumps on a nonzero result.
    OP_FUSED_COMPARE_VV_FIRST = 1207,
    OP_FUSED_COMPARE_VI_FIRST = 1217,
    OP_FUSED_COMPARE_LAST = 1226,
    // A word add of the two top cells (475, 507, 537, 568, 598) and a return
    // of the sum; two slots.
    OP_FUSED_ADD_RETURN = 1227,
    // An array element loaded (1194..1198, in their order) followed by a 406
    // or 411 on it: runs the branch in place when it is still there, else
    // acts as the load alone. Five slots; the branch keeps its own.
    OP_FUSED_ELEMENT_TEST_FIRST = 1228,
    OP_LAST = 1232,
};

// Argument type codes of 444 and 679 that narrow the pushed value.
enum { ARG_CHAR = 2, ARG_UCHAR = 3, ARG_SHORT = 4, ARG_USHORT = 5, ARG_FLOAT = 12 };

// Emission and joining.
Instruction *code_emit(CodeRecord *record, int opcode, const ScriptValue *value, int32_t extra);
Instruction *code_emit_int(CodeRecord *record, int opcode, int32_t value, int32_t extra);
void code_append(CodeRecord *destination, CodeRecord *source);
// Drops the first n instructions: the rest moves down, labels and gotos with
// it (jump offsets are relative and stay valid when no jump leaves the rest).
void code_drop_front(CodeRecord *record, int32_t n);
void operand_append_code(Operand *target, Operand *source);
void operand_free_type(Operand *operand);

// Disposal. While a run is in progress nothing that code could be running
// is freed: it is retired, and code_release_retired (called by the machine
// when the outermost run ends) frees it.
void code_free(CodeRecord *record);
// Frees the small arrays kept for reuse (the outermost text's end).
void code_release_kept_arrays();
// Frees the retired and the kept arrays and builds the tables of arrays
// (mapped, fronted, checked) again at the size their entries need (a game's
// clear, once the game's code went); nothing of the retired while a run is
// in progress.
void code_tables_refit();
void code_free_tables(CodeRecord *record);
void code_free_labels(CodeRecord *record);
void symbol_free_code(Symbol *symbol);
void code_free_top_level();
void code_release_retired();
// Blocks waiting for the end of the outermost run (tests).
size_t code_retired_count();

// Records of script functions live in host memory; a function's global cell
// holds a code handle (word 0) to its record. code_set_function moves `code`
// into a new record of the function (freeing older code) and marks it defined.
CodeRecord *code_record_new(const char *name);
void code_record_delete(CodeRecord *record);
bool code_set_function(Symbol *symbol, CodeRecord *code);
CodeRecord *code_of_function(const Symbol *symbol);
// While set, code_set_function runs the fusing pass over a function's code
// as it is defined. The compile driver sets it for the texts it compiles, so
// every function the player and the script runner compile runs fused.
extern bool code_fuse_functions;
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
