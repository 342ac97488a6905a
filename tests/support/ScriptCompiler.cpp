// The test stand-in for the compile driver (see ScriptCompiler.h).
#include "support/ScriptCompiler.h"

#include "interpreter/compiler/code_flow.h"
#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/statements.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/machine/fuse.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/lexer.h"
#include "interpreter/text/source_table.h"

#include <cstdio>
#include <cstring>

namespace {

// Compiles script texts against a fresh environment, runs them and records what they print. Much
// of the state is global: symbol table, preprocessor, error flags, message callback and output
// text, so the constructor sets it up and the destructor clears it. compile() takes marks, parses,
// optionally fuses and runs, then either keeps the text's definitions or rolls back to the marks.
// Messages reach the current instance through this pointer, because the callback is a static
// function without an object.
std::string *collected = nullptr;

void append_line(const char *text) {
    ScriptCompiler::output() += text;
    ScriptCompiler::output() += '\n';
}

// Host functions find their first argument at vm_argument(1). The script sees them as void, so
// result is passed back unchanged.
ScriptValue *out_i(ScriptValue *result) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", long(vm_argument(1)->value.i[0]));
    append_line(text);
    return result;
}

ScriptValue *out_u(ScriptValue *result) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu", (unsigned long)vm_argument(1)->value.w[0]);
    append_line(text);
    return result;
}

ScriptValue *out_d(ScriptValue *result) {
    char text[64];
    // 17 significant digits are enough to tell any two doubles apart.
    std::snprintf(text, sizeof text, "%.17g", vm_argument(1)->value.d);
    append_line(text);
    return result;
}

// Adds the character alone, without a line end; a zero character adds nothing.
ScriptValue *out_c(ScriptValue *result) {
    char text[2] = {char(vm_argument(1)->value.w[0]), 0};
    ScriptCompiler::output() += text;
    return result;
}

// The text between the pointer's address and its upper bound, up to a zero.
ScriptValue *out_s(ScriptValue *result) {
    const ScriptValue &pointer = vm_argument(1)->value;
    std::string text;
    // Stops at a zero byte, at the first address outside the script space or after 4096
    // characters. The bounds stored in the pointer are not consulted, and a null pointer gives an
    // empty line.
    for (uint32_t a = pointer.w[0]; a != 0 && script_space_contains(a, 1) && text.size() < 4096; a++) {
        char c = *static_cast<const char *>(script_space_pointer(a));
        if (c == 0)
            break;
        text += c;
    }
    append_line(text.c_str());
    return result;
}

}  // namespace

std::string &ScriptCompiler::output() {
    // Shared by all instances: the constructor empties it, while compile() lets the output of
    // successive texts pile up.
    static std::string text;
    return text;
}

void ScriptCompiler::collect(const char *text) {
    if (collected != nullptr)
        *collected += text;
}

ScriptCompiler::ScriptCompiler(bool with_output) {
    environment_ = environment_create();
    // Drops preprocessor state left by earlier use before starting anew.
    preproc_shutdown();
    preproc_startup();
    collected = &messages_;
    script_set_message_callback(&ScriptCompiler::collect);
    output().clear();
    if (with_output) {
        add_builtin_function("out_i", out_i);
        add_builtin_function("out_u", out_u);
        add_builtin_function("out_d", out_d);
        add_builtin_function("out_c", out_c);
        add_builtin_function("out_s", out_s);
        compile_engine("void out_i(long v); void out_u(unsigned long v); void out_d(double v);"
                       "void out_c(char c); void out_s(char *s);",
                       false);
    }
}

ScriptCompiler::~ScriptCompiler() {
    // A later instance may have taken over the callback; then it must stay installed.
    if (collected == &messages_) {
        script_set_message_callback(nullptr);
        collected = nullptr;
    }
    // chain refers to the table's own head, so each symbol is unhooked before it is freed and the
    // table ends up empty.
    for (Symbol *&chain : symbol_table)
        while (chain != nullptr) {
            Symbol *symbol = chain;
            chain = symbol->next;
            symbol->next = nullptr;
            // The handle is read from the symbol, so it has to be released before symbol_free.
            if (symbol->type != nullptr && symbol->type->code == 24)
                script_handle_release(symbol->value.w[0]);
            symbol_free(symbol);
        }
    preproc_shutdown();
    intern_table_clear(&source_file_table);
    environment_destroy(environment_);
    vm_release_levels();
    script_error_flag = 0;
    script_recovery_flag = 0;
    script_message_count = 0;
    script_message_bytes = 0;
}

bool ScriptCompiler::compile(const std::string &text, bool run, ScriptTextOrigin origin) {
    ScriptEnvironment *environment = environment_;
    messages_.clear();
    script_error_flag = 0;
    script_recovery_flag = 0;
    script_message_count = 0;
    script_message_bytes = 0;
    script_compile_flag = 1;
    // The marks name the first number this text can use: with the counter at 40 the mark is 41,
    // and a rollback leaves symbols up to 40 alone.
    int32_t symbol_mark = symbol_counter + 1;
    int32_t string_mark = environment->strings->count();
    uint32_t memory_mark = xmem_sequence + 1;
    PreprocMark preproc = preproc_mark();

    // The preprocessor is given a writable buffer, which has to live until parsing ends.
    std::string copy = text;
    preproc_push_string(copy.data(), int32_t(copy.size()), "STRING", origin);
    lex_reset();
    tokens_reset();
    compile_state_reset();
    parse_top_level(&environment->top_level);
    code_thread_jumps(&environment->top_level);
    // Taken before fusing and before the top-level code is freed, so it shows the opcodes as
    // compiled, even for a failed text.
    listing_ = code_listing(environment->top_level);
    // Fixed before the run, so an error while running does not make compile() return false.
    bool failed = script_error_flag != 0;
    if (!failed && run && environment->top_level.count > 0) {
        if (fuse_) {
            for (Symbol *chain : symbol_table)
                for (Symbol *symbol = chain; symbol != nullptr; symbol = symbol->next)
                    if (CodeRecord *code = code_of_function(symbol))
                        if (fused_.insert(code->instructions).second)
                            fuse_code(code->instructions, code->count);
            fuse_code(environment->top_level.instructions, environment->top_level.count);
        }
        vm_run(environment);
    }
    script_message_count = 0;
    script_message_bytes = 0;
    code_free_top_level();
    symbol_remove_temporaries();
    if (failed) {
        vm_release_levels();
        symbol_remove_since(symbol_mark);
        intern_table_truncate(environment->strings, string_mark);
        preproc_reset_to_mark(preproc);
        // This array belongs to the environment but may have grown during the failed text, so it
        // is marked before the range is freed.
        if (environment->free_globals.items != nullptr)
            xmem_set_mark("", __LINE__, environment->free_globals.items, XMEM_MARK_CODE);
        xmem_free_range(memory_mark, xmem_sequence + 1);
    } else {
        // On success the macros of this text stay defined for the next one.
        preproc_release_mark(preproc);
    }
    environment->local_count = 0;
    script_error_flag = 0;
    script_recovery_flag = 0;
    script_compile_flag = 0;
    return !failed;
}

const ScriptValue &ScriptCompiler::result() const {
    return vm_result();
}

std::string code_listing(const CodeRecord &code) {
    std::string listing;
    for (int32_t i = 0; i < code.count; i++) {
        if (!listing.empty())
            listing += ' ';
        listing += std::to_string(code.instructions[i].opcode);
    }
    return listing;
}
