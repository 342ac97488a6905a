// Fuzz target: any bytes as a printf or scanf format with argument values
// through sprintf and sscanf. Every pointer argument lies in the middle of
// one script-memory arena (or outside the script region); the guard bytes
// around the middle must come back unchanged, so a write past a pointer's
// room shows even where the sanitizers cannot see it (script memory is the
// library's own region).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interpreter/driver/script_errors.h"
#include "interpreter/library/stdio_library.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

constexpr uint32_t kGuard = 512;
constexpr uint32_t kMiddle = 2048;
constexpr uint32_t kArena = kGuard + kMiddle + kGuard;
constexpr uint8_t kPattern = 0xA5;

void ignore_message(const char*) {}

char* arena = nullptr;

bool start() {
  if (!xmem_init())
    return false;
  script_set_message_callback(ignore_message);
  arena = static_cast<char*>(xmem_alloc("", __LINE__, kArena));
  return arena != nullptr;
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++)
      value |= uint32_t(byte()) << (8 * i);
    return value;
  }
  // Bytes up to a 0 byte (dropped) or the end.
  std::string text(size_t limit) {
    std::string out;
    while (!empty() && out.size() < limit) {
      uint8_t c = byte();
      if (c == 0)
        break;
      out += char(c);
    }
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

uint32_t arena_address(uint32_t offset) {
  return script_space_address(arena) + kGuard + offset % kMiddle;
}

// A pointer into the middle of the arena (bounded to it, or, for a sprintf
// destination, without bounds at least 256 bytes before its end), or outside
// the script region.
ScriptValue pointer_from(Reader& in, bool destination) {
  ScriptValue value = {};
  uint8_t kind = in.byte() % 4;
  if (kind == 1 && !destination)
    kind = 0;
  uint32_t offset = in.word() % kMiddle;
  uint32_t span = in.word() % (kMiddle - offset + 1);
  uint32_t address = arena_address(offset);
  switch (kind) {
    case 0:  // bounded, the address anywhere in or around its bounds
      value.w[1] = address;
      value.w[2] = address + span;
      value.w[0] = address + (in.byte() % (span + 16)) - 8;
      if (value.w[0] < arena_address(0) || value.w[0] >= arena_address(0) + kMiddle)
        value.w[0] = address;
      break;
    case 1:  // no bounds recorded: sprintf keeps within 255 bytes
      value.w[0] = arena_address(offset % (kMiddle - 256));
      break;
    case 2:  // an empty or inverted range
      value.w[0] = address;
      value.w[1] = address + span;
      value.w[2] = address;
      break;
    default:  // outside the region
      value.w[0] = in.word() | 0x80000000u;
      value.w[1] = 0;
      value.w[2] = 0xFFFFFFFFu;
      break;
  }
  return value;
}

uint32_t script_text(std::vector<char*>& blocks, const std::string& text) {
  char* block = static_cast<char*>(xmem_alloc("", __LINE__, text.size() + 1));
  std::memcpy(block, text.data(), text.size());
  blocks.push_back(block);
  return script_space_address(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = start();
  if (!ready || size == 0)
    return 0;
  Reader in(data, size);
  bool scanning = in.byte() & 1;
  std::vector<char*> blocks;
  std::memset(arena, kPattern, kArena);
  for (uint32_t i = 0; i < kMiddle; i++)
    arena[kGuard + i] = char('0' + i % 10);

  std::string format = in.text(512);
  std::string input = scanning ? in.text(512) : std::string();
  std::vector<ScriptValue> arguments(2);
  uint32_t format_address = script_text(blocks, format);
  arguments[1].w[0] = format_address;
  arguments[1].w[1] = format_address;
  arguments[1].w[2] = format_address + uint32_t(format.size()) + 1;
  if (scanning) {
    uint32_t input_address = script_text(blocks, input);
    arguments[0].w[0] = input_address;
    arguments[0].w[1] = input_address;
    arguments[0].w[2] = input_address + uint32_t(input.size()) + 1;
  } else {
    arguments[0] = pointer_from(in, true);
  }
  while (!in.empty() && arguments.size() < 64) {
    ScriptValue value = {};
    switch (in.byte() % 3) {
      case 0: value.w[0] = in.word(); break;
      case 1: value.w[0] = in.word(); value.w[1] = in.word(); break;
      default: value = pointer_from(in, false); break;
    }
    // A number used as a pointer without bounds reaches the whole region;
    // keep numbers out of it, so the arena's guards tell what escaped.
    if (value.w[2] == 0 && script_space_contains(value.w[0], 1))
      value.w[0] |= 0x80000000u;
    arguments.push_back(value);
  }

  ScriptArguments call(arguments.data(), int(arguments.size()));
  if (scanning)
    stdio_sscanf(call);
  else
    stdio_sprintf(call);

  for (uint32_t i = 0; i < kGuard; i++)
    if (uint8_t(arena[i]) != kPattern || uint8_t(arena[kGuard + kMiddle + i]) != kPattern)
      std::abort();  // a write escaped the middle of the arena
  for (char* block : blocks)
    xmem_free("", __LINE__, block);
  return 0;
}
