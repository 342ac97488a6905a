// Building and disposing of stack-machine code.
//
// Instruction arrays, switch tables, label lists and the records of script
// functions live in host memory, outside the script address space: a script
// can write anywhere in its own space, and code that it could rewrite would
// let it forge the jump offsets and host pointers that instructions carry.
// Arrays grow geometrically (5, 10, 20, ...), so compiling a long function is
// linear. Small arrays come from the engine's allocation wrappers and move by
// copy; once an array outgrows LARGE_ARRAY_BYTES it gets pages of its own,
// which grow by an eighth by mremap: the kernel moves the pages, nothing is
// copied, so no growth of a long function costs more than a few page-table
// entries (a copy of millions of instructions would be a long step between
// two looks at the stop request). Code joined in front of a longer record
// goes into the longer one's array, which keeps free slots in front for it,
// an eighth of its length, so that a nest costs what its levels add.
//
// What code holds is the game's memory while a game text compiles or a game
// runs: the small blocks (arrays, switch tables, labels) are then the game
// heap's, and mapped arrays count their mapping's size (GameHeapCount) until
// they are unmapped, whenever that is. A growth that would take a game
// text's compile past the game's cap is refused (compile_memory.h).
// While capture is on, the captured copy follows the first record that
// received an instruction through every growth, append and free.
//
// Code may be disposed of while it runs: a host function called from a
// script can redefine that very function, or a nested compile can free the
// top-level code of the text whose run called it. While any run is in
// progress, arrays and the tables their instructions own are therefore not
// freed but retired, and the outermost run frees them when it ends
// (code_release_retired). Every array that is freed, moved or retired is
// also forgotten by the code check.
#include "interpreter/machine/code.h"

#include "interpreter/machine/code_check.h"
#include "interpreter/machine/fuse.h"
#include "interpreter/machine/vm.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"
#include "foundation/LeakChecked.h"
#include "foundation/Refit.h"
#include "interpreter/memory/compile_memory.h"
#include "interpreter/memory/tracked_allocator.h"

#if PEL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

bool code_capture_flag = false;
uint32_t code_epoch = 1;
bool code_fuse_functions = false;
CodeRecord code_captured = {};

namespace {

Instruction scratch_instruction;  // target of an emit whose array cannot grow

// What waits for the end of the outermost run.
struct Retired {
    void *block;
    enum Kind { ARRAY, SWITCH_TABLE, TYPE_CHAIN } kind;
};
Retired *retired = nullptr;
size_t retired_count = 0, retired_capacity = 0;

void free_switch_table(SwitchTable *table);

// Arrays past this size live in mappings of their own.
constexpr size_t LARGE_ARRAY_BYTES = size_t(256) << 10;
// What every page size divides.
constexpr uintptr_t PAGE_ALIGNMENT = 4096;

// A mapped array's size in bytes, and whether the game's memory counts it.
struct Mapping {
    size_t size;
    bool counted;
};

// The mapped arrays; every other block is the allocation wrappers'.
std::unordered_map<const void *, Mapping> &mapped_arrays() {
    static auto *arrays = new std::unordered_map<const void *, Mapping>;
    return *arrays;
}

// The leak checker scans malloc's blocks but not pages mapped by hand: a
// mapped array is a root of its own, or the switch tables and type chains
// that only its instructions point to would be reported as leaks.
void show_to_leak_check([[maybe_unused]] const void *block, [[maybe_unused]] size_t size) {
#if PEL_LEAK_CHECKED
    __lsan_register_root_region(block, size);
#endif
}

void hide_from_leak_check([[maybe_unused]] const void *block, [[maybe_unused]] size_t size) {
#if PEL_LEAK_CHECKED
    __lsan_unregister_root_region(block, size);
#endif
}

// Arrays with room in front of their first instruction, which code joined
// in front of them took from: the first instruction's address -> the block
// and the free slots before it. A nest whose every level puts a little
// code in front of what the levels inside it made (a call around a call, an
// operand right of an operator whose right operand nests) so costs what
// each level adds, not what the levels inside made.
struct FrontRoom {
    void *block;
    int32_t slots;
};
std::unordered_map<const Instruction *, FrontRoom> &fronted_arrays() {
    static auto *arrays = new std::unordered_map<const Instruction *, FrontRoom>;
    return *arrays;
}

void free_array_block(void *block) {
    auto &fronted = fronted_arrays();
    if (!fronted.empty()) {
        auto front = fronted.find(static_cast<const Instruction *>(block));
        if (front != fronted.end()) {
            block = front->second.block;
            fronted.erase(front);
        }
    }
    // Mappings start on a page: a block that does not is no mapping.
    auto &mapped = mapped_arrays();
    auto found = reinterpret_cast<uintptr_t>(block) % PAGE_ALIGNMENT != 0 ? mapped.end() : mapped.find(block);
    if (found == mapped.end()) {
        engine_free(block);
        return;
    }
    hide_from_leak_check(block, found->second.size);
    munmap(block, found->second.size);
    if (found->second.counted)
        GameHeapCount(-int64_t(found->second.size));
    mapped.erase(found);
}

void free_now(const Retired &item) {
    switch (item.kind) {
    case Retired::ARRAY:
        free_array_block(item.block);
        break;
    case Retired::SWITCH_TABLE:
        free_switch_table(static_cast<SwitchTable *>(item.block));
        break;
    case Retired::TYPE_CHAIN:
        type_free_chain(static_cast<TypeNode *>(item.block));
        break;
    }
}

// Frees now, or after the outermost run when a run is in progress. Should
// the list itself not grow, the block is kept (leaked) rather than freed
// under a running instruction.
void dispose(void *block, Retired::Kind kind) {
    if (block == nullptr)
        return;
    if (kind == Retired::ARRAY)
        code_check_forget(static_cast<Instruction *>(block));
    if (vm_depth() == 0) {
        free_now(Retired{block, kind});
        return;
    }
    if (retired_count == retired_capacity) {
        size_t capacity = retired_capacity ? retired_capacity * 2 : 16;
        void *grown = std::realloc(retired, capacity * sizeof(Retired));
        if (grown == nullptr)
            return;
        retired = static_cast<Retired *>(grown);
        retired_capacity = capacity;
    }
    retired[retired_count++] = Retired{block, kind};
}

// The smallest arrays (an operand's few instructions, capacity 5 and the
// sentinel) are made and dropped once a token or so: up to SMALL_KEPT freed
// ones wait for the next, unless a sanitizer should see every block come
// and go. Each is reused only where it would be made again (the game heap's
// for a game's text), and all go at the outermost text's end
// (code_release_kept_arrays), so what a game's count holds is exact between
// texts.
constexpr int32_t SMALL_CAPACITY = 5;
constexpr size_t SMALL_BYTES = size_t(SMALL_CAPACITY + 1) * sizeof(Instruction);
constexpr int SMALL_KEPT = PEL_BLOCK_CACHE ? 64 : 0;
void *small_kept[SMALL_KEPT > 0 ? SMALL_KEPT : 1];
int small_kept_count = 0;

bool keep_small(Instruction *array) {
    if (SMALL_KEPT == 0 || small_kept_count == SMALL_KEPT || vm_depth() > 0)
        return false;
    if (!fronted_arrays().empty() && fronted_arrays().count(array) != 0)
        return false;
    code_check_forget(array);
    small_kept[small_kept_count++] = array;
    return true;
}

void *take_small() {
    if (small_kept_count == 0 || GameHeapOwns(small_kept[small_kept_count - 1]) != GameHeapServes())
        return nullptr;
    return small_kept[--small_kept_count];
}

void release_array(Instruction *array, int32_t capacity) {
    if (array != nullptr && capacity == SMALL_CAPACITY && keep_small(array))
        return;
    dispose(array, Retired::ARRAY);
}

void put_sentinel(CodeRecord *record) {
    if (record->instructions != nullptr)
        record->instructions[record->count] = Instruction{};
}

// Copies a record into the captured one a field at a time: its count (and
// often its array) were stored just before, and one wide load over fresh
// narrower stores would wait for them to retire.
void capture(const CodeRecord &record) {
    code_captured.count = record.count;
    code_captured.capacity = record.capacity;
    code_captured.instructions = record.instructions;
    code_captured.name = record.name;
    code_captured.labels = record.labels;
    code_captured.gotos = record.gotos;
    code_captured.word = record.word;
    code_captured.link = record.link;
    code_captured.owners = record.owners;
}

bool is_captured(const Instruction *array) {
    return array != nullptr && array == code_captured.instructions;
}

void forget_capture(const Instruction *array) {
    if (is_captured(array))
        code_captured = CodeRecord{};
}

size_t page_rounded(size_t bytes) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Grows a mapped array to at least `bytes` without copying it; NULL when the
// kernel refuses, or the growth would pass a game text's memory. The old
// address is gone afterwards.
void *remap_array(void *block, size_t bytes) {
    auto &mapped = mapped_arrays();
    auto found = mapped.find(block);
    Mapping old = found->second;
    size_t size = page_rounded(bytes);
    if (size > old.size && !compile_memory_fits(size - old.size))
        return nullptr;
    void *grown = mremap(block, old.size, size, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED)
        return nullptr;
    hide_from_leak_check(block, old.size);
    show_to_leak_check(grown, size);
    mapped.erase(found);
    mapped[grown] = Mapping{size, old.counted};
    if (old.counted)
        GameHeapCount(int64_t(size) - int64_t(old.size));
    return grown;
}

// A new array of at least `bytes`: mapped when large. NULL when refused,
// by the system or as more than a game text's compile may hold.
void *new_array(size_t bytes) {
    if (bytes == SMALL_BYTES)
        if (void *kept = take_small())
            return kept;
    if (!compile_memory_fits(bytes))
        return nullptr;
    if (bytes <= LARGE_ARRAY_BYTES)
        return engine_malloc(bytes);
    size_t size = page_rounded(bytes);
    void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    show_to_leak_check(block, size);
    bool counted = GameHeapServes();
    mapped_arrays()[block] = Mapping{size, counted};
    if (counted)
        GameHeapCount(int64_t(size));
    return block;
}

// Reports a refused array, unless the game's memory refused it (which
// reported already).
void report_no_room() {
    if (!compile_refused)
        report_error("Not enough memory for code");
}

// Makes room for `needed` instructions; false (reported) when memory fails.
bool reserve(CodeRecord *record, int32_t needed) {
    if (needed <= record->capacity)
        return true;
    int64_t capacity = record->capacity > 0 ? record->capacity : 5;
    // Mapped arrays grow without a copy: by an eighth, so that what a long
    // array holds beyond its code stays small.
    while (capacity < needed)
        capacity += int64_t(sizeof(Instruction)) * capacity > int64_t(LARGE_ARRAY_BYTES) ? capacity / 8 : capacity;
    if (capacity > INT32_MAX / int32_t(sizeof(Instruction))) {
        report_error("Code too large");
        return false;
    }
    // One slot more than the capacity: a zero sentinel behind the last
    // instruction (the code check refuses code that would reach it).
    size_t bytes = size_t(capacity + 1) * sizeof(Instruction);
    Instruction *old = record->instructions;
    bool captured = is_captured(old);
    void *grown = nullptr;
    // A mapped array of this record's own grows in place or moves its
    // pages, with the room it keeps in front. Code that may be running keeps
    // its address: a borrowed array (capacity 0) is another's, and one that
    // was checked for a run while a run is in progress moves by copy, the
    // old one retired.
    bool owned = old != nullptr && record->capacity != 0;
    void *block = old;
    int32_t front = 0;
    auto &fronted = fronted_arrays();
    auto room = owned && !fronted.empty() ? fronted.find(old) : fronted.end();
    if (room != fronted.end()) {
        block = room->second.block;
        front = room->second.slots;
    }
    // Only an array past LARGE_ARRAY_BYTES can be a mapping of its own.
    bool large = size_t(record->capacity + front + 1) * sizeof(Instruction) > LARGE_ARRAY_BYTES;
    if (owned && large && mapped_arrays().count(block) != 0 && !(vm_depth() > 0 && code_check_known(old))) {
        code_check_forget(old);
        grown = remap_array(block, bytes + size_t(front) * sizeof(Instruction));
        if (grown == nullptr) {
            report_no_room();
            return false;
        }
        if (room != fronted.end()) {
            fronted.erase(room);
            fronted[static_cast<Instruction *>(grown) + front] = FrontRoom{grown, front};
        }
    } else {
        front = 0;
        grown = new_array(bytes);
        if (grown == nullptr) {
            report_no_room();
            return false;
        }
        if (old != nullptr) {
            std::memcpy(grown, old, size_t(record->count) * sizeof(Instruction));
            if (owned)
                release_array(old, record->capacity);
        }
    }
    record->instructions = static_cast<Instruction *>(grown) + front;
    if (auto mapping = mapped_arrays().find(grown); mapping != mapped_arrays().end())
        capacity = int64_t(mapping->second.size / sizeof(Instruction)) - 1 - front;
    record->capacity = int32_t(std::min<int64_t>(capacity, INT32_MAX / int32_t(sizeof(Instruction))));
    if (captured) {
        code_captured.instructions = record->instructions;
        code_captured.capacity = record->capacity;
    }
    return true;
}

void free_label_list(CodeLabel *label) {
    while (label != nullptr) {
        CodeLabel *next = label->next;
        engine_free(label->name);
        engine_free(label);
        label = next;
    }
}

void free_switch_table(SwitchTable *table) {
    if (table == nullptr)
        return;
    engine_free(table->entries);
    engine_free(table);
}

// Frees what the instructions own: switch tables, and the type chains of 656
// (and of 400 when `halt_types` is set).
void free_owned(CodeRecord *record, bool halt_types) {
    if (record->owners <= 0 || record->instructions == nullptr)
        return;
    // A running array keeps its pointers until it is freed itself.
    bool running = vm_depth() > 0;
    for (int32_t i = 0; i < record->count; i++) {
        Instruction &instruction = record->instructions[i];
        if (instruction.opcode == OP_SWITCH) {
            dispose(instruction.value.ptr, Retired::SWITCH_TABLE);
        } else if (instruction.opcode == OP_SET_ARG_TYPE ||
                   (halt_types && instruction.opcode == OP_HALT)) {
            dispose(instruction.value.ptr, Retired::TYPE_CHAIN);
        } else {
            continue;
        }
        if (!running)
            instruction.value.ptr = nullptr;
    }
}

void free_array(CodeRecord *record) {
    forget_capture(record->instructions);
    release_array(record->instructions, record->capacity);
    record->instructions = nullptr;
    record->count = 0;
    record->capacity = 0;
    record->owners = 0;
}

}  // namespace

namespace {

// The operand comes as two words in registers: a value the caller has just
// built in memory from narrower stores would stall a wide load here.
static_assert(std::endian::native == std::endian::little, "an int operand is the low word");
inline Instruction *emit_words(CodeRecord *record, int opcode, uint64_t low, uint64_t high, int32_t extra) {
    if (record->count == INT32_MAX || !reserve(record, record->count + 1))
        return &scratch_instruction;
    Instruction *instruction = &record->instructions[record->count];
    if (opcode == OP_SWITCH || opcode == OP_SET_ARG_TYPE || opcode == OP_HALT)
        record->owners++;
    instruction->opcode = uint16_t(opcode);
    instruction->aux = 0;
    instruction->extra = extra;
    std::memcpy(&instruction->value.w[0], &low, sizeof low);
    std::memcpy(&instruction->value.w[2], &high, sizeof high);
    record->count++;
    put_sentinel(record);
    if (code_capture_flag && code_captured.instructions == nullptr)
        capture(*record);
    else if (is_captured(record->instructions))
        capture(*record);
    return instruction;
}

}  // namespace

Instruction *code_emit(CodeRecord *record, int opcode, const ScriptValue *value, int32_t extra) {
    // Copied first: the value may lie in the array that is about to grow.
    uint64_t low = 0, high = 0;
    if (value != nullptr) {
        std::memcpy(&low, &value->w[0], sizeof low);
        std::memcpy(&high, &value->w[2], sizeof high);
    }
    return emit_words(record, opcode, low, high, extra);
}

Instruction *code_emit_int(CodeRecord *record, int opcode, int32_t value, int32_t extra) {
    return emit_words(record, opcode, uint32_t(value), 0, extra);
}

CodeLabel *code_add_label(CodeLabel **list, const char *name, int32_t index) {
    size_t length = std::strlen(name) + 1;
    CodeLabel *label = static_cast<CodeLabel *>(engine_malloc(sizeof(CodeLabel)));
    char *copy = static_cast<char *>(engine_malloc(length));
    if (label == nullptr || copy == nullptr) {
        engine_free(label);
        engine_free(copy);
        report_error("Not enough memory for code");
        return nullptr;
    }
    std::memcpy(copy, name, length);
    label->name = copy;
    label->index = index;
    label->next = *list;
    *list = label;
    return label;
}

namespace {

// Whether the destination's code goes in front of the source's array rather
// than the source's code behind the destination's: when the source is the
// longer, owns its array, carries no labels (whose indexes would move) and
// is no code that may be running.
bool joins_in_front(const CodeRecord *destination, const CodeRecord *source) {
    return destination->count > 0 && source->count > destination->count && destination->capacity != 0 &&
           source->capacity != 0 && source->labels == nullptr && source->gotos == nullptr &&
           !(vm_depth() > 0 && (code_check_known(source->instructions) ||
                                code_check_known(destination->instructions)));
}

// Gives the source's array at least `slots` free slots in front: moves its
// code once into a block with free slots in front for an eighth of its
// instructions more, so that the next puts in front, up to that eighth, move
// nothing (a nest's moves add up to about nine times its code). False when
// memory fails.
bool room_in_front(CodeRecord *source, int32_t slots) {
    auto &fronted = fronted_arrays();
    auto found = fronted.find(source->instructions);
    if (found != fronted.end() && found->second.slots >= slots)
        return true;
    int64_t front = int64_t(slots) + source->count / 8;
    int64_t total = front + source->capacity + 1;
    if (total > INT32_MAX / int32_t(sizeof(Instruction)))
        return false;
    // A mapped array grows its own pages and moves its code up within them:
    // no second copy of a long array is ever held.
    void *old_block = found != fronted.end() ? found->second.block : source->instructions;
    if (mapped_arrays().count(old_block) != 0) {
        int32_t had = found != fronted.end() ? found->second.slots : 0;
        if (found != fronted.end())
            fronted.erase(found);
        code_check_forget(source->instructions);
        void *grown = remap_array(old_block, size_t(total) * sizeof(Instruction));
        if (grown == nullptr) {
            if (had > 0)
                fronted[source->instructions] = FrontRoom{old_block, had};
            return false;
        }
        Instruction *moved = static_cast<Instruction *>(grown) + front;
        std::memmove(moved, static_cast<Instruction *>(grown) + had, size_t(source->count + 1) * sizeof(Instruction));
        source->instructions = moved;
        fronted[moved] = FrontRoom{grown, int32_t(front)};
        return true;
    }
    void *block = new_array(size_t(total) * sizeof(Instruction));
    if (block == nullptr)
        return false;
    Instruction *moved = static_cast<Instruction *>(block) + front;
    std::memcpy(moved, source->instructions, size_t(source->count + 1) * sizeof(Instruction));
    release_array(source->instructions, source->capacity);
    source->instructions = moved;
    fronted[moved] = FrontRoom{block, int32_t(front)};
    return true;
}

// Puts the destination's code in front of the source's, then moves the
// source's array into the destination, which keeps its labels. False, with
// nothing changed, when memory fails.
bool join_in_front(CodeRecord *destination, CodeRecord *source) {
    bool captured = is_captured(destination->instructions) || is_captured(source->instructions);
    int32_t n = destination->count;
    if (!room_in_front(source, n))
        return false;
    auto &fronted = fronted_arrays();
    auto found = fronted.find(source->instructions);
    FrontRoom room = found->second;
    fronted.erase(found);
    code_check_forget(source->instructions);
    Instruction *first = source->instructions - n;
    std::memcpy(first, destination->instructions, size_t(n) * sizeof(Instruction));
    // With no room left in front the array starts its block: an ordinary
    // array again (a mapped one grows in place).
    if (room.slots > n)
        fronted[first] = FrontRoom{room.block, room.slots - n};
    release_array(destination->instructions, destination->capacity);
    destination->instructions = first;
    destination->count = source->count + n;
    destination->capacity = source->capacity + n;
    destination->owners += source->owners;
    source->instructions = nullptr;
    source->count = 0;
    source->capacity = 0;
    source->owners = 0;
    if (captured)
        capture(*destination);
    return true;
}

}  // namespace

void code_append(CodeRecord *destination, CodeRecord *source) {
    if (destination == source)
        return;
    if (joins_in_front(destination, source) && join_in_front(destination, source))
        return;
    if (source->labels != nullptr) {
        // The destination's names, looked up once each rather than walked
        // for every label that joins them.
        std::unordered_set<std::string_view> names;
        for (const CodeLabel *label = destination->labels; label != nullptr; label = label->next)
            names.insert(label->name);
        for (CodeLabel *label = source->labels; label != nullptr; label = label->next) {
            if (!names.insert(label->name).second)
                report_error("Duplicate label %s", label->name);
            code_add_label(&destination->labels, label->name, label->index + destination->count);
        }
    }
    for (CodeLabel *go = source->gotos; go != nullptr; go = go->next)
        code_add_label(&destination->gotos, go->name, go->index + destination->count);

    bool source_captured = is_captured(source->instructions);
    bool source_owned = source->capacity != 0;
    if (destination->instructions == nullptr && source->instructions != nullptr && source_owned) {
        // Nothing to copy into: the destination takes the source's array.
        destination->instructions = source->instructions;
        destination->capacity = source->capacity;
        destination->count = source->count;
        destination->owners = source->owners;
        source->instructions = nullptr;
    } else if (source->count > 0) {
        int64_t total = int64_t(destination->count) + source->count;
        if (total <= INT32_MAX && reserve(destination, int32_t(total))) {
            std::memcpy(destination->instructions + destination->count, source->instructions,
                        size_t(source->count) * sizeof(Instruction));
            destination->count = int32_t(total);
            destination->owners += source->owners;
            put_sentinel(destination);
        }
    }
    if (source_captured || is_captured(destination->instructions))
        capture(*destination);

    if (source->instructions != nullptr && source_owned) {
        forget_capture(source->instructions);
        release_array(source->instructions, source->capacity);
    }
    source->instructions = nullptr;
    source->count = 0;
    source->capacity = 0;
    source->owners = 0;
    code_free_labels(source);
}

void code_drop_front(CodeRecord *record, int32_t n) {
    if (n <= 0 || record->instructions == nullptr || n > record->count)
        return;
    code_check_forget(record->instructions);
    std::memmove(record->instructions, record->instructions + n,
                 size_t(record->count - n) * sizeof(Instruction));
    record->count -= n;
    put_sentinel(record);
    for (CodeLabel *label = record->labels; label != nullptr; label = label->next)
        label->index -= n;
    for (CodeLabel *go = record->gotos; go != nullptr; go = go->next)
        go->index -= n;
    if (is_captured(record->instructions))
        capture(*record);
}

void operand_append_code(Operand *target, Operand *source) {
    code_append(&target->code, &source->code);
    if (target->type == nullptr)
        target->type = type_copy(source->type);
    operand_free_type(source);
}

void operand_free_type(Operand *operand) {
    type_free_chain(operand->type);
    operand->type = nullptr;
}

void code_free_tables(CodeRecord *record) {
    free_owned(record, false);
}

void code_free_labels(CodeRecord *record) {
    free_label_list(record->labels);
    free_label_list(record->gotos);
    record->labels = nullptr;
    record->gotos = nullptr;
}

void code_free(CodeRecord *record) {
    if (record->capacity == 0)
        return;
    free_array(record);
    code_free_labels(record);
}

void code_release_kept_arrays() {
    while (small_kept_count > 0)
        engine_free(small_kept[--small_kept_count]);
}

void code_tables_refit() {
    code_release_retired();
    code_release_kept_arrays();
    Refit(mapped_arrays());
    Refit(fronted_arrays());
    code_check_refit();
}

SwitchTable *code_new_switch_table(int32_t cases) {
    if (cases < 0 || cases > (INT32_MAX - 1) / 2)
        return nullptr;
    size_t bytes = size_t(1 + 2 * cases) * sizeof(ScriptValue);
    SwitchTable *table = compile_memory_fits(bytes) ? static_cast<SwitchTable *>(engine_malloc(sizeof(SwitchTable))) : nullptr;
    ScriptValue *entries = table != nullptr ? static_cast<ScriptValue *>(engine_calloc(1, bytes)) : nullptr;
    if (table == nullptr || entries == nullptr) {
        engine_free(table);
        engine_free(entries);
        report_no_room();
        return nullptr;
    }
    table->count = 1 + 2 * cases;
    table->entries = entries;
    return table;
}

CodeRecord *code_record_new(const char *name) {
    CodeRecord *record = static_cast<CodeRecord *>(engine_calloc(1, sizeof(CodeRecord)));
    if (record == nullptr) {
        report_error("Not enough memory for code");
        return nullptr;
    }
    record->name = name;
    return record;
}

void code_record_delete(CodeRecord *record) {
    if (record == nullptr)
        return;
    code_epoch++;
    code_free_tables(record);
    code_free(record);
    code_free_labels(record);
    engine_free(record);
}

namespace {

// The global cell index of a function symbol, or -1.
int32_t function_cell(const Symbol *symbol) {
    ScriptEnvironment *environment = script_environment;
    if (symbol == nullptr || environment == nullptr)
        return -1;
    int32_t index = symbol->value.i[0];
    if (index < 0 || index >= environment->globals_in_use || index >= environment->global_capacity)
        return -1;
    return index;
}

}  // namespace

// The code handle lives on the host side of the cell; the cell's word 0
// shows it to the script but is never read back.
CodeRecord *code_of_function(const Symbol *symbol) {
    int32_t index = function_cell(symbol);
    if (index < 0)
        return nullptr;
    uint32_t handle = script_environment->global_info[index].code;
    return static_cast<CodeRecord *>(script_handle_get(handle, SCRIPT_HANDLE_CODE));
}

bool code_set_function(Symbol *symbol, CodeRecord *code) {
    int32_t index = function_cell(symbol);
    if (index < 0)
        return false;
    if (!symbol_journal_keep_code(symbol))
        symbol_free_code(symbol);
    CodeRecord *record = code_record_new(code->name);
    if (record == nullptr)
        return false;
    code_append(record, code);
    if (code_fuse_functions)
        fuse_code(record->instructions, record->count);
    uint32_t handle = script_handle_new(SCRIPT_HANDLE_CODE, record);
    if (handle == 0) {
        code_record_delete(record);
        report_error("Too many functions");
        return false;
    }
    script_environment->global_info[index].code = handle;
    script_environment->global_cells[index].value.w[0] = handle;
    symbol->defined = 1;
    code_epoch++;
    return true;
}

void symbol_free_code(Symbol *symbol) {
    int32_t index = function_cell(symbol);
    if (index < 0)
        return;
    GlobalCellInfo &info = script_environment->global_info[index];
    CodeRecord *record = static_cast<CodeRecord *>(script_handle_get(info.code, SCRIPT_HANDLE_CODE));
    if (record != nullptr) {
        script_handle_release(info.code);
        code_record_delete(record);
    }
    info.code = 0;
    script_environment->global_cells[index].value.w[0] = 0;
    code_epoch++;
}

void code_free_top_level() {
    ScriptEnvironment *environment = script_environment;
    if (environment == nullptr)
        return;
    CodeRecord *last = &environment->top_level;
    while (last->link != nullptr)
        last = last->link;
    // A record without capacity only borrows its array (an action's code
    // installed for a run): it is cleared, never freed.
    if (last->capacity != 0) {
        free_owned(last, true);
        free_array(last);
    }
    code_free_labels(last);
    last->instructions = nullptr;
    last->count = 0;
    last->capacity = 0;
    last->owners = 0;
    if (last != &environment->top_level)
        environment->top_level = *last;
}

bool opcode_is_fusable(int opcode) {
    switch (opcode) {
    case OP_DOUBLE_CONST:
    case OP_INT_CONST:
    case OP_UNSIGNED_CONST:
    case OP_LONG_CONST:
    case OP_ULONG_CONST:
    case OP_LLONG_CONST:
    case OP_PTR_CONST:
    case OP_CONST16:
        return true;
    default:
        return false;
    }
}

void code_release_retired() {
    if (vm_depth() != 0)
        return;
    // Freeing may retire nothing new (no run is in progress), so one pass does.
    for (size_t i = 0; i < retired_count; i++)
        free_now(retired[i]);
    retired_count = 0;
}

size_t code_retired_count() {
    return retired_count;
}

void code_capture_begin() {
    code_capture_flag = true;
    code_captured = CodeRecord{};
}

void code_capture_end() {
    code_capture_flag = false;
}
