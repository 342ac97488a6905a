// Hostile programs: code and data a script (or a faulty compiler) could
// produce to reach host memory. Each program ends in a run-time message or
// a refusal, and nothing outside the script region changes: canary pages
// just outside the region and canary blocks on the host heap keep their
// bytes, the tracked totals come back, and the allocator stays sound.
// C-source forms of the same programs come with the compiler.
#include "VmFixture.h"

#include "interpreter/compiler/type_nodes.h"
#include "interpreter/machine/code_check.h"
#include "interpreter/machine/fuse.h"
#include "support/HostCanaries.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace {

constexpr int kFrame = 1;

// Host functions the programs call.
ScriptValue *script_malloc(ScriptValue *result) {
    void *block = xmem_script_alloc(vm_argument(1)->value.w[0]);
    uint32_t a = script_space_address(block);
    result->w[0] = a;
    result->w[1] = a;
    result->w[2] = a ? a + vm_argument(1)->value.w[0] : 0;
    return result;
}

ScriptValue *script_free(ScriptValue *result) {
    xmem_script_free(script_space_pointer(vm_argument(1)->value.w[0]));
    result->w[0] = 0;
    return result;
}

// Redefines the function whose handle is in `redefined` while it runs.
uint32_t redefined = 0;
size_t retired_during_run = 0;
ScriptValue *redefine(ScriptValue *result) {
    ScriptAssembler body;
    body.int_const(7);
    body.ret();
    script_define_function(redefined, body);
    retired_during_run = code_retired_count();
    result->w[0] = 0;
    return result;
}

class HostileProgramTest : public VmFixture {
protected:
    void SetUp() override {
        VmFixture::SetUp();
        canaries.Place();
        environment->globals_in_use = std::max(environment->globals_in_use, 8);
    }

    void TearDown() override {
        canaries.Remove();
        VmFixture::TearDown();
    }

    bool canaries_intact() const { return canaries.Intact(); }

    // Runs a program and checks that it ended in a message, left the host
    // untouched and the tracked totals as they were.
    void expect_contained(ScriptAssembler &code, const char *name, bool must_fault = true) {
        uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
        messages().clear();
        run(code);
        if (must_fault) {
            EXPECT_EQ(vm_last_status(), VM_FAULT) << name;
            EXPECT_FALSE(messages().empty()) << name;
        }
        EXPECT_TRUE(canaries_intact()) << name;
        EXPECT_EQ(xmem_tracked_bytes, bytes) << name;
        EXPECT_EQ(xmem_item_count, items) << name;
        EXPECT_EQ(environment->machine_local_count, 0) << name;
        EXPECT_EQ(vm_depth(), 0) << name;
        EXPECT_EQ(code_retired_count(), 0u) << name;
    }

    // The allocator still hands out zeroed blocks inside the region.
    void expect_allocator_sound() {
        std::vector<void *> fresh;
        for (int i = 0; i < 200; i++) {
            size_t size = 16 + size_t(i) * 37 % 3000;
            auto *block = static_cast<unsigned char *>(xmem_try_alloc("", 0, size));
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(script_space_accessible(script_space_address(block), uint32_t(size)));
            for (size_t k = 0; k < size; k++)
                ASSERT_EQ(block[k], 0) << "block of " << size << " not zeroed";
            std::memset(block, 0x77, size);
            fresh.push_back(block);
        }
        for (void *block : fresh)
            xmem_free("", 0, block);
    }

    uint32_t define(const char *name, const std::function<void(ScriptAssembler &, uint32_t)> &build) {
        uint32_t function = script_declare_function(name);
        ScriptAssembler body;
        build(body, function);
        EXPECT_TRUE(script_define_function(function, body)) << name;
        return function;
    }

    void expect_refused(const std::function<void(ScriptAssembler &)> &build, const char *name) {
        ScriptAssembler code;
        build(code);
        code.halt();
        CodeCheckFailure failure{};
        EXPECT_FALSE(code_check(code.finish().instructions, code.record().count, &failure)) << name;
        expect_contained(code, name);
        EXPECT_NE(messages().find("Compilation error ("), std::string::npos) << name << ": " << messages();
    }

    HostCanaries canaries;
};

// Stores `value` through the safe pointer held in global cell `global`,
// `offset` bytes in.
void store_through_global(ScriptAssembler &code, int32_t global, int32_t offset, int32_t value) {
    code.op(OP_LOAD_SAFE_PTR, global, 0);
    code.op(OP_PTR_ADD_IMM, offset);
    code.bump(1);
    code.int_const(value);
    code.op(OP_INT_STORE_AT);
}

TEST_F(HostileProgramTest, WritesThroughAPointerToAReturnedFramesArray) {
    // int *keep; void f(void) { int a[16]; keep = a; }  then keep[i] = ... after f returned.
    uint32_t f = define("hostile_f", [](ScriptAssembler &body, uint32_t) {
        body.op(OP_LOCAL_RESERVE, 1, 0);
        body.int_const(64);
        body.op(OP_FRAME_ALLOC, 0, kFrame);
        body.op(OP_AGGREGATE_ADDRESS, 0, 0);
        body.op(OP_STORE_SAFE_PTR, 1, 0);  // global 1 = a
        body.op(OP_FRAME_FREE, 0, kFrame);
        body.ret();
    });
    for (int round = 0; round < 50; round++) {
        ScriptAssembler code;
        assemble_call(code, OP_CALL, f, nullptr, 0);
        for (int32_t offset = -64; offset < 128; offset += 4)
            store_through_global(code, 1, offset, int32_t(0xABABABAB));
        code.halt();
        expect_contained(code, "use after return", false);
        expect_allocator_sound();
    }
}

TEST_F(HostileProgramTest, DoubleAndForgedFreesOfTheScriptHeap) {
    uint32_t m = script_define_builtin("hostile_malloc", script_malloc);
    uint32_t fr = script_define_builtin("hostile_free", script_free);
    ScriptAssembler code;
    const int32_t size[] = {48};
    assemble_call(code, OP_CALL_HOST, m, size, 1);
    code.op(OP_STORE_SAFE_PTR, 2, 0);  // p
    for (int i = 0; i < 2; i++) {      // free(p); free(p);
        code.pointer_const(fr, 0, 0);
        code.bump(1);
        code.op(OP_LOCAL_RESERVE, 1, 1);
        code.op(OP_LOAD_SAFE_PTR, 2, 0);
        code.op(OP_PUSH_ARG, 0, 14);
        code.int_const(1);
        code.op(OP_CALL_HOST, 0, 1);
    }
    store_through_global(code, 2, 8, 0x5A5A5A5A);  // and a write after the free
    // free of the environment's own cell array and of a made-up address
    for (uint32_t forged : {script_space_address(environment->global_cells), 0x10002000u, 4u}) {
        code.pointer_const(fr, 0, 0);
        code.bump(1);
        code.op(OP_LOCAL_RESERVE, 1, 1);
        code.pointer_const(forged, forged, forged + 4);
        code.op(OP_PUSH_ARG, 0, 14);
        code.int_const(1);
        code.op(OP_CALL_HOST, 0, 1);
    }
    code.halt();
    expect_contained(code, "double free", false);
    EXPECT_EQ(count_of(messages(), "not an allocated block"), 4) << messages();
    EXPECT_GE(xmem_find(environment->global_cells), 0);
    expect_allocator_sound();
}

TEST_F(HostileProgramTest, ForgedCellIndexesAndSegmentsAreRefused) {
    struct Forged {
        int opcode;
        int32_t index;
        int32_t segment;
    };
    const Forged forged[] = {
        {OP_LOAD_INT, ENV_GLOBAL_CELL_LIMIT, 0},  {OP_STORE_INT, -1, 0},
        {OP_LOAD_INT, -ENV_FRAME_REACH - 1, 1},   {OP_STORE_DOUBLE, ENV_FRAME_REACH, 1},
        {OP_LOAD_INT, 0, 2},                      {OP_ADDRESS_OF, 1 << 30, 0},
        {OP_FRAME_ALLOC, INT32_MIN, 1},           {OP_FUSED_LOAD_INT_BUMP, 1 << 20, 0},
        {OP_AGGREGATE_ADDRESS, 1 << 20, 0},
    };
    for (const Forged &f : forged)
        expect_refused([&](ScriptAssembler &code) {
            code.op(f.opcode, f.index, f.segment);
            code.op(OP_STORE_INT, 0, 0);
        }, "forged cell");
}

TEST_F(HostileProgramTest, ForgedFrameBlockWordsFreeOnlyTheMachinesOwnBlock) {
    void *other = xmem_try_alloc("", 0, 32);
    uint32_t targets[] = {script_space_address(other), script_space_address(environment->global_cells),
                          script_space_address(environment->machine_cells), 0x12345678u};
    for (uint32_t target : targets) {
        ScriptAssembler code;
        code.op(OP_LOCAL_RESERVE, 1, 0);
        code.int_const(32);
        code.op(OP_FRAME_ALLOC, 0, kFrame);
        code.pointer_const(target, target, target + 32);  // the script rewrites the cell's words
        code.op(OP_STORE_SAFE_PTR, 0, kFrame);
        code.op(OP_FRAME_FREE, 0, kFrame);
        code.op(OP_FRAME_FREE, 0, kFrame);  // and frees twice
        code.halt();
        expect_contained(code, "forged frame block", false);
        EXPECT_EQ(vm_last_status(), VM_DONE);
    }
    EXPECT_GE(xmem_find(other), 0);
    EXPECT_GE(xmem_find(environment->global_cells), 0);
    xmem_free("", 0, other);
}

TEST_F(HostileProgramTest, StaleAndForgedLongjmpBuffersAreRefused) {
    uint32_t buffer = script_block(28);
    auto setjmp_code = [&](ScriptAssembler &code) {
        code.pointer_const(buffer, buffer, buffer + 28);
        code.op(OP_SETJMP);
    };
    auto longjmp_code = [&](ScriptAssembler &code, int32_t value) {
        code.pointer_const(buffer, buffer, buffer + 28);
        code.bump(1);
        code.int_const(value);
        code.bump(-1);
        code.op(OP_LONGJMP);
    };
    // A record of a finished run, at the same depth and after the blocks went.
    ScriptAssembler first;
    setjmp_code(first);
    first.halt();
    run(first);
    for (bool released : {false, true}) {
        if (released)
            vm_release_levels();
        ScriptAssembler later;
        later.op(OP_LOCAL_RESERVE, 3, 0);
        longjmp_code(later, 1);
        later.halt();
        expect_contained(later, "stale longjmp");
        EXPECT_NE(messages().find("Illegal __longjmp buffer"), std::string::npos);
    }
    // A record of a call that has returned, used from a later call at the same depth.
    uint32_t f = define("hostile_setjmp", [&](ScriptAssembler &body, uint32_t) {
        setjmp_code(body);
        body.ret();
    });
    uint32_t g = define("hostile_longjmp", [&](ScriptAssembler &body, uint32_t) {
        longjmp_code(body, 5);
        body.ret();
    });
    ScriptAssembler across;
    assemble_call(across, OP_CALL, f, nullptr, 0);
    across.op(OP_STORE_INT, 3, 0);
    assemble_call(across, OP_CALL, g, nullptr, 0);
    across.halt();
    expect_contained(across, "longjmp into a returned call");
    EXPECT_NE(messages().find("Illegal __longjmp buffer"), std::string::npos);
    // Forged words: slot, generation, both.
    for (int word : {0, 1}) {
        ScriptAssembler forged;
        setjmp_code(forged);
        forged.pointer_const(buffer + 4 * word, 0, 0);
        forged.bump(1);
        forged.int_const(word == 0 ? 63 : 12345);
        forged.op(OP_INT_STORE_AT);
        longjmp_code(forged, 1);
        forged.halt();
        expect_contained(forged, "forged longjmp");
    }
}

TEST_F(HostileProgramTest, LongjmpOutOfNestedCallsFreesTheirFrameBlocks) {
    uint32_t buffer = script_block(28);
    uint32_t inner = define("hostile_inner", [&](ScriptAssembler &body, uint32_t) {
        body.op(OP_LOCAL_RESERVE, 1, 0);
        body.int_const(100);
        body.op(OP_FRAME_ALLOC, 0, kFrame);
        body.pointer_const(buffer, buffer, buffer + 28);
        body.bump(1);
        body.int_const(9);
        body.bump(-1);
        body.op(OP_LONGJMP);
        body.ret();
    });
    uint32_t outer = define("hostile_outer", [&](ScriptAssembler &body, uint32_t) {
        body.op(OP_LOCAL_RESERVE, 1, 0);
        body.int_const(200);
        body.op(OP_FRAME_ALLOC, 0, kFrame);
        assemble_call(body, OP_CALL, inner, nullptr, 0);
        body.ret();
    });
    ScriptAssembler code;
    ScriptAssembler::Label back = code.new_label();
    code.pointer_const(buffer, buffer, buffer + 28);
    code.op(OP_SETJMP);
    code.jump(OP_JNZ_INT, back);
    assemble_call(code, OP_CALL, outer, nullptr, 0);
    code.bind(back);
    code.halt();
    expect_contained(code, "longjmp over frames", false);
    EXPECT_EQ(vm_last_status(), VM_DONE);
    EXPECT_EQ(vm_result().i[0], 1);
}

TEST_F(HostileProgramTest, AFunctionRedefinedWhileItRunsFinishesOnItsOldCode) {
    uint32_t host = script_define_builtin("hostile_redefine", redefine);
    redefined = define("hostile_self", [&](ScriptAssembler &body, uint32_t) {
        assemble_call(body, OP_CALL_HOST, host, nullptr, 0);
        ScriptAssembler::Label one = body.new_label(), other = body.new_label();
        body.int_const(2);
        body.switch_on({{1, one}, {2, other}}, one);  // tables of the old code stay usable
        body.bind(one);
        body.int_const(-1);
        body.ret();
        body.bind(other);
        body.int_const(41);
        body.op(OP_INT_ADD_IMM, 1);
        body.ret();
    });
    retired_during_run = 0;
    EXPECT_EQ(call(redefined).i[0], 42);
    EXPECT_GT(retired_during_run, 0u);
    EXPECT_EQ(code_retired_count(), 0u);
    EXPECT_EQ(call(redefined).i[0], 7);
}

TEST_F(HostileProgramTest, WildJumpsAndSwitchTargetsAreRefused) {
    for (int32_t offset : {1000, -2, 3, INT32_MIN, INT32_MAX}) {
        for (int opcode : {OP_JUMP, OP_JZ_INT, OP_JNZ_DOUBLE}) {
            expect_refused([&](ScriptAssembler &code) {
                code.int_const(0);
                code.op(opcode, offset);  // the halt after it is at +1, the end at +2
            }, "wild jump");
        }
    }
    expect_refused([](ScriptAssembler &code) {
        ScriptAssembler::Label here = code.new_label();
        code.bind(here);
        code.int_const(1);
        Instruction &sw = code.switch_on({{1, here}}, here);
        code.finish();
        static_cast<SwitchTable *>(sw.value.ptr)->entries[2].i[0] = 77;  // case 1 leaves the code
    }, "wild switch");
    expect_refused([](ScriptAssembler &code) {
        code.int_const(1);
        code.bump(1);
        code.int_const(2);
        code.op(OP_FUSED_LONG_LE_JZ);
        code.op(OP_REMOVED, 40);  // the fused jump's offset, in its second slot
    }, "wild fused jump");
    // Falling off the end: nothing past the last instruction is run.
    ScriptAssembler off;
    off.int_const(1);
    off.op(OP_STORE_INT, 0, 0);
    messages().clear();
    environment->global_cells[0].value.w[0] = 0;
    run(off);
    EXPECT_EQ(vm_last_status(), VM_FAULT);
    EXPECT_EQ(environment->global_cells[0].value.w[0], 0u);
    // A fused instruction that would skip past the end.
    expect_refused([](ScriptAssembler &code) {
        code.op(fuse_operator_code(OP_INT_ADD), 1);
    }, "fused skip past the end");
}

TEST_F(HostileProgramTest, PopsBelowTheStackFloorAreRefused) {
    expect_refused([](ScriptAssembler &code) { code.op(OP_INT_ADD); }, "binary at the floor");
    expect_refused([](ScriptAssembler &code) { code.bump(-1); }, "negative bump");
    expect_refused([](ScriptAssembler &code) { code.op(OP_DUP, -2); }, "negative dup");
    expect_refused([](ScriptAssembler &code) {
        code.op(fuse_operator_code(OP_INT_ADD) + FUSE_OPERATOR_COUNT, 1);
        code.op(OP_REMOVED);
    }, "mode-2 at the floor");
    expect_refused([](ScriptAssembler &code) { code.op(OP_CALL_HOST, 0, 1); }, "call at the floor");
    expect_refused([](ScriptAssembler &code) {
        code.op(OP_FUSED_BUMP_INT_CONST, 5).aux = -3;
        code.op(OP_REMOVED);
    }, "fused negative bump");
    // Only one path pops too far.
    expect_refused([](ScriptAssembler &code) {
        ScriptAssembler::Label other = code.new_label(), join = code.new_label();
        code.int_const(0);
        code.jump(OP_JZ_INT, other);
        code.bump(1);
        code.jump(OP_JUMP, join);
        code.bind(other);
        code.bind(join);
        code.op(OP_INT_ADD);
    }, "underflow on one path");
    // A loop that pops on every round.
    expect_refused([](ScriptAssembler &code) {
        ScriptAssembler::Label top = code.new_label();
        code.bump(3);
        code.bind(top);
        code.op(OP_INT_ADD);
        code.jump(OP_JUMP, top);
    }, "underflow in a loop");
}

TEST_F(HostileProgramTest, NegativeAndHugeArgumentCountsStopTheRun) {
    uint32_t host = script_define_builtin("hostile_free_again", script_free);
    uint32_t f = define("hostile_args", [](ScriptAssembler &body, uint32_t) {
        body.op(OP_LOAD_INT, -1, kFrame);
        body.ret();
    });
    for (int32_t count : {-1, -1000, 1 << 30, INT32_MIN, 2}) {
        for (auto [function, opcode] : {std::pair{host, OP_CALL_HOST}, std::pair{f, OP_CALL}}) {
            ScriptAssembler code;
            code.pointer_const(function, 0, 0);
            code.bump(1);
            code.op(OP_LOCAL_RESERVE, 1, 1);
            code.int_const(3);
            code.op(OP_PUSH_ARG, 0, 6);
            code.int_const(count);  // one argument was pushed
            code.op(opcode, 0, 1);
            code.op(OP_STORE_INT, 0, 0);
            code.halt();
            expect_contained(code, "argument count");
            EXPECT_NE(messages().find("Illegal argument count"), std::string::npos) << messages();
        }
    }
}

// Pages of the region that no allocation holds refuse loads, stores and
// copies: a script cannot make the region resident behind the limit.
TEST_F(HostileProgramTest, PagesNoAllocationHoldsRefuseAccess) {
    uint32_t source = script_block(64);
    const uint32_t unheld = script_space_hi - (1u << 20);
    ASSERT_FALSE(script_space_accessible(unheld, 4));
    struct Access {
        const char *name;
        std::function<void(ScriptAssembler &)> build;
    } accesses[] = {
        {"store", [&](ScriptAssembler &code) {
             code.pointer_const(unheld, unheld, unheld + 4);
             code.bump(1);
             code.int_const(1);
             code.op(OP_INT_STORE_AT);
         }},
        {"load", [&](ScriptAssembler &code) {
             code.pointer_const(unheld, unheld, unheld + 4);
             code.op(OP_INT_LOAD_AT);
         }},
        {"copy", [&](ScriptAssembler &code) {
             code.pointer_const(unheld, unheld, unheld + (1u << 19));
             code.bump(1);
             code.pointer_const(source, source, source + 64);
             code.op(OP_BLOCK_COPY, 1 << 19);
         }},
        {"copy across", [&](ScriptAssembler &code) {  // starts on a held page
             code.pointer_const(source, source, source + 64);
             code.bump(1);
             code.pointer_const(source, source, source + 64);
             code.op(OP_BLOCK_COPY, 64 << 20);
         }},
    };
    for (const Access &access : accesses) {
        ScriptAssembler code;
        access.build(code);
        code.halt();
        expect_contained(code, access.name);
        EXPECT_NE(messages().find("Illegal memory access"), std::string::npos) << access.name;
    }
    unsigned char resident = 0;
    uintptr_t page = uintptr_t(unheld) & ~uintptr_t(4095);
    ASSERT_EQ(mincore(reinterpret_cast<void *>(page), 4096, &resident), 0);
    EXPECT_EQ(resident & 1, 0);
}

// Host address ranges of this process, the script region left out.
std::vector<std::pair<uintptr_t, uintptr_t>> host_ranges() {
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        uintptr_t from = 0, to = 0;
        char read = '-';
        if (std::sscanf(line.c_str(), "%lx-%lx %c", &from, &to, &read) != 3 || read != 'r')
            continue;
        if (to - from > (uintptr_t(1) << 36))
            continue;  // sanitizer shadows: every small pair of words would fall inside
        if (from >= SCRIPT_SPACE_BASE && to <= SCRIPT_SPACE_BASE + SCRIPT_SPACE_SIZE)
            continue;
        if (to <= 0x100000000u)
            continue;  // a 32-bit word cannot tell these from script values
        ranges.emplace_back(from, to);
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// Every 8 bytes at a 4-byte step of the committed script pages that read as
// an address of the host's mapped memory, by place.
std::map<uintptr_t, uint64_t> host_looking_words() {
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges = host_ranges();
    std::map<uintptr_t, uint64_t> found;
    for (uint32_t page = 1; page < SCRIPT_SPACE_PAGES; page++) {
        if (!script_space_page_committed(page))
            continue;
        const auto *words32 = reinterpret_cast<const uint32_t *>(SCRIPT_SPACE_BASE + (uintptr_t(page) << 12));
        for (size_t i = 0; i + 1 < 1024; i++) {
            if (words32[i + 1] == 0)
                continue;  // the high half of every host address here is nonzero
            uint64_t value = uint64_t(words32[i]) | uint64_t(words32[i + 1]) << 32;
            auto after = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(uintptr_t(value), ~uintptr_t(0)));
            if (after != ranges.begin() && value < std::prev(after)->second)
                found.emplace(uintptr_t(&words32[i]), value);
        }
    }
    return found;
}

// What reads as a host address now and did not, at that place, before: what
// the code between the two scans wrote. Bytes that earlier tests of the
// process left in free script memory (text that happens to read as an
// address) are no leak of the code under test.
std::vector<std::pair<uintptr_t, uint64_t>> new_host_words(const std::map<uintptr_t, uint64_t> &before) {
    std::vector<std::pair<uintptr_t, uint64_t>> added;
    for (const auto &[place, value] : host_looking_words()) {
        auto was = before.find(place);
        if (was == before.end() || was->second != value)
            added.emplace_back(place, value);
    }
    return added;
}

TEST_F(HostileProgramTest, NoHostAddressIsReadableInScriptMemory) {
    std::map<uintptr_t, uint64_t> before = host_looking_words();

    // The scan sees a host address planted in script memory.
    auto *planted = static_cast<uint64_t *>(xmem_try_alloc("", 0, 64));
    ASSERT_NE(planted, nullptr);
    std::vector<int> host_object(4);
    planted[3] = uint64_t(uintptr_t(host_object.data()));
    // The step of 4 bytes also reads the planted word's low half as the high
    // half of the word before it, which may fall in a host range too.
    std::vector<std::pair<uintptr_t, uint64_t>> seen = new_host_words(before);
    const uintptr_t planted_at = uintptr_t(&planted[3]);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [&](const auto &word) { return word.first == planted_at; }), 1);
    for (const auto &[place, value] : seen)
        EXPECT_TRUE(place == planted_at || place + 4 == planted_at) << std::hex << place << ": " << value;
    planted[3] = 0;
    xmem_free("", 0, planted);

    // Put some of everything in place: functions with code, builtins,
    // globals with storage and types, a run with arguments and frame blocks.
    uint32_t fib = define("hostile_fib", [](ScriptAssembler &body, uint32_t self) { assemble_fib(body, self); });
    script_define_builtin("hostile_malloc_2", script_malloc);
    Symbol *array = symbol_insert(NAME_SPACE_ORDINARY, "hostile_array", TYPE_ARRAY);
    ASSERT_TRUE(symbol_allocate_slot(array, 1));
    ASSERT_TRUE(global_cell_set_storage(array->value.i[0], xmem_try_alloc("", 0, 64)));
    ScriptAssembler code;
    assemble_fib_call(code, fib, 10);
    EXPECT_EQ(run(code).i[0], 55);

    size_t found = 0;
    for (const auto &[place, value] : new_host_words(before))
        if (found++ < 5)
            ADD_FAILURE() << "host address " << std::hex << value << " at " << place;
    EXPECT_EQ(found, 0u);
    symbol_unlink(array);
    symbol_free(array);
}

// Faults deep inside calls that hold frame blocks, a thousand times over:
// nothing leaks into the tracked total, so the limit never creeps up on
// innocent code.
TEST_F(HostileProgramTest, AThousandFaultingRunsLeakNoTrackedBytes) {
    uint32_t inner = define("hostile_deep", [](ScriptAssembler &body, uint32_t) {
        body.op(OP_LOCAL_RESERVE, 2, 0);
        body.int_const(300);
        body.op(OP_FRAME_ALLOC, 0, kFrame);
        body.int_const(40);
        body.op(OP_FRAME_ALLOC, 1, kFrame);
        body.op(OP_LOAD_INT, -1, kFrame);  // the fault chosen by the argument
        ScriptAssembler::Label memory = body.new_label(), link = body.new_label(), jump = body.new_label();
        body.switch_on({{0, memory}, {1, link}, {2, jump}}, memory);
        body.bind(memory);
        body.pointer_const(8, 0, 0);
        body.op(OP_INT_LOAD_AT);
        body.ret();
        body.bind(link);
        assemble_call(body, OP_CALL, 0, nullptr, 0);
        body.ret();
        body.bind(jump);
        body.pointer_const(script_space_lo, 0, 0);
        body.bump(1);
        body.int_const(1);
        body.bump(-1);
        body.op(OP_LONGJMP);
        body.ret();
    });
    uint32_t outer = define("hostile_middle", [&](ScriptAssembler &body, uint32_t) {
        body.op(OP_LOCAL_RESERVE, 1, 0);
        body.int_const(1000);
        body.op(OP_FRAME_ALLOC, 0, kFrame);
        body.pointer_const(inner, 0, 0);
        body.bump(1);
        body.op(OP_LOCAL_RESERVE, 1, 1);
        body.op(OP_LOAD_INT, -1, kFrame);
        body.op(OP_PUSH_ARG, 0, 6);
        body.int_const(1);
        body.op(OP_CALL, 0, 1);
        body.ret();
    });
    uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
    bool was_running = xmem_game_running;
    uint32_t limit = *pelMaxGameMem;
    xmem_game_running = true;
    *pelMaxGameMem = xmem_tracked_bytes + 64 * 1024;  // any leak would soon meet it
    for (int i = 0; i < 1000; i++) {
        const int32_t kind[] = {i % 3};
        ScriptAssembler code;
        assemble_call(code, OP_CALL, outer, kind, 1);
        code.halt();
        messages().clear();
        run(code);
        ASSERT_EQ(vm_last_status(), VM_FAULT) << i;
        ASSERT_EQ(xmem_tracked_bytes, bytes) << i;
        ASSERT_EQ(xmem_item_count, items) << i;
    }
    EXPECT_TRUE(canaries_intact());
    xmem_game_running = was_running;
    *pelMaxGameMem = limit;
}

// The reserved cell arrays count only the cells in use: a game may lower
// the limit to a few hundred kilobytes and still allocate.
TEST_F(HostileProgramTest, ALowLimitStillLeavesRoomForTheGame) {
    uint32_t counted = 0;
    for (void *cells : {static_cast<void *>(environment->global_cells),
                        static_cast<void *>(environment->local_cells),
                        static_cast<void *>(environment->machine_cells - ENV_FRAME_REACH)})
        counted += xmem_record(cells)->size;
    EXPECT_LT(counted, 512u * 1024);
    bool was_running = xmem_game_running;
    uint32_t limit = *pelMaxGameMem;
    xmem_game_running = true;
    *pelMaxGameMem = xmem_tracked_bytes + 100000;
    void *block = xmem_try_alloc("", 0, 50000);
    EXPECT_NE(block, nullptr);
    xmem_free("", 0, block);
    xmem_game_running = was_running;
    *pelMaxGameMem = limit;
}

}  // namespace
