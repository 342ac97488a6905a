// The compile driver (see compile_driver.h).
#include "interpreter/driver/compile_driver.h"

#include "interpreter/compiler/code_flow.h"
#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/statements.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/file_table.h"
#include "interpreter/machine/code.h"
#include "interpreter/machine/fuse.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/compile_memory.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/clean_text.h"
#include "interpreter/text/lexer.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"

#include "foundation/Allocation.h"
#include "foundation/GameHeap.h"

#include <jemalloc/jemalloc.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

int script_execute_flag = 1;

namespace {

bool first_text_done = false;
int texts_in_progress = 0;
ScriptTextMarks base_marks;
std::vector<ValueCell> base_cells;
// The count of string literals at the last game's end (-1 before the
// first): those after it are the literals of the game now playing.
int32_t game_literal_mark = -1;
bool stop_ends_process = false;
bool left_to_process_end = false;

// A roll-back gives up once the process is ending on a stop anyway.
bool process_ending() {
    return stop_ends_process && vm_stop_requested();
}

// The message state of a text, kept while a nested text compiles.
struct MessageState {
    int error;
    int recovery;
    int count;
    int compile;
    int line;
    size_t bytes;
};

MessageState save_message_state() {
    return MessageState{script_error_flag, script_recovery_flag, script_message_count,
                        script_compile_flag, script_error_line, script_message_bytes};
}

void restore_message_state(const MessageState &state) {
    script_error_flag = state.error;
    script_recovery_flag = state.recovery;
    script_message_count = state.count;
    script_compile_flag = state.compile;
    script_error_line = state.line;
    script_message_bytes = state.bytes;
}

// Frees what the text put into the environment's top-level record. An array
// that is the captured one (and compiled cleanly) is left to the capture's
// taker; everything else goes, the halt's type chain included.
void free_text_top_level(ScriptEnvironment *environment, bool failed) {
    CodeRecord *own = &environment->top_level;
    CodeRecord *link = own->link;
    own->link = nullptr;
    if (!failed && own->instructions != nullptr && own->instructions == code_captured.instructions) {
        own->instructions = nullptr;
        own->count = 0;
        own->capacity = 0;
        own->owners = 0;
        code_free_labels(own);
    }
    code_free_top_level();
    environment->top_level.link = link;
}

// Bytes copied and cleaned between two looks at the stop request.
constexpr size_t CLEAN_PIECE = size_t(1) << 20;

// The length of a text, measured a piece at a time with a look at the stop
// request between pieces (for a game text); false when a stop came first.
bool measure_text(const char *text, ScriptTextOrigin origin, size_t &length) {
    length = 0;
    for (;;) {
        if (length > 0 && origin != SCRIPT_TEXT_ENGINE && vm_stop_requested())
            return false;
        size_t piece = strnlen(text + length, CLEAN_PIECE);
        length += piece;
        if (piece < CLEAN_PIECE)
            return true;
    }
}

// A block of host memory for a text of the compile, which no game's count
// holds: memory the system refuses it ends the process as memory that ran
// out (Allocation.h); NULL only while the process shuts down.
char *text_block(size_t size) {
    GameHeapPause host;
    return static_cast<char *>(engine_malloc(size));
}

// A cleaned copy of a text of `length` bytes, in plain memory, whose cleaned
// length goes to `cleaned`; NULL when memory fails, or with `stopped` set
// when a stop was requested before a game text was through.
char *cleaned_copy(const char *text, size_t length, ScriptTextOrigin origin, bool &stopped, size_t &cleaned) {
    stopped = false;
    char *copy = text_block(length + 1);
    if (copy == nullptr)
        return nullptr;
    CleanState state;
    size_t out = 0;
    for (size_t at = 0; at < length; at += CLEAN_PIECE) {
        if (origin != SCRIPT_TEXT_ENGINE && vm_stop_requested()) {
            engine_free(copy);
            stopped = true;
            return nullptr;
        }
        size_t piece = std::min(CLEAN_PIECE, length - at);
        std::memcpy(copy + out, text + at, piece);
        out += script_clean_piece(copy + out, piece, copy + out, state);
    }
    copy[out] = 0;
    cleaned = out;
    return copy;
}

}  // namespace

FreedPagesKept::FreedPagesKept() {
  size_t size = sizeof arena_;
  if (mallctl("thread.arena", &arena_, &size, nullptr, 0) != 0)
    return;
  for (int i = 0; i < 2; i++) {
    ssize_t never = -1;
    size = sizeof saved_[i];
    held_[i] = mallctl(name(i).c_str(), &saved_[i], &size, &never, sizeof never) == 0;
  }
}

FreedPagesKept::~FreedPagesKept() {
  for (int i = 0; i < 2; i++)
    if (held_[i])
      mallctl(name(i).c_str(), nullptr, nullptr, &saved_[i], sizeof saved_[i]);
}

std::string FreedPagesKept::name(int i) const {
  return "arena." + std::to_string(arena_) + (i == 0 ? ".dirty_decay_ms" : ".muzzy_decay_ms");
}

ScriptTextMarks script_text_marks() {
    ScriptTextMarks marks;
    marks.symbol = symbol_counter + 1;
    marks.strings = script_environment != nullptr ? script_environment->strings->count() : 0;
    marks.memory = xmem_sequence + 1;
    marks.preproc = preproc_mark();
    return marks;
}

void script_release_marks(const ScriptTextMarks &marks) {
    preproc_release_mark(marks.preproc);
}

void rollback_after_error(const ScriptTextMarks &marks) {
    vm_release_levels();
    // What a text left to the process's end made is never undone (a text
    // compiled around it would free it piece by piece).
    if (left_to_process_end || process_ending() || !symbol_remove_since(marks.symbol, process_ending)) {
        left_to_process_end = true;
        return;
    }
    ScriptEnvironment *environment = script_environment;
    if (environment != nullptr)
        intern_table_truncate(environment->strings, marks.strings);
    preproc_reset_to_mark(marks.preproc);
    if (environment != nullptr && environment->free_globals.items != nullptr)
        xmem_set_mark("", __LINE__, environment->free_globals.items, XMEM_MARK_CODE);
    if (process_ending()) {
        left_to_process_end = true;
        return;
    }
    xmem_free_range(marks.memory, xmem_sequence + 1);
}

int script_run_text() {
    ScriptEnvironment *environment = script_environment;
    if (environment == nullptr)
        return 0;
    // A text compiled by a host function while another text runs keeps the
    // outer text's flags out of its way and gives them back.
    MessageState outer = save_message_state();
    texts_in_progress++;
    script_compile_flag = 1;
    script_error_flag = 0;
    script_recovery_flag = 0;
    script_message_count = 0;
    script_message_bytes = 0;
    if (!first_text_done) {
        first_text_done = true;
        file_table_close_all();
    }

    ScriptTextMarks marks = script_text_marks();
    // The logs of what texts make are kept from the outermost text on, so
    // that a failed text, however many came before it, gives back what it
    // made without a walk of everything the earlier ones made.
    if (texts_in_progress == 1) {
        symbol_log_open(marks.symbol);
        xmem_log_open(marks.memory);
    }
    int32_t outer_mark = symbol_text_mark;
    symbol_text_mark = marks.symbol;
    script_error_line = 1;
    tokens_reset();
    compile_state_reset();
    bool outer_fuse = code_fuse_functions;
    code_fuse_functions = true;
    // A stop request leaves the parse wherever it stands (the error is
    // reported); what the parse held on its way is given back as it
    // unwinds, and the text then fails like any other.
    // So does a text refused for what it would cost (compile_memory.h).
    bool stopped = false;
    {
        CompileMemoryScope memory(preproc_text_origin == SCRIPT_TEXT_GAME);
        try {
            lex_reset();
            parse_top_level(&environment->top_level);
        } catch (const CompileStopped &) {
            stopped = true;
        }
    }
    code_fuse_functions = outer_fuse;
    if (!stopped)
        code_thread_jumps(&environment->top_level);
    // Statics of top-level blocks belong to this text (a text compiled while
    // it runs starts a list of its own).
    std::vector<int32_t> statics = std::move(compiler.text_static_cells);
    compiler.text_static_cells.clear();
    if (stopped)
        compile_state_abandon();

    bool failed = script_error_flag != 0;
    // A stop that ends the process leaves the text as it stands.
    bool leave = stopped && stop_ends_process && vm_stop_requested();
    if (!failed && script_execute_flag && environment->top_level.count > 0) {
        // A refusal while the text runs is a run-time message, not an error
        // of the text (which would roll back what the run made).
        script_compile_flag = 0;
        vm_run(environment);
        script_compile_flag = 1;
    }
    script_message_count = 0;
    free_text_top_level(environment, failed);
    if (leave) {
        // Only the symbols of the blocks the stop cut short go, so that no
        // name the host looks up finds a local of a dead function.
        symbol_remove_level(2);
        left_to_process_end = true;
    } else {
        for (int32_t cell : statics)
            global_cell_release(cell);
        symbol_remove_temporaries();
    }
    if (failed) {
        environment->local_count = 0;
        std::optional<FreedPagesKept> kept;
        if (stopped && !leave)
            kept.emplace();
        if (!leave)
            rollback_after_error(marks);
        code_captured.instructions = nullptr;
        code_captured.count = 0;
        code_captured.capacity = 0;
        code_captured.owners = 0;
    } else {
        symbol_commit_since(marks.symbol);
        script_release_marks(marks);
    }
    symbol_text_mark = outer_mark;
    // Outside every text the flags are clear; inside a text, its own.
    if (--texts_in_progress > 0) {
        restore_message_state(outer);
    } else {
        symbol_log_close();
        xmem_log_close();
        // A long line's buffers go with the text (a game's, with its heap).
        preproc_release_buffers();
        code_release_kept_arrays();
        code_flow_release_buffers();
        fuse_release_buffers();
        restore_message_state(MessageState{0, 0, 0, 0, outer.line, 0});
        if (!left_to_process_end)
            script_space_decommit_freed();
    }
    return failed ? 0 : 1;
}

int script_compile_source(const char *text, const char *file_name, ScriptTextOrigin origin, int32_t first_line) {
    ScriptEnvironment *environment = script_environment;
    if (text == nullptr)
        return 1;
    if (environment == nullptr)
        return 0;
    if (left_to_process_end) {
        if (origin != SCRIPT_TEXT_ENGINE)
            message_forward("Error: %s\n", kCompileStoppedText);
        return 0;
    }
    // A game text met by a stop request is not even copied (a stop during
    // the copy ends it between pieces): it fails with the one message.
    size_t length = 0, cleaned = 0;
    bool stopped = !measure_text(text, origin, length);
    char *copy = stopped ? nullptr : cleaned_copy(text, length, origin, stopped, cleaned);
    if (stopped) {
        message_forward("Error: %s\n", kCompileStoppedText);
        return 0;
    }
    if (copy == nullptr) {
        message_forward("Not enough memory to compile a text\n");
        return 0;
    }
    // A failed text leaves no new source name either.
    int32_t names_before = source_file_table.count();
    int32_t depth_before = preproc_input_depth;
    InputSource *source = preproc_push_string(copy, int32_t(cleaned), file_name, origin);
    if (source == nullptr) {
        engine_free(copy);
        message_forward("Not enough memory to compile a text\n");
        return 0;
    }
    // The count is of the lines read so far: the first line is raised to
    // first_line as it ends.
    source->line = first_line - 1;

    CodeRecord saved = environment->top_level;
    int32_t saved_locals = environment->local_count;
    environment->top_level.count = 0;
    environment->top_level.capacity = 0;
    environment->top_level.owners = 0;
    environment->top_level.instructions = nullptr;
    environment->top_level.labels = nullptr;
    environment->top_level.gotos = nullptr;
    environment->top_level.link = &saved;
    // The compiler counts the text's local slots from 0 even when it runs in
    // the middle of a run (the machine keeps its own stack pointer).
    environment->local_count = 0;

    int compiled = script_run_text();
    // A parse that stopped before the end of the text leaves its input
    // pushed; it must not outlive the copy it reads.
    preproc_drop_inputs_above(depth_before);

    environment->top_level = saved;
    environment->local_count = saved_locals;
    // The symbols of a text left to the process's end keep their source's
    // name.
    if (!compiled && !left_to_process_end && source_file_table.count() > names_before)
        intern_table_truncate(&source_file_table, names_before);
    engine_free(copy);
    return compiled;
}

int script_parse_formatted(const char *format, ...) {
    if (format == nullptr)
        return 1;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        message_forward("Illegal text format\n");
        return 0;
    }
    size_t size = std::max<size_t>({size_t(length) + 1, 256, 2 * std::strlen(format)});
    char *text = text_block(size);
    if (text == nullptr) {
        va_end(args);
        message_forward("Not enough memory to compile a text\n");
        return 0;
    }
    std::vsnprintf(text, size, format, args);
    va_end(args);
    int compiled = script_compile_source(text, "STRING", SCRIPT_TEXT_ENGINE);
    engine_free(text);
    return compiled;
}

int script_compile_text(const char *text, int32_t first_line) {
    return script_compile_source(text, "STRING", SCRIPT_TEXT_GAME, first_line);
}

int script_compile_named(const char *text, const char *name) {
    return script_compile_source(text, name != nullptr && *name ? name : "STRING", SCRIPT_TEXT_GAME);
}

void interpreter_checkpoint() {
    ScriptEnvironment *environment = script_environment;
    base_marks = script_text_marks();
    script_release_marks(base_marks);
    base_cells.clear();
    if (environment != nullptr)
        base_cells.assign(environment->global_cells,
                          environment->global_cells + environment->globals_in_use);
}

const ScriptTextMarks &interpreter_base_marks() {
    return base_marks;
}

const std::vector<ValueCell> &interpreter_base_cells() {
    return base_cells;
}

namespace {

// What the interpreter keeps from game to game (the name index and the
// tables of symbols, cells, macros, literals, file names, handles, code and
// types, and the compile's working arrays) is built again at the size the
// player's own texts need, in blocks taken now, with no game running: none
// keeps the room the game's texts made it grow, nor a block the game heap
// counts, so the next game's count starts where the player's stands.
void trim_kept_tables(ScriptEnvironment *environment) {
    symbol_table_trim();
    type_tables_refit();
    compile_state_release();
    vm_release_cells(environment);
    preproc_trim();
    intern_table_refit(environment->strings);
    intern_table_refit(&source_file_table);
    script_handle_rehome();
    code_tables_refit();
    code_flow_release_buffers(true);
    fuse_release_buffers(true);
}

}  // namespace

bool interpreter_release_game() {
    file_table_close_all();
    // A text left to the process's end still points at what it made.
    if (left_to_process_end)
        return false;
    if (!xmem_release_script_heap(vm_stop_requested))
        return false;
    ScriptEnvironment *environment = script_environment;
    if (environment != nullptr && texts_in_progress == 0) {
        InternTable *strings = environment->strings;
        // The last first, a bounded number between looks at the stop.
        constexpr int32_t stride = 1 << 14;
        while (game_literal_mark >= 0 && strings->count() > game_literal_mark) {
            if (vm_stop_requested())
                return false;
            intern_table_truncate(strings, std::max(game_literal_mark, strings->count() - stride));
        }
        game_literal_mark = strings->count();
        trim_kept_tables(environment);
    }
    script_space_decommit_freed();
    return true;
}

void script_set_stop_ends_process(bool ends) {
    stop_ends_process = ends;
}

bool script_left_to_process_end() {
    return left_to_process_end;
}

void compile_driver_reset() {
    script_execute_flag = 1;
    texts_in_progress = 0;
    symbol_log_close();
    xmem_log_close();
    game_literal_mark = -1;
    stop_ends_process = false;
    left_to_process_end = false;
    base_marks = ScriptTextMarks{};
    base_cells.clear();
}
