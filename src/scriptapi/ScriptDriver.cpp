// The binding's door to the compile driver (see ScriptDriver.h): each call
// goes to the interpreter's compile driver, its start-up and its C library.
#include "scriptapi/ScriptDriver.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "interpreter/driver/compile_driver.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/library_prelude.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/preprocessor.h"

namespace {

// Forwards the binding's requests to the interpreter and keeps two pieces of state: whether
// start-up succeeded, and an optional log. Engine texts are formatted in ParseFormatted and
// compiled as engine text, while game texts pass through CompileText or CompileNamed and are not
// logged. Start has to succeed before ReleaseGame does anything. The log is borrowed from the
// caller, who must keep it alive until SetTextLog replaces it.
bool started = false;
std::vector<std::string>* textLog = nullptr;

} // namespace

namespace ScriptDriver {

bool Start()
{
    if (started)
        return true;
    if (!xmem_init() || !interpreter_init())
        return false;
    // Set only after both initialisations succeed, so a call after a failure tries again instead
    // of reporting a running interpreter.
    started = true;
    return true;
}

bool Started() { return started; }

// A null format counts as success because there is nothing to compile; a formatting failure gives
// 0.
int ParseFormatted(const char* format, ...)
{
    if (!format)
        return 1;
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // real formatting. The buffer has one extra byte for the terminator, which the later resize
    // cuts off.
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
    return script_compile_source(text.c_str(), "STRING", SCRIPT_TEXT_ENGINE);
}

int CompileText(const char* text, int32_t firstLine) { return script_compile_text(text, firstLine); }

int CompileNamed(const char* text, const char* name)
{
    return script_compile_named(text, name && *name ? name : "STRING");
}

bool Compiling() { return script_compile_flag != 0; }

void SetExecute(bool on) { script_execute_flag = on ? 1 : 0; }
bool Execute() { return script_execute_flag != 0; }

void Checkpoint() { interpreter_checkpoint(); }

void ReleaseGame()
{
    if (started)
        interpreter_release_game();
}

int DefineMacro(const char* text)
{
    if (textLog)
        textLog->push_back(text);
    return define_macro_text(text);
}

void DropGameMacros() { macro_remove_game(); }

void AddBuiltin(const char* name, ScriptValue* (*handler)(ScriptValue*))
{
    if (textLog)
        textLog->push_back(name);
    add_builtin_function(name, handler);
}

void SetTextLog(std::vector<std::string>* log) { textLog = log; }

void RegisterLibrary() { library_register_all(); }

int DeclareLibraryPrototypes()
{
    if (textLog)
        textLog->push_back(kLibraryPrototypesStep);
    return library_declare_prototypes();
}

int DeclareStdio()
{
    if (textLog)
        textLog->push_back(kLibraryStdioStep);
    return library_declare_stdio();
}

} // namespace ScriptDriver
