// The interpreter environment and the binding of host functions to names.
//
// Cells live in the script address space, because scripts take their
// addresses; each array is reserved once at its largest size and marked as
// code memory, so neither growth nor the roll-back of a failed text moves or
// frees it, and only the cells in use are counted. The record itself and the
// host side of the cells hold host pointers and stay in host memory.
#include "interpreter/driver/environment.h"

#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/interpreter_commands.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/file_table.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/text/source_table.h"

#include <cstdlib>
#include <optional>

// Set by environment_create only once every array has been obtained, and cleared by
// environment_destroy before anything is freed. While it is null the driver runs no text.
ScriptEnvironment *script_environment = nullptr;

namespace {

// A never-moving array of `reserved` cells of which `in_use` are counted.
ValueCell *reserve_cells(int32_t reserved, int32_t in_use) {
    // Two sizes go in: the whole range of addresses the array may ever fill, and the smaller part
    // counted as in use from the start.
    void *cells = xmem_try_reserve("", __LINE__, size_t(reserved) * sizeof(ValueCell),
                                   size_t(in_use) * sizeof(ValueCell));
    if (cells != nullptr)
        xmem_set_mark("", __LINE__, cells, XMEM_MARK_CODE);
    return static_cast<ValueCell *>(cells);
}

}  // namespace

ScriptEnvironment *environment_create() {
    if (!xmem_init())
        return nullptr;
    // The zeroed record is what lets environment_destroy take a half-built environment: whatever
    // was not reached yet is null.
    ScriptEnvironment *environment =
        static_cast<ScriptEnvironment *>(std::calloc(1, sizeof(ScriptEnvironment)));
    if (environment == nullptr)
        return nullptr;
    environment->top_level.name = "::script::";
    environment->strings = new InternTable;
    environment->global_cells = reserve_cells(ENV_GLOBAL_CELL_LIMIT, ENV_GLOBAL_CELLS);
    environment->local_cells = reserve_cells(ENV_LOCAL_CELL_LIMIT, ENV_LOCAL_CELLS);
    // The machine's array has ENV_FRAME_REACH spare cells at each end, and the kept pointer is
    // moved past the first of them. Indexes from -ENV_FRAME_REACH up to ENV_LOCAL_CELL_LIMIT +
    // ENV_FRAME_REACH - 1 therefore stay inside the reservation.
    ValueCell *machine = reserve_cells(ENV_FRAME_REACH + ENV_LOCAL_CELL_LIMIT + ENV_FRAME_REACH,
                                       ENV_LOCAL_CELLS);
    environment->machine_cells = machine != nullptr ? machine + ENV_FRAME_REACH : nullptr;
    // The host-side arrays get their full limit at once, so they need not move when the capacities
    // below grow.
    environment->global_info =
        static_cast<GlobalCellInfo *>(std::calloc(ENV_GLOBAL_CELL_LIMIT, sizeof(GlobalCellInfo)));
    environment->local_types =
        static_cast<TypeNode **>(std::calloc(ENV_LOCAL_CELL_LIMIT, sizeof(TypeNode *)));
    if (environment->global_cells == nullptr || environment->local_cells == nullptr ||
        environment->machine_cells == nullptr || environment->global_info == nullptr ||
        environment->local_types == nullptr) {
        environment_destroy(environment);
        return nullptr;
    }
    // Capacities start at the counted cells, not at the reserved limits.
    environment->global_capacity = ENV_GLOBAL_CELLS;
    environment->local_capacity = ENV_LOCAL_CELLS;
    environment->machine_capacity = ENV_LOCAL_CELLS;
    script_environment = environment;
    return environment;
}

void environment_destroy(ScriptEnvironment *environment) {
    if (environment == nullptr)
        return;
    if (script_environment == environment)
        script_environment = nullptr;
    if (environment->strings != nullptr) {
        intern_table_clear(environment->strings);
        delete environment->strings;
    }
    code_free_tables(&environment->top_level);
    code_free(&environment->top_level);
    stack_free(&environment->free_globals);
    xmem_free("", __LINE__, environment->global_cells);
    xmem_free("", __LINE__, environment->local_cells);
    // The pointer goes back to the start of its reservation before it is freed. The test comes
    // first because a null pointer moved back would no longer be null.
    if (environment->machine_cells != nullptr)
        xmem_free("", __LINE__, environment->machine_cells - ENV_FRAME_REACH);
    std::free(environment->global_info);
    std::free(environment->local_types);
    std::free(environment);
}

Symbol *add_builtin_function(const char *name, BuiltinHandler handler) {
    Symbol *symbol = symbol_insert(NAME_SPACE_ORDINARY, name, 24);
    if (symbol == nullptr)
        return nullptr;
    symbol->level = 1;
    // The cell holds a handle, not the host function's address. The handle lives as long as the
    // symbol: interpreter_shutdown releases it from this same word.
    symbol->value.w[0] =
        script_handle_new(SCRIPT_HANDLE_HOST_FUNCTION, reinterpret_cast<void *>(handler));
    return symbol;
}

// Builds the environment, then the preprocessor, then the commands. Returns null when either of
// the first two fails, with the environment already taken down again.
ScriptEnvironment *interpreter_init() {
    ScriptEnvironment *environment = environment_create();
    if (environment == nullptr)
        return nullptr;
    if (!preproc_startup()) {
        environment_destroy(environment);
        return nullptr;
    }
    symbol_name_space = NAME_SPACE_ORDINARY;
    register_interpreter_commands();
    return environment;
}

// For a host about to exit: only the open files need closing, since the system takes the memory
// back. Symbols, cells and script_environment stay as they are.
void interpreter_end_with_process() {
    file_table_close_all();
}

void interpreter_shutdown() {
    // Declared first so that it is destroyed last, after all the freeing below; it stays empty
    // unless a stop was requested.
    std::optional<FreedPagesKept> kept;
    if (vm_stop_requested())
        kept.emplace();
    file_table_close_all();
    // The reference makes each step move the table's own head: with A before B, the slot points to
    // B before A is freed, so the table never leads to a freed symbol.
    for (Symbol *&chain : symbol_table)
        while (chain != nullptr) {
            Symbol *symbol = chain;
            chain = symbol->next;
            symbol->next = nullptr;
            // The handle must go before symbol_free, while the symbol's type and value can still
            // be read.
            if (symbol->type != nullptr && symbol->type->code == TYPE_BUILTIN)
                script_handle_release(symbol->value.w[0]);
            symbol_free(symbol);
        }
    preproc_shutdown();
    intern_table_clear(&source_file_table);
    environment_destroy(script_environment);
    vm_release_levels();
    code_release_retired();
    script_handle_order_free_slots();
    // This also clears the mark of a text left to the process's end, without which a later
    // interpreter would refuse to compile.
    compile_driver_reset();
    script_set_message_callback(nullptr);
    script_error_flag = 0;
    script_recovery_flag = 0;
    script_message_count = 0;
    script_message_bytes = 0;
    script_compile_flag = 0;
}
