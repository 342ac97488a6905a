// The scripting reference (docs/scripting.md) as its tests read it: the
// prototypes its fenced C blocks list under a heading, the texts it
// quotes, and the names of the host functions the interpreter has bound,
// which the lists must match both ways.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace scripting_reference {

// The whole file.
std::string Read(const std::string& path);

// The prototypes that the fenced blocks of the section under the heading
// line `heading` hold (up to the next heading of its level or a higher
// one), by the name each declares. A name listed twice is kept once and
// counted in `repeated`.
std::map<std::string, std::string> Prototypes(const std::string& document, const std::string& heading,
                                              std::set<std::string>* repeated = nullptr);

// The name a prototype declares (the identifier before its first
// parenthesis); empty for a text that declares no function.
std::string PrototypeName(std::string_view text);

// A prototype with its blanks only where C needs them: "void *memcpy( void
// *dest, ...)" and "void *memcpy(void *dest, ...)" read the same.
std::string NormalPrototype(std::string_view text);

// Whether the document holds the text, a run of blanks and line ends
// anywhere in either read as one blank.
bool Quotes(const std::string& document, std::string_view text);

// The names of the host functions bound in the interpreter's symbol table.
std::set<std::string> BoundBuiltins();

}  // namespace scripting_reference
