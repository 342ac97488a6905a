// Helpers of the compiler fixture.
#include "CompilerFixture.h"

#include "interpreter/compiler/symbol_table.h"

#include <sstream>

std::string function_listing(const char *name) {
    Symbol *symbol = symbol_lookup(NAME_SPACE_ORDINARY, name);
    CodeRecord *code = symbol != nullptr ? code_of_function(symbol) : nullptr;
    return code != nullptr ? code_listing(*code) : std::string("<no code>");
}

int opcode_count(const std::string &listing, int opcode) {
    std::istringstream words(listing);
    int n = 0, word;
    // A listing of "<no code>" gives 0, because its first word does not read as a number; a zero
    // count alone does not show that the function has code.
    while (words >> word)
        n += word == opcode;
    return n;
}
