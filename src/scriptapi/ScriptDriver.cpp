// The binding's door to the compile driver (see ScriptDriver.h).
//
// Until the interpreter's own compile driver is part of the player, the
// driver's frame is kept here: each text is cleaned, pushed as the newest
// preprocessor input and parsed whole; its top level runs when the execute
// flag is set and nothing failed; a failed text is rolled back. Texts nest
// (a host function may compile while a script runs): each keeps the
// top-level record, the compiler's local-cell count and the message flags of
// the text around it.
#include "scriptapi/ScriptDriver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interpreter/compiler/code_flow.h"
#include "interpreter/compiler/commands.h"
#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/statements.h"
#include "interpreter/compiler/struct_specifiers.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/file_table.h"
#include "interpreter/library/math_library.h"
#include "interpreter/library/stdio_library.h"
#include "interpreter/library/stdlib_library.h"
#include "interpreter/library/string_library.h"
#include "interpreter/machine/code.h"
#include "interpreter/machine/vm.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/clean_text.h"
#include "interpreter/text/lexer.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"

namespace {

bool started = false;
std::vector<std::string>* textLog = nullptr;
bool executeFlag = true;
bool firstTextDone = false;

// The first other symbol whose type shares a descriptor that `type` owns.
Symbol* SharerOf(const Symbol* removed, const TypeNode* type)
{
    for (const TypeNode* node = type; node; node = node->next) {
        if (!code_is_struct(node->code) || node->shares_descriptor || !node->descriptor)
            continue;
        for (Symbol* chain : symbol_table)
            for (Symbol* s = chain; s; s = s->next) {
                if (s == removed)
                    continue;
                for (const TypeNode* other = s->type; other; other = other->next)
                    if (other->descriptor == node->descriptor && other->shares_descriptor == 1 &&
                        other->code == node->code)
                        return s;
            }
    }
    return nullptr;
}

void RemoveSymbol(Symbol* symbol)
{
    for (int guard = 0; guard < 64; guard++) {
        Symbol* heir = SharerOf(symbol, symbol->type);
        if (!heir)
            break;
        type_take_ownership(heir->type, symbol->type);
    }
    symbol_unlink(symbol);
    symbol_free(symbol);
}

// ":rm a, b": removes ordinary symbols (else tags) by name.
void CommandRm()
{
    for (;;) {
        uint8_t saved = symbol_name_space;
        symbol_name_space = NAME_SPACE_ORDINARY;
        int32_t token = next_token();
        symbol_name_space = saved;
        if (token == TOK_END)
            return;
        if (token == TOK_IDENTIFIER || token == TOK_TYPE_NAME) {
            Symbol* symbol = token_symbol();
            std::string name = symbol->name ? symbol->name : "";
            if (head_code(symbol->type) == TYPE_IDENTIFIER) {
                symbol_unlink(symbol);
                symbol_free(symbol);
                symbol = symbol_lookup(NAME_SPACE_TAG, name.c_str());
            }
            lex_token->token = ';';
            lex_token->value = ScriptValue{};
            if (!symbol)
                report_error("Unknown identifier %s", name.c_str());
            else
                RemoveSymbol(symbol);
        } else {
            report_error("UnExpected input to rm");
        }
        if (next_token() != ',') {
            unread_token();
            return;
        }
    }
}

struct MessageState {
    int error, recovery, count, compile, line;
};

// The driver proper over the input pushed last.
int RunText(ScriptEnvironment* environment)
{
    MessageState outer{script_error_flag, script_recovery_flag, script_message_count, script_compile_flag,
                       script_error_line};
    script_compile_flag = 1;
    script_error_flag = 0;
    script_recovery_flag = 0;
    script_message_count = 0;
    if (!firstTextDone) {
        firstTextDone = true;
        file_table_close_all();
    }
    int32_t symbolMark = symbol_counter + 1;
    int32_t stringMark = environment->strings->count();
    uint32_t memoryMark = xmem_sequence + 1;
    PreprocMark preproc = preproc_mark();

    script_error_line = 1;
    lex_reset();
    tokens_reset();
    compile_state_reset();
    parse_top_level(&environment->top_level);
    code_thread_jumps(&environment->top_level);
    bool failed = script_error_flag != 0;
    if (!failed && executeFlag && environment->top_level.count > 0) {
        script_compile_flag = 0;
        vm_run(environment);
        script_compile_flag = 1;
    }
    script_message_count = 0;
    // The text's own record only; the records of outer texts stay.
    CodeRecord* link = environment->top_level.link;
    environment->top_level.link = nullptr;
    code_free_top_level();
    environment->top_level.link = link;
    symbol_remove_temporaries();
    if (failed) {
        environment->local_count = 0;
        vm_release_levels();
        symbol_remove_since(symbolMark);
        intern_table_truncate(environment->strings, stringMark);
        preproc_reset_to_mark(preproc);
        if (environment->free_globals.items)
            xmem_set_mark("", __LINE__, environment->free_globals.items, XMEM_MARK_CODE);
        xmem_free_range(memoryMark, xmem_sequence + 1);
        code_captured = CodeRecord{};
    } else {
        preproc_release_mark(preproc);
    }
    script_error_flag = outer.error;
    script_recovery_flag = outer.recovery;
    script_message_count = outer.count;
    script_compile_flag = outer.compile;
    script_error_line = outer.line;
    return failed ? 0 : 1;
}

int CompileSource(const char* text, const char* fileName, ScriptTextOrigin origin)
{
    ScriptEnvironment* environment = script_environment;
    if (!text)
        return 1;
    if (!environment)
        return 0;
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        message_forward("Not enough memory to compile a text\n");
        return 0;
    }
    std::memcpy(copy, text, length + 1);
    script_clean_text(copy);
    int32_t namesBefore = source_file_table.count();
    int32_t depthBefore = preproc_input_depth;
    if (!preproc_push_string(copy, int32_t(std::strlen(copy)), fileName, origin)) {
        std::free(copy);
        return 0;
    }
    CodeRecord saved = environment->top_level;
    int32_t savedLocals = environment->local_count;
    environment->top_level.count = 0;
    environment->top_level.capacity = 0;
    environment->top_level.instructions = nullptr;
    environment->top_level.labels = nullptr;
    environment->top_level.gotos = nullptr;
    environment->top_level.link = &saved;
    environment->local_count = 0;
    int compiled = RunText(environment);
    preproc_drop_inputs_above(depthBefore);
    environment->top_level = saved;
    environment->local_count = savedLocals;
    if (!compiled && source_file_table.count() > namesBefore)
        intern_table_truncate(&source_file_table, namesBefore);
    std::free(copy);
    return compiled;
}

// The prototypes of the C library as the player declares them.
const char* const kLibraryPrototypes[] = {
    "double acos(double a);", "double asin(double a);", "double atan(double a);",
    "double atan2(double a, double b);", "double cos(double a);", "double sin(double a);",
    "double tan(double a);", "double cosh(double a);", "double sinh(double a);", "double tanh(double a);",
    "double exp(double a);", "double frexp(double a, int * b);", "double ldexp(double a, int b);",
    "double log(double a);", "double log10(double a);", "double modf(double a, double *b);",
    "double pow(double a, double b);", "double sqrt(double a);", "double ceil(double a);",
    "double floor(double a);", "double fmod(double a, double b);", "typedef unsigned int size_t;",
    "void *malloc(size_t size);", "void *calloc(size_t num, size_t size);",
    "void *realloc(void *memblock, size_t size);", "void free(void *memblock);",
    "void *memcpy( void *dest, const void *src, size_t count );",
    "void *memmove( void *dest, const void *src, size_t count );",
    "int memcmp( const void *buf1, const void *buf2, size_t count );",
    "void *memset( void *dest, int c, size_t count );", "int atoi(const char *string);",
    "double atof(const char *string);", "long atol(const char *string); ",
};

const char* const kStdioMacros[] = {"EOF=-1", "NULL=0", "SEEK_END=2", "SEEK_CUR=1", "SEEK_SET=0"};

const char* const kStdioPrototypes[] = {
    "long ftell(FILE *fp);", "int feof(FILE *stream);", "int sprintf(char *buf, const char * fmt, ...);",
    "int fprintf(FILE * fp,const char *fmt, ...);", "int fgetc(FILE * fp);", "int fputc(int c, FILE * fp);",
    "int fputs(const char *s, FILE *fp);", "char * fgets(char *s, int n, FILE *fp);",
    "size_t fread(void *buf, size_t elsize, size_t nelems, FILE * fp);",
    "size_t fwrite(const void *buf, size_t elsize, size_t nelems, FILE * fp);",
    "FILE *freopen(const char *name, const char *mode, FILE *fp);",
    "FILE *fopen(const char *name, const char *mode);", "int fclose(FILE * fp);",
    "int fscanf(FILE *fp, const char *fmt, ...);", "int sscanf(const char *str,const char *fmt, ...);",
    "int fseek(FILE *fp, long off, int origin);", "int rename(const char *oldname, const char *newname);",
    "char *strcpy(char * dst, const char * src);", "char *strncpy(char * dst, const char * src, size_t n);",
    "char *strcat(char * s1, const char * s2);", "char *strncat(char * s1, const char *s2, size_t n);",
    "int strcmp(const char * s1, const char * s2);", "int strncmp(const char * s1, const char *s2, size_t n);",
    "char *strchr(const char *s, int c);", "size_t  strlen(const char *s);",
};

} // namespace

namespace ScriptDriver {

bool Start()
{
    if (started)
        return true;
    if (!xmem_init())
        return false;
    if (!environment_create())
        return false;
    preproc_startup();
    symbol_name_space = NAME_SPACE_ORDINARY;
    command_register("rm", CommandRm);
    started = true;
    return true;
}

bool Started() { return started; }

int ParseFormatted(const char* format, ...)
{
    if (!format)
        return 1;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return 0;
    }
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(size_t(length));
    if (textLog)
        textLog->push_back(text);
    return CompileSource(text.c_str(), "STRING", SCRIPT_TEXT_ENGINE);
}

int CompileText(const char* text) { return CompileSource(text, "STRING", SCRIPT_TEXT_GAME); }

int CompileNamed(const char* text, const char* name)
{
    return CompileSource(text, name && *name ? name : "STRING", SCRIPT_TEXT_GAME);
}

void SetExecute(bool on) { executeFlag = on; }
bool Execute() { return executeFlag; }

void Checkpoint() {}

int DefineMacro(const char* text)
{
    if (textLog)
        textLog->push_back(text);
    return define_macro_text(text);
}

void AddBuiltin(const char* name, ScriptValue* (*handler)(ScriptValue*))
{
    if (textLog)
        textLog->push_back(name);
    add_builtin_function(name, handler);
}

void SetTextLog(std::vector<std::string>* log) { textLog = log; }

void RegisterLibrary()
{
    register_math();
    register_stdio();
    register_stdlib();
    register_string();
}

int DeclareLibraryPrototypes()
{
    int failed = 0;
    for (const char* text : kLibraryPrototypes)
        failed += ParseFormatted("%s", text) ? 0 : 1;
    return failed;
}

int DeclareStdio()
{
    int failed = 0;
    for (const char* text : kStdioMacros)
        failed += DefineMacro(text) ? 0 : 1;
    failed += ParseFormatted("#define FILE void") ? 0 : 1;
    for (const char* text : kStdioPrototypes)
        failed += ParseFormatted("%s", text) ? 0 : 1;
    return failed;
}

} // namespace ScriptDriver
