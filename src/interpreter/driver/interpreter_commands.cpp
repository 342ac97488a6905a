// The interpreter's commands (see interpreter_commands.h).
#include "interpreter/driver/interpreter_commands.h"

#include "interpreter/compiler/commands.h"
#include "interpreter/compiler/operands.h"
#include "interpreter/compiler/struct_specifiers.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/text/lexer.h"
#include "interpreter/text/preprocessor.h"

#include <cstdio>
#include <string>

namespace {

// Frees a symbol; the structs and unions its type names stay while other
// chains count them.
void remove_symbol(Symbol *symbol) {
    // Unlinking comes before freeing, so that no lookup can still reach the symbol once its memory
    // is gone.
    symbol_unlink(symbol);
    symbol_free(symbol);
}

// The current token no longer names the symbol it held.
void forget_current_token() {
    // A plain ';' with a zeroed value replaces the token, so code that looks at lex_token
    // afterwards finds no pointer to a freed symbol.
    lex_token->token = ';';
    lex_token->value = ScriptValue{};
}

// Tries the ordinary name first and falls back to a tag only when the lexer had to make a
// placeholder. With only `struct foo` declared, `rm foo` frees the placeholder for foo, then finds
// and removes the tag.
void remove_item(int32_t token) {
    if (token == TOK_IDENTIFIER || token == TOK_TYPE_NAME) {
        Symbol *symbol = token_symbol();
        // The name is copied because the placeholder that owns it may be freed before the tag
        // lookup and the error message use it.
        std::string name = symbol->name != nullptr ? symbol->name : "";
        if (head_code(symbol->type) == TYPE_IDENTIFIER) {
            // The lexer made it for a name no ordinary symbol has.
            symbol_unlink(symbol);
            symbol_free(symbol);
            forget_current_token();
            symbol = symbol_lookup(NAME_SPACE_TAG, name.c_str());
        }
        if (symbol == nullptr) {
            report_error("Unknown identifier %s", name.c_str());
            return;
        }
        remove_symbol(symbol);
        forget_current_token();
        return;
    }
    if (token == TOK_INT_CONSTANT || token == TOK_UINT_CONSTANT || token == TOK_LONG_CONSTANT ||
        token == TOK_ULONG_CONSTANT || token == TOK_CHAR_CONSTANT) {
        message_forward("Memory item %ld is not a leak\n", long(lex_token->value.i[0]));
        return;
    }
    report_error("UnExpected input to rm");
}

// The rest of the command line as a path: blanks skipped, up to the next
// blank, backslash escapes; cut to COMMAND_PATH_LIMIT characters.
std::string read_path(std::string path) {
    int c = lex_next_char();
    // Blanks are skipped only when no path has begun. After "-Ilib" the path already holds "lib",
    // so a following blank ends it.
    if (path.empty())
        while (c == ' ' || c == '\t')
            c = lex_next_char();
    while (c != 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        if (c == '\\') {
            c = lex_next_char();
            if (c == 0)
                break;
        }
        // Characters past the limit are still read, so the tail of a long path is not left behind
        // to be parsed as script text.
        if (path.size() < COMMAND_PATH_LIMIT)
            path += char(c);
        c = lex_next_char();
    }
    // The loop never grows the path past the limit, but the part passed in by the caller may
    // already exceed it.
    if (path.size() > COMMAND_PATH_LIMIT)
        path.resize(COMMAND_PATH_LIMIT);
    return path;
}

}  // namespace

void command_rm() {
    for (;;) {
        // The ordinary name space is in force just for this one read; the previous one is back
        // before the item is removed or the command returns.
        uint8_t saved = symbol_name_space;
        symbol_name_space = NAME_SPACE_ORDINARY;
        int32_t token = next_token();
        symbol_name_space = saved;
        if (token == TOK_END)
            return;
        remove_item(token);
        if (next_token() != ',') {
            // The token after the last item belongs to the text that follows, so it is handed
            // back.
            unread_token();
            return;
        }
    }
}

void command_switch() {
    int32_t token = next_token();
    if (token != TOK_IDENTIFIER && token != TOK_TYPE_NAME) {
        report_error("Expected command switch");
        unread_token();
        return;
    }
    Symbol *symbol = token_symbol();
    std::string word = symbol->name != nullptr ? symbol->name : "";
    // A word such as "Ipath" usually names nothing, and its placeholder must not stay in the
    // symbol table. A word that matches a real symbol leaves that symbol alone.
    if (head_code(symbol->type) == TYPE_IDENTIFIER) {
        symbol_unlink(symbol);
        symbol_free(symbol);
    }
    forget_current_token();
    char letter = word.empty() ? 0 : word[0];
    // Letters run on into the path ("-Ipath").
    std::string start = word.size() > 1 ? word.substr(1) : std::string();
    switch (letter) {
    case 'I': {
        std::string path = read_path(start);
        if (path.empty() || !include_path_add(path.c_str()))
            report_warning("Failed to add path");
        return;
    }
    case 'R': {
        std::string path = read_path(start);
        if (path.empty() || !include_path_remove(path.c_str()))
            report_warning("Failed to remove path");
        return;
    }
    case 'L':
        for (const std::string &path : include_paths())
            std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        return;
    default:
        report_error("Unknown command switch");
        return;
    }
}

void register_interpreter_commands() {
    command_register("rm", command_rm);
    command_switch_handler = command_switch;
}
