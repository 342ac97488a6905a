// The scripting reference as its tests read it (see ScriptingReference.h).
#include "support/ScriptingReference.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"

namespace scripting_reference {

namespace {

// Extracts function prototypes from a Markdown reference and brings them into comparable form.
// Prototypes() finds the section under a heading and passes each line of its code fences to
// PrototypeName(). NormalPrototype() and Quotes() compare texts regardless of spacing, and
// BoundBuiltins() supplies the names the interpreter really has. A heading's level is its number
// of '#', and 0 means the line is no heading.
int HeadingLevel(const std::string& line)
{
    size_t level = 0;
    while (level < line.size() && line[level] == '#')
        level++;
    return level > 0 && level < line.size() && line[level] == ' ' ? int(level) : 0;
}

std::string Blanked(std::string_view text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // A blank is only noted here and written when another character follows, so none is
            // left at either end: "  a \n b " becomes "a b".
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

bool IdentifierCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

} // namespace

// A file that cannot be opened gives an empty string, not an error.
std::string Read(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::map<std::string, std::string> Prototypes(const std::string& document, const std::string& heading,
                                              std::set<std::string>* repeated)
{
    std::map<std::string, std::string> found;
    std::istringstream lines(document);
    std::string line;
    int level = 0;
    bool fenced = false;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        // Inside a fence a line such as "# define X" is code, so headings count only outside.
        if (!fenced && HeadingLevel(line) > 0) {
            // Deeper headings stay in the section: one opened by "## A" runs through "### B" and
            // ends at the next "##" or "#".
            if (level > 0 && HeadingLevel(line) <= level)
                break;
            if (line == heading)
                level = HeadingLevel(line);
            continue;
        }
        if (level == 0 || !fenced)
            continue;
        std::string name = PrototypeName(line);
        if (name.empty())
            continue;
        // The first prototype of a name is kept; later ones are only reported through repeated, if
        // given.
        if (!found.emplace(name, line).second && repeated)
            repeated->insert(name);
    }
    return found;
}

std::string PrototypeName(std::string_view text)
{
    std::string line = Blanked(text);
    size_t open = line.find('(');
    // The line must end in ");", so a prototype split over lines or followed by a remark yields no
    // name. The size test keeps the subtraction from wrapping.
    if (open == std::string::npos || line.rfind("typedef", 0) == 0 || line.size() < 2 ||
        line.compare(line.size() - 2, 2, ");") != 0)
        return {};
    size_t end = open;
    while (end > 0 && line[end - 1] == ' ')
        end--;
    size_t begin = end;
    // Walks back from the parenthesis to the first non-identifier character, so "char *strchr(char
    // *s, int c);" gives "strchr".
    while (begin > 0 && IdentifierCharacter(line[begin - 1]))
        begin--;
    return line.substr(begin, end - begin);
}

std::string NormalPrototype(std::string_view text)
{
    std::string blanked = Blanked(text);
    std::string out;
    for (size_t i = 0; i < blanked.size(); i++) {
        char c = blanked[i];
        if (c == ' ') {
            char before = out.empty() ? ' ' : out.back();
            char after = i + 1 < blanked.size() ? blanked[i + 1] : ' ';
            // A space survives only where it separates two words: "int f( char * s );" becomes
            // "int f(char*s);".
            if (!IdentifierCharacter(before) || !IdentifierCharacter(after))
                continue;
        }
        out += c;
    }
    return out;
}

bool Quotes(const std::string& document, std::string_view text)
{
    // Blanking both sides lets a quotation match across line breaks; an empty text matches any
    // document.
    return Blanked(document).find(Blanked(text)) != std::string::npos;
}

std::set<std::string> BoundBuiltins()
{
    std::set<std::string> names;
    // Reads the global symbol table, so the builtins must be registered before the call.
    for (Symbol* chain : symbol_table)
        for (Symbol* s = chain; s; s = s->next)
            if (s->type && s->type->code == TYPE_BUILTIN && s->name)
                names.insert(s->name);
    return names;
}

} // namespace scripting_reference
