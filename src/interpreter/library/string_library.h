// The string and memory built-ins of scripts.
//
// Every pointer they get is used within its room (script_pointer.h): a copy,
// fill or move is cut to the room of its destination and its source, a
// strcpy or strcat whose result with its terminator does not fit the
// destination's room writes nothing, and a text that has no 0 byte within
// its room ends there. Destinations without bounds keep the 255-character
// messages ("Too big string in strcpy. Max string length is 255." and the
// strcat and strncat forms), sent before the operation goes on. Comparisons
// give -1, 0 or 1.
#pragma once

#include "interpreter/library/script_pointer.h"

// Registers, in this order: memcpy, memmove, memcmp, memset, strcpy,
// strncpy, strcat, strncat, strcmp, strncmp, strchr, strcspn, strlen.
void register_string();

ScriptValue string_memcpy(const ScriptArguments& arguments);
ScriptValue string_memmove(const ScriptArguments& arguments);
ScriptValue string_memcmp(const ScriptArguments& arguments);
ScriptValue string_memset(const ScriptArguments& arguments);
ScriptValue string_strcpy(const ScriptArguments& arguments);
ScriptValue string_strncpy(const ScriptArguments& arguments);
ScriptValue string_strcat(const ScriptArguments& arguments);
ScriptValue string_strncat(const ScriptArguments& arguments);
ScriptValue string_strcmp(const ScriptArguments& arguments);
ScriptValue string_strncmp(const ScriptArguments& arguments);
ScriptValue string_strchr(const ScriptArguments& arguments);
ScriptValue string_strcspn(const ScriptArguments& arguments);
ScriptValue string_strlen(const ScriptArguments& arguments);
