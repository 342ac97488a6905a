// The stdio built-ins. Counts and sizes that scripts pass are cut to the room
// of the pointer they apply to (products computed in 64 bits), so no call
// reads or writes past a buffer's bounds or outside the script region, and
// every byte they move goes through script_pointer.h's checks.
#include "interpreter/library/stdio_library.h"

#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/library/file_table.h"
#include "interpreter/library/format_input.h"
#include "interpreter/library/format_output.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

ScriptValue stream_value(uint32_t handle) {
  return pointer_value({handle, handle, handle});
}

FILE* stream_argument(const ScriptArguments& arguments, int index) {
  return file_table_stream(arguments.word(index));
}

class StringSink final : public FormatSink {
 public:
  StringSink(const ScriptPointer& destination, uint32_t room)
      : destination_(destination),
        bytes_(static_cast<char*>(script_space_pointer(destination.address))),
        room_(room),
        cursor_(destination) {}
  // Each character is followed by a terminator, and the last byte of the
  // room is kept for it. Up to `ready_` the bytes are known to be in the
  // room and on committed pages; the cursor checks the pages past it in
  // order.
  bool put(char c) override {
    uint32_t next = count_ + 1;
    if (next >= ready_ && !extend(next))
      return false;
    bytes_[count_] = c;
    bytes_[next] = 0;
    count_ = next;
    return true;
  }
  // As many puts: the characters whose terminators lie on checked bytes go
  // in one copy, the cursor checking the next page between copies.
  size_t write(std::string_view text) override {
    if (overlaps(text))
      return write_each(text);
    size_t done = 0;
    while (done < text.size()) {
      uint32_t next = count_ + 1;
      if (next >= ready_ && !extend(next))
        break;
      size_t span = text.size() - done < size_t(ready_ - next) ? text.size() - done : size_t(ready_ - next);
      std::memcpy(bytes_ + count_, text.data() + done, span);
      count_ += uint32_t(span);
      done += span;
      bytes_[count_] = 0;
    }
    return done;
  }
  bool overlaps(std::string_view text) const override {
    uintptr_t start = reinterpret_cast<uintptr_t>(text.data());
    uintptr_t room = reinterpret_cast<uintptr_t>(bytes_);
    return start < room + room_ && room < start + text.size();
  }
  // Whether the output stopped the run (a refused access, the time limit).
  bool stopped() const { return stopped_; }

 private:
  // A character at a time, as the text may change under the writes.
  size_t write_each(std::string_view text) {
    constexpr size_t piece = LIBRARY_STEP / LIBRARY_CHARACTER_COST;
    size_t done = 0;
    while (done < text.size() && put(text[done]))
      if (++done % piece == 0 && !meter_.characters(uint32_t(piece))) {
        stopped_ = true;
        break;
      }
    return done;
  }

  // Makes the terminator's byte at `next` writable: false at the room's end
  // (the output is cut there, unless the destination's own address is
  // refused) and, with the run stopped, at a page the cursor refuses.
  bool extend(uint32_t next) {
    if (uint64_t(next) >= room_) {
      if (!cut_) {
        cut_ = true;
        stopped_ = pointer_refuses(destination_);
      }
      return false;
    }
    if (cursor_.at(next) == nullptr) {
      stopped_ = true;
      return false;
    }
    ready_ = cursor_.checked() < room_ ? cursor_.checked() : room_;
    return true;
  }

  ScriptPointer destination_;
  char* bytes_;
  uint32_t room_;
  ScriptCursor cursor_;
  uint32_t ready_ = 0;
  uint32_t count_ = 0;
  bool cut_ = false;
  bool stopped_ = false;
  LibraryMeter meter_;
};

class StringSource final : public ScanSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  int get() override {
    if (next_ >= text_.size())
      return -1;
    return static_cast<unsigned char>(text_[next_++]);
  }
  void unget(int) override { next_--; }

 private:
  std::string_view text_;
  size_t next_ = 0;
};

class StreamSource final : public ScanSource {
 public:
  explicit StreamSource(FILE* stream) : stream_(stream) {}
  int get() override { return std::fgetc(stream_); }
  void unget(int c) override { std::ungetc(c, stream_); }

 private:
  FILE* stream_;
};

// Whether a file call may go on: an open or a close waits on the disk, so
// each looks at the time limit (a loop of them is slow at any count).
bool file_time_left() {
  return !vm_time_expired();
}

}  // namespace

bool StreamSink::put(char c) {
  return meter_.characters(1) && std::fputc(static_cast<unsigned char>(c), stream_) != EOF;
}

size_t StreamSink::write(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    size_t piece = text.size() - done < LIBRARY_STEP ? text.size() - done : LIBRARY_STEP;
    if (!meter_.spend(uint32_t(piece)))
      break;
    size_t written = std::fwrite(text.data() + done, 1, piece, stream_);
    done += written;
    if (written < piece)
      break;
  }
  return done;
}

uint32_t sprintf_room(const ScriptPointer& destination) {
  uint32_t room = pointer_room(destination);
  if (pointer_kind(destination) == POINTER_UNBOUNDED && room > 255)
    room = 255;
  return room;
}

ScriptValue stdio_feof(const ScriptArguments& arguments) {
  FILE* stream = stream_argument(arguments, 0);
  return integer_value(stream == nullptr ? 1 : std::feof(stream));
}

ScriptValue stdio_ftell(const ScriptArguments& arguments) {
  FILE* stream = stream_argument(arguments, 0);
  if (stream == nullptr)
    return integer_value(-1);
  long position = std::ftell(stream);
  return integer_value(position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position));
}

ScriptValue stdio_freopen(const ScriptArguments& arguments) {
  ScriptText path = pointer_text(arguments.pointer(0));
  ScriptText mode = path.stopped ? ScriptText{} : pointer_text(arguments.pointer(1));
  uint32_t stream = arguments.word(2);
  if (path.stopped || mode.stopped || !file_time_left() || file_table_stream(stream) == nullptr)
    return ScriptValue{};
  if (path.text.data() == nullptr || mode.text.data() == nullptr) {
    // Closes the stream like any failed reopen.
    return stream_value(file_table_reopen(stream, "", ""));
  }
  return stream_value(file_table_reopen(stream, path.text, mode.text));
}

ScriptValue stdio_fopen(const ScriptArguments& arguments) {
  ScriptText path = pointer_text(arguments.pointer(0));
  ScriptText mode = path.stopped ? ScriptText{} : pointer_text(arguments.pointer(1));
  if (path.text.data() == nullptr || mode.text.data() == nullptr || !file_time_left())
    return ScriptValue{};
  return stream_value(file_table_open(path.text, mode.text));
}

ScriptValue print_to_stream(FILE* stream, const ScriptArguments& arguments, int format_index) {
  ScriptText format = pointer_text(arguments.pointer(format_index));
  if (format.stopped)
    return integer_value(0);
  StreamSink sink(stream);
  return integer_value(format_output(sink, format.text, arguments, format_index + 1));
}

ScriptValue stdio_fprintf(const ScriptArguments& arguments) {
  FILE* stream = stream_argument(arguments, 0);
  if (stream == nullptr)
    return integer_value(0);
  return print_to_stream(stream, arguments, 1);
}

ScriptValue stdio_sprintf(const ScriptArguments& arguments) {
  ScriptPointer destination = arguments.pointer(0);
  ScriptText format = pointer_text(arguments.pointer(1));
  if (format.stopped)
    return integer_value(0);
  StringSink sink(destination, sprintf_room(destination));
  bool stopped = false;
  int count = format_output(sink, format.text, arguments, 2, &stopped);
  if (count == 0 && !stopped && !sink.stopped())
    message_forward("sprintf creating an empty string");
  return integer_value(count);
}

ScriptValue stdio_fgetc(const ScriptArguments& arguments) {
  FILE* stream = stream_argument(arguments, 0);
  return integer_value(stream == nullptr ? -1 : std::fgetc(stream));
}

ScriptValue stdio_fputc(const ScriptArguments& arguments) {
  FILE* stream = stream_argument(arguments, 1);
  return integer_value(stream == nullptr ? -1 : std::fputc(arguments.integer(0), stream));
}

ScriptValue stdio_fputs(const ScriptArguments& arguments) {
  FILE* stream = stream_argument(arguments, 1);
  if (stream == nullptr)
    return integer_value(-1);
  ScriptText text = pointer_text(arguments.pointer(0));
  if (text.stopped)
    return integer_value(EOF);
  // The host's fputs gives 1 on success.
  bool written = true;
  bool finished = library_steps(static_cast<uint32_t>(text.text.size()), false, [&](uint32_t offset, uint32_t length) {
    written = written && std::fwrite(text.text.data() + offset, 1, length, stream) == length;
  });
  return integer_value(written && finished ? 1 : EOF);
}

ScriptValue stdio_fgets(const ScriptArguments& arguments) {
  FILE* stream = stream_argument(arguments, 2);
  ScriptPointer destination = arguments.pointer(0);
  if (stream == nullptr)
    return ScriptValue{};
  int64_t count = arguments.integer(1);
  uint32_t room = pointer_room(destination);
  if (count > room) {
    if (pointer_refuses(destination))
      return ScriptValue{};
    count = room;
  }
  if (count <= 0)
    return ScriptValue{};
  // The host's fgets a character at a time: at most count - 1 characters, up
  // to and with a newline; NULL when the stream ends (or fails) before any.
  char* bytes = pointer_bytes(destination, static_cast<uint32_t>(count));
  if (bytes == nullptr)
    return ScriptValue{};
  uint32_t length = 0, last = static_cast<uint32_t>(count - 1);
  LibraryMeter meter;
  while (length < last) {
    if (!meter.characters(1))
      break;
    int c = std::fgetc(stream);
    if (c == EOF) {
      if (length == 0 || std::ferror(stream))
        return ScriptValue{};
      break;
    }
    bytes[length++] = static_cast<char>(c);
    if (c == '\n')
      break;
  }
  bytes[length] = 0;
  return pointer_value(destination);
}

// fread and fwrite move whole items, never past the end of the script buffer.
template <typename Transfer>
ScriptValue transfer_items(const ScriptArguments& arguments, Transfer transfer) {
  FILE* stream = stream_argument(arguments, 3);
  ScriptPointer buffer = arguments.pointer(0);
  uint32_t size = arguments.word(1), count = arguments.word(2);
  if (stream == nullptr || size == 0 || count == 0)
    return integer_value(0);
  uint32_t fits = pointer_room(buffer) / size;
  if (count > fits) {
    if (pointer_refuses(buffer))
      return integer_value(0);
    count = fits;
  }
  char* bytes = pointer_bytes(buffer, count * size);
  if (bytes == nullptr)
    return integer_value(0);
  // Bytes in steps; the items are the whole ones among them.
  uint32_t moved = 0;
  library_steps(count * size, false, [&](uint32_t offset, uint32_t length) {
    if (moved == offset)
      moved += static_cast<uint32_t>(transfer(bytes + offset, length, stream));
  });
  return integer_value(static_cast<int32_t>(moved / size));
}

ScriptValue stdio_fread(const ScriptArguments& arguments) {
  return transfer_items(arguments, [](char* bytes, uint32_t length, FILE* stream) {
    return std::fread(bytes, 1, length, stream);
  });
}

ScriptValue stdio_fwrite(const ScriptArguments& arguments) {
  return transfer_items(arguments, [](char* bytes, uint32_t length, FILE* stream) {
    return std::fwrite(bytes, 1, length, stream);
  });
}

ScriptValue stdio_fclose(const ScriptArguments& arguments) {
  int closed = file_table_close(arguments.word(0));
  file_time_left();  // the file is in place first: the run may stop after
  return integer_value(closed);
}

ScriptValue stdio_fscanf(const ScriptArguments& arguments) {
  FILE* stream = stream_argument(arguments, 0);
  if (stream == nullptr)
    return integer_value(-1);
  ScriptText format = pointer_text(arguments.pointer(1));
  if (format.stopped)
    return integer_value(-1);
  StreamSource source(stream);
  return integer_value(format_input(source, format.text, arguments, 2));
}

ScriptValue stdio_sscanf(const ScriptArguments& arguments) {
  ScriptText text = pointer_text(arguments.pointer(0));
  ScriptText format = text.stopped ? ScriptText{} : pointer_text(arguments.pointer(1));
  if (text.stopped || format.stopped)
    return integer_value(-1);
  StringSource source(text.text);
  return integer_value(format_input(source, format.text, arguments, 2));
}

ScriptValue stdio_rename(const ScriptArguments&) {
  return integer_value(-1);
}

ScriptValue stdio_fseek(const ScriptArguments& arguments) {
  FILE* stream = stream_argument(arguments, 0);
  if (stream == nullptr)
    return integer_value(-1);
  return integer_value(std::fseek(stream, arguments.integer(1), arguments.integer(2)) == 0 ? 0 : -1);
}

void register_stdio() {
  add_builtin_function("feof", library_builtin<stdio_feof>);
  add_builtin_function("ftell", library_builtin<stdio_ftell>);
  add_builtin_function("freopen", library_builtin<stdio_freopen>);
  add_builtin_function("fopen", library_builtin<stdio_fopen>);
  add_builtin_function("fprintf", library_builtin<stdio_fprintf>);
  add_builtin_function("sprintf", library_builtin<stdio_sprintf>);
  add_builtin_function("fgetc", library_builtin<stdio_fgetc>);
  add_builtin_function("fputc", library_builtin<stdio_fputc>);
  add_builtin_function("fputs", library_builtin<stdio_fputs>);
  add_builtin_function("fgets", library_builtin<stdio_fgets>);
  add_builtin_function("fread", library_builtin<stdio_fread>);
  add_builtin_function("fwrite", library_builtin<stdio_fwrite>);
  add_builtin_function("fclose", library_builtin<stdio_fclose>);
  add_builtin_function("fscanf", library_builtin<stdio_fscanf>);
  add_builtin_function("sscanf", library_builtin<stdio_sscanf>);
  add_builtin_function("rename", library_builtin<stdio_rename>);
  add_builtin_function("fseek", library_builtin<stdio_fseek>);
}
