// The stdio built-ins of scripts: the nine-slot file table (file_table.h),
// the formatted-output and -input engines over files and strings, and
// rename, which touches nothing. A stream is a script pointer whose three
// words all hold the stream's handle; each function first finds the handle
// in the table, and one that names no open slot gets the function's fixed
// result.
//
// Each function takes the arguments of its call (first argument at 0) and
// gives its 16-byte result; register_stdio binds them to their names.
#pragma once

#include "interpreter/library/format_output.h"
#include "interpreter/library/script_pointer.h"

#include <cstdio>

// Registers, in this order: feof, ftell, freopen, fopen, fprintf, sprintf,
// fgetc, fputc, fputs, fgets, fread, fwrite, fclose, fscanf, sscanf, rename,
// fseek.
void register_stdio();

ScriptValue stdio_feof(const ScriptArguments& arguments);
ScriptValue stdio_ftell(const ScriptArguments& arguments);
ScriptValue stdio_freopen(const ScriptArguments& arguments);
ScriptValue stdio_fopen(const ScriptArguments& arguments);
ScriptValue stdio_fprintf(const ScriptArguments& arguments);
ScriptValue stdio_sprintf(const ScriptArguments& arguments);
ScriptValue stdio_fgetc(const ScriptArguments& arguments);
ScriptValue stdio_fputc(const ScriptArguments& arguments);
ScriptValue stdio_fputs(const ScriptArguments& arguments);
ScriptValue stdio_fgets(const ScriptArguments& arguments);
ScriptValue stdio_fread(const ScriptArguments& arguments);
ScriptValue stdio_fwrite(const ScriptArguments& arguments);
ScriptValue stdio_fclose(const ScriptArguments& arguments);
ScriptValue stdio_fscanf(const ScriptArguments& arguments);
ScriptValue stdio_sscanf(const ScriptArguments& arguments);
ScriptValue stdio_rename(const ScriptArguments& arguments);
ScriptValue stdio_fseek(const ScriptArguments& arguments);

// Prints the format at argument format_index, with the arguments after it,
// to a host stream (fprintf, the script runner's printf); the count of
// characters written, 0 where the run stopped while the format was read.
ScriptValue print_to_stream(FILE* stream, const ScriptArguments& arguments, int format_index);

// The room sprintf may fill at a destination: its bounds, 255 bytes for an
// unbounded one, the script region for an unsafe one.
uint32_t sprintf_room(const ScriptPointer& destination);

// The formatted-output sink of a host stream (fprintf, the script runner's
// printf): characters go out as they come, long output in steps with a look
// at the run's stop flag between them.
class StreamSink final : public FormatSink {
 public:
  explicit StreamSink(FILE* stream) : stream_(stream) {}
  bool put(char c) override;
  size_t write(std::string_view text) override;

 private:
  FILE* stream_;
  LibraryMeter meter_;
};
