// Memory of the machine: variable cells of both segments, loads and stores of
// every width through addresses (plain and fused), pointer arithmetic, frame
// blocks, copies, __setjmp / __longjmp, and the confinement of every access
// to the script address space.
#include "VmFixture.h"

#include "interpreter/machine/fuse.h"

#include <cstring>

// Runs short assembled programs and looks for their effects in three places: the value left on
// top, blocks of script memory read through at(), and global cells, which outlive the run while
// locals do not. Tests of valid accesses check both what was written and what had to stay
// unchanged. Tests of bad addresses and forged data look for the fault status and its message, and
// some plant a later store to show that the run stopped at once. Blocks from script_block belong
// to the fixture, which frees them after the test.
class VmMemoryTest : public VmFixture {};

TEST_F(VmMemoryTest, StoresAndLoadsThroughAddressesOfEveryWidth) {
    struct WidthCase {
        int store;
        int load;
        ScriptValue value;
        uint32_t bytes;
        ScriptValue loaded;  // words compared: 0..2, or the double
        bool is_double;
    };
    // 0.1 changes when it passes through a float, so the expected value makes the same round trip.
    const double narrowed = double(static_cast<float>(0.1));
    // A store keeps the low bytes and the load decides the sign: 0x1FF is stored as 0xFF and reads
    // back as 255 or -1, and 0x18000 as 0x8000, which is 32768 or -32768. The long long pair moves
    // four bytes, so the 9 in word 1 is not written. An unsafe pointer stores its address alone
    // and is loaded with the bounds 0 and 0xFFFFFFFF.
    const WidthCase cases[] = {
        {OP_STORE_CHAR_AT, OP_LOAD_UCHAR_AT, words(0x1FF), 1, words(255), false},
        {OP_STORE_CHAR_AT, OP_LOAD_CHAR_AT, words(0x1FF), 1, words(uint32_t(-1)), false},
        {OP_STORE_SHORT_AT, OP_LOAD_USHORT_AT, words(0x18000), 2, words(0x8000), false},
        {OP_STORE_SHORT_AT, OP_LOAD_SHORT_AT, words(0x18000), 2, words(uint32_t(-32768)), false},
        {OP_INT_STORE_AT, OP_INT_LOAD_AT, words(0x12345678), 4, words(0x12345678), false},
        {OP_UNSIGNED_STORE_AT, OP_UNSIGNED_LOAD_AT, words(0xFFFFFFFF), 4, words(0xFFFFFFFF), false},
        {OP_LLONG_STORE_AT, OP_LLONG_LOAD_AT, words(7, 9), 4, words(7), false},
        {OP_STORE_FLOAT_AT, OP_LOAD_FLOAT_AT, real(0.1), 4, real(narrowed), true},
        {OP_DOUBLE_STORE_AT, OP_DOUBLE_LOAD_AT, real(1e300), 8, real(1e300), true},
        {OP_PTR_STORE, OP_PTR_LOAD, words(11, 22, 33), 12, words(11, 22, 33), false},
        {OP_STORE_UNSAFE_PTR_AT, OP_LOAD_UNSAFE_PTR_AT, words(0xABCD, 5, 6), 4,
         words(0xABCD, 0, 0xFFFFFFFF), false},
    };
    for (const WidthCase &c : cases) {
        for (int form = 0; form < 3; form++) {
            uint32_t block = script_block(32);
            // The value goes to offset 8 of a block filled with 0xAA. The widest store is 12
            // bytes, so at least 8 filled bytes in front and 12 behind reveal a store that writes
            // too much.
            std::memset(&at<char>(block), 0xAA, 32);
            uint32_t address = block + 8;
            ScriptAssembler store;
            store.pointer_const(address, address, address + 16);
            store.bump(1);
            store.op_value(c.is_double ? OP_DOUBLE_CONST : OP_CONST16, c.value);
            store.op(c.store);
            store.halt();
            // Form 0 runs as assembled; forms 1 and 2 fuse the store in place with different last
            // arguments. The load below is run plain in all three.
            if (form > 0)
                fuse_immediate_pass(store.finish().instructions, store.record().count, 3, form == 1 ? 3 : 2);
            ScriptValue left = run(store);
            EXPECT_EQ(vm_last_status(), VM_DONE);
            // A store leaves its operand on top in full, not narrowed: after a char store of 0x1FF
            // the top is still 0x1FF.
            EXPECT_EQ(std::memcmp(&left, &c.value, 16), 0) << "store " << c.store << " form " << form;
            for (uint32_t i = 0; i < 32; i++) {
                bool written = i >= 8 && i < 8 + c.bytes;
                if (!written) {
                    EXPECT_EQ(at<unsigned char>(block + i), 0xAA) << "store " << c.store << " byte " << i;
                }
            }
            ScriptAssembler load;
            load.pointer_const(address, address, address + 16);
            load.op(c.load);
            load.halt();
            ScriptValue got = run(load);
            if (c.is_double) {
                EXPECT_EQ(got.d, c.loaded.d) << "load " << c.load;
                continue;
            }
            for (int w = 0; w < 3; w++) {
                // A 0 expected in word 1 or 2 means that the word is not checked, because a plain
                // integer load makes no promise about it here. The unsafe pointer is the
                // exception: its lower bound of 0 is part of the result.
                if (c.loaded.w[w] != 0 || w == 0 || c.load == OP_LOAD_UNSAFE_PTR_AT) {
                    EXPECT_EQ(got.w[w], c.loaded.w[w]) << "load " << c.load << " word " << w;
                }
            }
        }
    }
}

TEST_F(VmMemoryTest, VariableCellsOfBothSegments) {
    struct VariableCase {
        int store;
        int load;
        ScriptValue value;
        ScriptValue loaded;
        bool is_double;
    };
    const double narrowed = double(static_cast<float>(1.1));
    // The values have bits above the cell's width to show the cut: 0x180 keeps 0x80, read as -128
    // or 128, and 0xF8000 keeps 0x8000, read as -32768 or 32768.
    const VariableCase cases[] = {
        {OP_STORE_CHAR, OP_LOAD_CHAR, words(0x180), words(uint32_t(-128)), false},
        {OP_STORE_CHAR, OP_LOAD_UCHAR, words(0x180), words(0x80), false},
        {OP_STORE_SHORT, OP_LOAD_SHORT, words(0xF8000), words(uint32_t(-32768)), false},
        {OP_STORE_SHORT, OP_LOAD_USHORT, words(0xF8000), words(0x8000), false},
        {OP_STORE_INT, OP_LOAD_INT, words(uint32_t(-5)), words(uint32_t(-5)), false},
        {OP_STORE_LLONG, OP_LOAD_LLONG, words(6, 1), words(6), false},
        {OP_STORE_SAFE_PTR, OP_LOAD_SAFE_PTR, words(1, 2, 3), words(1, 2, 3), false},
        {OP_STORE_UNSAFE_PTR,
            OP_LOAD_UNSAFE_PTR, words(0x1234, 7, 7), words(0x1234, 0, 0xFFFFFFFF), false},
        {OP_STORE_FLOAT, OP_LOAD_FLOAT, real(1.1), real(narrowed), true},
        {OP_STORE_DOUBLE, OP_LOAD_DOUBLE, real(-2.5), real(-2.5), true},
    };
    // Segment 0 addresses the globals and segment 1 the locals of the frame.
    for (int segment : {0, 1}) {
        for (const VariableCase &c : cases) {
            environment->globals_in_use = 8;
            ScriptAssembler code;
            // Locals exist once a frame has reserved them, and index 5 lies inside these eight;
            // globals are made available through globals_in_use instead.
            if (segment == 1)
                code.op(OP_LOCAL_RESERVE, 8, 0);
            code.op_value(c.is_double ? OP_DOUBLE_CONST : OP_CONST16, c.value);
            code.op(c.store, 5, segment);
            code.int_const(0);  // overwrite the top: the load must come from the cell
            code.op(c.load, 5, segment);
            code.halt();
            ScriptValue got = run(code);
            if (c.is_double) {
                EXPECT_EQ(got.d, c.loaded.d) << c.store << "/" << c.load << " segment " << segment;
                continue;
            }
            for (int w = 0; w < 3; w++) {
                // As in the test above, a 0 in word 1 or 2 is not compared; here this includes the
                // lower bound of the unsafe pointer.
                if (c.loaded.w[w] != 0 || w == 0) {
                    EXPECT_EQ(got.w[w], c.loaded.w[w]) << c.store << "/" << c.load << " segment " << segment;
                }
            }
        }
    }
}

TEST_F(VmMemoryTest, AddressOfAVariableReachesItsCell) {
    environment->globals_in_use = 4;
    ScriptAssembler code;
    // The operand packs two numbers: word 0 is the cell index, 3, and word 2 the size in bytes, 4.
    // The resulting pointer therefore runs from the cell to the cell + 4.
    ScriptValue size = {};
    size.w[0] = 3;
    size.w[2] = 4;
    code.op_value(OP_ADDRESS_OF, size, 0);
    code.op(OP_STORE_SAFE_PTR, 1, 0);  // keep the pointer in global 1
    code.bump(1);
    code.int_const(77);
    code.op(OP_INT_STORE_AT);  // store through it
    // Clears the 77 that the store left on top, so the final load has to find it in global 3.
    code.int_const(0);
    code.op(OP_LOAD_INT, 3, 0);
    code.halt();
    EXPECT_EQ(run(code).i[0], 77);
    uint32_t cell = script_space_address(&environment->global_cells[3]);
    EXPECT_EQ(environment->global_cells[1].value.w[0], cell);
    EXPECT_EQ(environment->global_cells[1].value.w[1], cell);
    EXPECT_EQ(environment->global_cells[1].value.w[2], cell + 4);
}

TEST_F(VmMemoryTest, PointerArithmeticMovesTheAddressAndKeepsTheBounds) {
    // The pointer is moved but nothing is read or written through it, so these addresses need not
    // belong to a real block.
    const uint32_t p = 0x20000000, lower = 0x1FFFFFF0, upper = 0x20000100;
    struct StepCase {
        const char *name;
        std::vector<std::pair<int, int32_t>> steps;  // (opcode, value) after p, with 419 and 628..631 taking 9
        uint32_t expected;
    };
    const StepCase cases[] = {
        {"add immediate", {{OP_PTR_ADD_IMM, 12}}, p + 12},
        {"subtract immediate", {{OP_PTR_SUB_IMM, 4}}, p - 4},
        {"scaled step", {{OP_SCALED_STEP, 4}}, p + 36},
        {"add integer", {{OP_PTR_ADD, 0}}, p + 9},
        {"add integer (other form)", {{OP_PTR_ADD_ALT, 0}}, p + 9},
        {"subtract integer", {{OP_PTR_SUB, 0}}, p - 9},
    };
    for (const StepCase &c : cases) {
        ScriptAssembler code;
        code.pointer_const(p, lower, upper);
        for (auto [opcode, value] : c.steps) {
            // The immediate forms carry their distance in the instruction. The others take the 9
            // from the top, above the pointer; the scaled step multiplies it by its own operand,
            // so 4 * 9 = 36.
            if (opcode == OP_PTR_ADD_IMM || opcode == OP_PTR_SUB_IMM) {
                code.op(opcode, value);
            } else {
                code.bump(1);
                code.int_const(9);
                code.op(opcode, value);
            }
        }
        code.halt();
        ScriptValue got = run(code);
        EXPECT_EQ(got.w[0], c.expected) << c.name;
        EXPECT_EQ(got.w[1], lower) << c.name;
        EXPECT_EQ(got.w[2], upper) << c.name;
    }
}

TEST_F(VmMemoryTest, AccessOutsideTheScriptSpaceStopsTheRunUntouched) {
    const uint32_t lo = script_space_lo, hi = script_space_hi;
    // lo - 4 ends exactly where the space begins, and hi - 2 starts inside but runs past the end
    // for four bytes or more. At 0xFFFFFFFC address + 4 wraps to 0 in 32 bits, so a check that
    // compares the wrapped sum with the end would let it through.
    const uint32_t addresses[] = {0, 4, lo - 4, hi - 2, hi, 0x7FFFFFF0, 0xFFFFFFFC};
    struct AccessCase {
        int opcode;
        bool store;
        ScriptValue value;
    };
    const AccessCase accesses[] = {
        {OP_INT_LOAD_AT, false, {}}, {OP_INT_STORE_AT, true, words(1)},
        {OP_DOUBLE_LOAD_AT, false, {}}, {OP_DOUBLE_STORE_AT, true, real(1.0)},
        {OP_PTR_LOAD, false, {}}, {OP_PTR_STORE, true, words(1, 2, 3)},
        {OP_LOAD_UCHAR_AT, false, {}}, {OP_LOAD_CHAR_AT, false, {}},
        {OP_STORE_CHAR_AT, true, words(1)}, {OP_LOAD_USHORT_AT, false, {}},
        {OP_LOAD_SHORT_AT, false, {}}, {OP_STORE_SHORT_AT, true, words(1)},
        {OP_LOAD_FLOAT_AT, false, {}}, {OP_STORE_FLOAT_AT, true, real(1.0)},
        {OP_LOAD_UNSAFE_PTR_AT, false, {}}, {OP_STORE_UNSAFE_PTR_AT, true, words(1)},
        {fuse_operator_code(OP_INT_STORE_AT), true, words(1)},  // fused store of an immediate
    };
    environment->globals_in_use = 2;
    for (uint32_t address : addresses) {
        for (const AccessCase &c : accesses) {
            // Relies on the char and short opcodes having consecutive numbers. A wider access
            // placed between them would lose its check at hi - 2.
            bool narrow = c.opcode >= OP_LOAD_UCHAR_AT && c.opcode <= OP_STORE_SHORT_AT;
            if (narrow && address == hi - 2)
                continue;  // one or two bytes there lie inside
            ScriptAssembler code;
            code.pointer_const(address, address, address + 64);
            // A fused store takes the value from its own instruction and stands for three: bump,
            // constant and store. Two fillers take the other two places, so the code after it
            // starts where the machine expects it.
            if (c.opcode >= OP_FUSED_IMM3_FIRST) {
                code.op_value(c.opcode, c.value);
                code.op(0);
                code.op(0);
            } else if (c.store) {
                code.bump(1);
                code.op_value(OP_CONST16, c.value);
                code.op(c.opcode);
            } else {
                code.op(c.opcode);
            }
            code.int_const(99);
            code.op(OP_STORE_INT, 1, 0);  // must not run
            code.halt();
            environment->global_cells[1].value.w[0] = 0;
            messages().clear();
            run(code);
            EXPECT_EQ(vm_last_status(), VM_FAULT) << c.opcode << " at " << address;
            // Exactly one message: the fault must be neither silent nor reported again while the
            // run ends.
            EXPECT_EQ(count_of(messages(), "Illegal memory access"), 1) << c.opcode << " at " << address;
            EXPECT_EQ(environment->global_cells[1].value.w[0], 0u) << c.opcode << " at " << address;
        }
    }
}

TEST_F(VmMemoryTest, CopiesAreConfinedToo) {
    uint32_t block = script_block(16);
    static const char image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Initialiser bytes into a script block, then a copy of them.
    ScriptAssembler code;
    code.pointer_const(block, block, block + 16);
    code.op_pointer(OP_INIT_COPY, const_cast<char *>(image), 8);
    // The destination goes below the source on the stack. The first copy has filled bytes 0 to 7
    // of the block, and this one repeats them in bytes 8 to 15.
    code.pointer_const(block + 8, block + 8, block + 16);
    code.bump(1);
    code.pointer_const(block, block, block + 8);
    code.op(OP_BLOCK_COPY, 8);
    code.halt();
    ScriptValue got = run(code);
    EXPECT_EQ(std::memcmp(&at<char>(block + 8), image, 8), 0);
    // The destination pointer is left on top with its own upper bound; the source would show block
    // and block + 8.
    EXPECT_EQ(got.w[0], block + 8);
    EXPECT_EQ(got.w[2], block + 16);

    // The second address starts inside the space but has four bytes left, so both the 16-byte copy
    // and the 8-byte initialiser run past the end.
    for (uint32_t bad : {0u, script_space_hi - 4}) {
        ScriptAssembler copy;
        copy.pointer_const(bad, 0, 0);
        copy.bump(1);
        // The source is a valid block, which leaves the destination as the cause of the fault.
        copy.pointer_const(block, block, block + 16);
        copy.op(OP_BLOCK_COPY, 16);
        copy.halt();
        messages().clear();
        run(copy);
        EXPECT_EQ(vm_last_status(), VM_FAULT);
        ScriptAssembler init;
        init.pointer_const(bad, 0, 0);
        init.op_pointer(OP_INIT_COPY, const_cast<char *>(image), 8);
        init.halt();
        run(init);
        EXPECT_EQ(vm_last_status(), VM_FAULT);
        // One message from each of the two runs, as the text was cleared before the first.
        EXPECT_EQ(count_of(messages(), "Illegal memory access"), 2);
    }
}

TEST_F(VmMemoryTest, FrameBlockGivesEachAggregateItsBounds) {
    // Taken before the run, so an equal count at the end shows that the frame block was given
    // back.
    uint32_t items = xmem_item_count;
    ScriptAssembler code;
    code.op(OP_LOCAL_RESERVE, 3, 0);  // locals a (0), b (1), the block (2)
    code.int_const(24);
    code.op(OP_FRAME_ALLOC, 2, 1);
    code.op(OP_AGGREGATE_ADDRESS, 2, 0);  // a at offset 0
    code.op(OP_STORE_SAFE_PTR, 0, 1);
    code.op(OP_AGGREGATE_ADDRESS, 2, 8);  // b at offset 8: a now ends there
    code.op(OP_STORE_SAFE_PTR, 1, 1);
    // a is read back after b's address has been taken, because that step ends a at offset 8.
    // Copied out earlier, it would not show the shortened bound.
    code.op(OP_LOAD_SAFE_PTR, 0, 1);
    code.op(OP_STORE_SAFE_PTR, 0, 0);  // copy a and b out to globals 0 and 1
    code.op(OP_LOAD_SAFE_PTR, 1, 1);
    code.op(OP_STORE_SAFE_PTR, 1, 0);
    code.op(OP_LOAD_SAFE_PTR, 2, 1);
    code.op(OP_STORE_SAFE_PTR, 2, 0);
    code.op(OP_FRAME_FREE, 2, 1);
    code.halt();
    environment->globals_in_use = 3;
    run(code);
    ASSERT_EQ(vm_last_status(), VM_DONE);
    const ValueCell *g = environment->global_cells;
    // Word 1 of the block's cell holds its address and word 2 its end, 24 bytes on. The block is
    // already freed, so these are compared as numbers and not followed.
    uint32_t block = g[2].value.w[1];
    EXPECT_NE(block, 0u);
    EXPECT_EQ(g[2].value.w[2], block + 24);
    EXPECT_EQ(g[0].value.w[0], block);
    EXPECT_EQ(g[0].value.w[2], block + 8);
    EXPECT_EQ(g[1].value.w[0], block + 8);
    EXPECT_EQ(g[1].value.w[2], block + 24);
    EXPECT_EQ(xmem_item_count, items);  // the block was freed
}

TEST_F(VmMemoryTest, FrameFreeIgnoresABlockItDidNotAllocate) {
    uint32_t other = script_block(16);
    // Counted after the other block was allocated, so freeing that block by mistake would lower
    // the number.
    uint32_t items = xmem_item_count;
    ScriptAssembler code;
    code.op(OP_LOCAL_RESERVE, 1, 0);
    code.pointer_const(0, other, 0);  // a forged cell: word 1 names another block
    code.op(OP_STORE_SAFE_PTR, 0, 1);
    code.op(OP_FRAME_FREE, 0, 1);
    code.halt();
    run(code);
    EXPECT_EQ(vm_last_status(), VM_DONE);
    EXPECT_EQ(xmem_item_count, items);
    // The block must still have its record, since the fixture frees it when the test ends.
    EXPECT_NE(xmem_record(script_space_pointer(other)), nullptr);
}

TEST_F(VmMemoryTest, LongjmpReturnsToTheSetjmpWithItsValue) {
    for (int32_t value : {7, 0}) {
        uint32_t buffer = script_block(28);
        environment->globals_in_use = 1;
        ScriptAssembler code;
        ScriptAssembler::Label after = code.new_label();
        code.pointer_const(buffer, buffer, buffer + 28);
        code.op(OP_SETJMP);
        // Runs twice: first with the 0 from the direct pass, then with the value the jump brings
        // back, which is what the test finds.
        code.op(OP_STORE_INT, 0, 0);  // global 0 = what setjmp gave
        code.jump(OP_JNZ_INT, after);
        code.pointer_const(buffer, buffer, buffer + 28);
        code.bump(1);
        code.int_const(value);
        // Lowers the top to the buffer pointer again, so the jump finds the value one place above
        // it.
        code.bump(-1);
        code.op(OP_LONGJMP);
        code.int_const(-1);  // never reached
        code.halt();
        code.bind(after);
        code.halt();
        run(code);
        EXPECT_EQ(vm_last_status(), VM_DONE);
        // A jump with 0 must arrive as 1, as in C. If 0 came through, the test after the setjmp
        // would fall into the longjmp again and the loop would not end.
        EXPECT_EQ(environment->global_cells[0].value.i[0], value ? value : 1);
    }
}

TEST_F(VmMemoryTest, ForgedLongjmpBufferStopsTheRun) {
    uint32_t buffer = script_block(28);
    ScriptAssembler code;
    code.pointer_const(buffer, buffer, buffer + 28);
    code.op(OP_SETJMP);
    code.pointer_const(buffer + 4, 0, 0);  // the generation word...
    code.bump(1);
    code.int_const(12345);
    // An ordinary store into the script's own block, which is allowed; the forged word has to be
    // noticed by the longjmp.
    code.op(OP_INT_STORE_AT);  // ...overwritten by the script
    code.pointer_const(buffer, buffer, buffer + 28);
    code.bump(1);
    code.int_const(1);
    code.bump(-1);
    code.op(OP_LONGJMP);
    code.halt();
    messages().clear();
    run(code);
    // The jump has to end in a fault with its own message instead of resuming at the setjmp.
    EXPECT_EQ(vm_last_status(), VM_FAULT);
    EXPECT_NE(messages().find("Illegal __longjmp buffer"), std::string::npos);
}
