// String and memory built-ins.
#include "interpreter/library/string_library.h"

#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"

#include <algorithm>
#include <cstring>

namespace {

// Applies only to destinations of kind POINTER_UNBOUNDED. Passing it sends a message and by itself
// neither shortens nor skips the write; the room check that follows decides that.
constexpr uint32_t kUnboundedLength = 255;

uint32_t smallest(uint32_t a, uint32_t b) {
  return a < b ? a : b;
}

// Subtracts two truth values: 7 gives 1 - 0 = 1, -3 gives 0 - 1 = -1, and 0 gives 0. std::memcmp
// promises only a sign, so this is what keeps script results to -1, 0 or 1.
int sign_of(int difference) {
  return (difference > 0) - (difference < 0);
}

// Compares the first `count` bytes in steps; the sign of the first difference.
int compare_bytes(const char* a, const char* b, uint32_t count) {
  int difference = 0;
  library_steps(count, false, [&](uint32_t offset, uint32_t length) {
    // The callback returns nothing and so cannot end the steps; once a difference is known, the
    // later pieces are skipped here. The pieces must come in ascending order, or a later
    // difference could win over the first.
    if (difference == 0)
      difference = sign_of(std::memcmp(a + offset, b + offset, length));
  });
  return difference;
}

// Compares two texts as C strings that end where the views end.
int compare_texts(std::string_view a, std::string_view b) {
  int difference = compare_bytes(a.data(), b.data(), static_cast<uint32_t>(std::min(a.size(), b.size())));
  if (difference != 0)
    return difference;
  // The common part is equal, so the shorter text is the lesser, as its terminator would sort
  // below any other byte: "ab" against "abc" gives -1.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The offset of the first byte of the text that `stop` accepts, or the
// text's length; npos when the run's time ran out first. Bytes go one at a
// time, in pieces with a look at the time between them.
template <typename Stop>
size_t find_byte(std::string_view text, Stop stop) {
  LibraryMeter meter;
  // The number of bytes searched for each look at the time.
  constexpr size_t piece = LIBRARY_STEP / LIBRARY_CHARACTER_COST;
  for (size_t start = 0; start < text.size(); start += piece) {
    size_t end = std::min(text.size(), start + piece);
    // Only a full piece is charged, before it is searched. A shorter last piece is searched
    // without a look, so a text below one piece can never give npos.
    if (end - start == piece && !meter.characters(uint32_t(piece)))
      return std::string_view::npos;
    for (size_t at = start; at < end; at++)
      if (stop(static_cast<unsigned char>(text[at])))
        return at;
  }
  return text.size();
}

// memmove in steps; a move to a higher overlapping address goes from the end.
void move_bytes(char* destination, const char* source, uint32_t count) {
  if (count < LIBRARY_TIMED) {
    if (count != 0)  // an empty text may have no bytes at all
      std::memmove(destination, source, count);
    return;
  }
  // Going from the end protects source pieces that have not been moved yet. Each piece still needs
  // memmove, because a shift smaller than the piece makes it overlap itself.
  library_steps(count, destination > source, [&](uint32_t offset, uint32_t length) {
    std::memmove(destination + offset, source + offset, length);
  });
}

// Serves both memcpy and memmove, so overlapping ranges work for either. Every path returns the
// destination, whether or not anything was written.
ScriptValue copy_memory(const ScriptArguments& arguments) {
  ScriptPointer destination = arguments.pointer(0), source = arguments.pointer(1);
  uint32_t count = arguments.word(2);
  if (destination.address == 0 || source.address == 0 || count == 0)
    return pointer_value(destination);
  // pointer_cut lowers the count it is given, so each side gets its own copy and the smaller one
  // is used: a count of 100 with rooms of 40 and 60 copies 40 bytes.
  uint32_t to_count = count, from_count = count;
  if (!pointer_cut(destination, to_count) || !pointer_cut(source, from_count))
    return pointer_value(destination);
  count = smallest(to_count, from_count);
  char* to = pointer_bytes(destination, count);
  const char* from = to != nullptr ? pointer_bytes(source, count) : nullptr;
  if (from != nullptr)
    move_bytes(to, from, count);
  return pointer_value(destination);
}

// Appends `text` to the string at the destination when the joined string and
// its terminator fit its room.
// The text has been read in full (not stopped).
ScriptValue append(const ScriptPointer& destination, std::string_view text, const char* message) {
  // The end of the existing string is where the new text goes, so a read that stopped early gives
  // no usable place and nothing is written.
  ScriptText existing = pointer_text(destination);
  if (existing.stopped)
    return pointer_value(destination);
  // Added in 64 bits, so that two long texts cannot wrap to a small sum that would pass the room
  // check.
  uint64_t joined = uint64_t(existing.text.size()) + text.size();
  if (pointer_kind(destination) == POINTER_UNBOUNDED && joined + 1 > kUnboundedLength)
    message_forward("%s", message);
  // "abc" joined with "de" is 5 characters and needs a room of 6; with 5 the whole append is
  // refused, not shortened. Without a terminator there is no end to append at.
  if (!existing.terminated || joined + 1 > pointer_room(destination)) {
    pointer_refuses(destination);
    return pointer_value(destination);
  }
  char* bytes = pointer_bytes(destination, static_cast<uint32_t>(joined + 1));
  if (bytes == nullptr)
    return pointer_value(destination);
  char* end = bytes + existing.text.size();
  // The length was measured before this write. When a string is appended to itself, overwriting
  // its old terminator therefore does not make the copy run on.
  move_bytes(end, text.data(), static_cast<uint32_t>(text.size()));
  end[text.size()] = 0;
  return pointer_value(destination);
}

}  // namespace

ScriptValue string_memcpy(const ScriptArguments& arguments) {
  return copy_memory(arguments);
}

ScriptValue string_memmove(const ScriptArguments& arguments) {
  return copy_memory(arguments);
}

// A result of 0 does not prove equality: a null address, a zero count and a refused range give it
// too. Otherwise only the bytes within both rooms are compared.
ScriptValue string_memcmp(const ScriptArguments& arguments) {
  ScriptPointer a = arguments.pointer(0), b = arguments.pointer(1);
  uint32_t count = arguments.word(2);
  if (a.address == 0 || b.address == 0 || count == 0)
    return integer_value(0);
  uint32_t a_count = count, b_count = count;
  if (!pointer_cut(a, a_count) || !pointer_cut(b, b_count))
    return integer_value(0);
  count = smallest(a_count, b_count);
  const char* first = pointer_bytes(a, count);
  const char* second = first != nullptr ? pointer_bytes(b, count) : nullptr;
  return integer_value(second == nullptr ? 0 : compare_bytes(first, second, count));
}

ScriptValue string_memset(const ScriptArguments& arguments) {
  ScriptPointer destination = arguments.pointer(0);
  uint32_t count = arguments.word(2);
  // pointer_cut lowers count in place, so the fill below covers only what the room allows.
  if (destination.address == 0 || count == 0 || !pointer_cut(destination, count))
    return pointer_value(destination);
  char* bytes = pointer_bytes(destination, count);
  if (bytes != nullptr) {
    // std::memset uses only the low byte of the fill: 321 writes 65.
    int fill = arguments.integer(1);
    library_steps(count, false, [&](uint32_t offset, uint32_t length) { std::memset(bytes + offset, fill, length); });
  }
  return pointer_value(destination);
}

ScriptValue string_strcpy(const ScriptArguments& arguments) {
  ScriptPointer destination = arguments.pointer(0), source = arguments.pointer(1);
  if (destination.address == 0 || source.address == 0)
    return pointer_value(destination);
  ScriptText source_text = pointer_text(source);
  if (source_text.stopped)
    return pointer_value(destination);
  std::string_view text = source_text.text;
  if (pointer_kind(destination) == POINTER_UNBOUNDED && text.size() > kUnboundedLength)
    message_forward("Too big string in strcpy. Max string length is 255.");
  // Counts the terminator: "abc" needs 4 bytes, and a room of 3 refuses the copy.
  uint32_t size = static_cast<uint32_t>(text.size() + 1);
  if (uint64_t(text.size()) + 1 > pointer_room(destination)) {
    pointer_refuses(destination);
    return pointer_value(destination);
  }
  // Within the room: the pages are all that is left to check.
  if (!script_range_accessible(destination.address, size)) {
    vm_refuse_access(destination.address, size);
    return pointer_value(destination);
  }
  // The script address is used directly as a host address, which is why the range had to be
  // checked first.
  char* bytes = reinterpret_cast<char*>(static_cast<uintptr_t>(destination.address));
  // The terminator must come after the move, as the texts may overlap. Copying "bcd" from p + 1 to
  // p puts the terminator at p[3], where the source's "d" still lies until it is moved.
  move_bytes(bytes, text.data(), size - 1);
  bytes[size - 1] = 0;
  return pointer_value(destination);
}

// Fills exactly the cut count: "hi" with 5 writes two characters and three zeros, while "hello"
// with 3 writes "hel" and no terminator.
ScriptValue string_strncpy(const ScriptArguments& arguments) {
  ScriptPointer destination = arguments.pointer(0), source = arguments.pointer(1);
  uint32_t count = arguments.word(2);
  if (destination.address == 0 || source.address == 0 || count == 0 || !pointer_cut(destination, count))
    return pointer_value(destination);
  // Read with the count already cut to the destination, since count - length below relies on the
  // text being no longer than that.
  ScriptText source_text = pointer_text(source, count);
  char* bytes = source_text.stopped ? nullptr : pointer_bytes(destination, count);
  if (bytes == nullptr)
    return pointer_value(destination);
  uint32_t length = static_cast<uint32_t>(source_text.text.size());
  move_bytes(bytes, source_text.text.data(), length);
  library_steps(count - length, false, [&](uint32_t offset, uint32_t piece) {
    std::memset(bytes + length + offset, 0, piece);
  });
  return pointer_value(destination);
}

ScriptValue string_strcat(const ScriptArguments& arguments) {
  ScriptPointer destination = arguments.pointer(0), source = arguments.pointer(1);
  if (destination.address == 0 || source.address == 0)
    return pointer_value(destination);
  ScriptText text = pointer_text(source);
  if (text.stopped)
    return pointer_value(destination);
  return append(destination, text.text, "Too big string in strcat. Max string length is 255.");
}

// The count limits the characters taken from the source, not the size of the result: "ab" with
// "cdef" and 2 gives "abcd", and append then needs a room of 5 for it and its terminator.
ScriptValue string_strncat(const ScriptArguments& arguments) {
  ScriptPointer destination = arguments.pointer(0), source = arguments.pointer(1);
  if (destination.address == 0 || source.address == 0)
    return pointer_value(destination);
  ScriptText text = pointer_text(source, arguments.word(2));
  if (text.stopped)
    return pointer_value(destination);
  return append(destination, text.text, "Too big string in strncat. Max string length is 255.");
}

ScriptValue string_strcmp(const ScriptArguments& arguments) {
  ScriptPointer a = arguments.pointer(0), b = arguments.pointer(1);
  // A null address sorts below any other, and two nulls are equal. string_strncmp differs: there a
  // null on either side gives 0.
  if (a.address == 0 || b.address == 0)
    return integer_value(a.address != 0 ? 1 : b.address != 0 ? -1 : 0);
  ScriptText first = pointer_text(a);
  // After a stopped first read the second text is not read at all and counts as empty.
  ScriptText second = first.stopped ? ScriptText{} : pointer_text(b);
  return integer_value(compare_texts(first.text, second.text));
}

ScriptValue string_strncmp(const ScriptArguments& arguments) {
  ScriptPointer a = arguments.pointer(0), b = arguments.pointer(1);
  uint32_t count = arguments.word(2);
  if (a.address == 0 || b.address == 0)
    return integer_value(0);
  // Limiting both reads to count is what limits the comparison: "abcd" and "abxy" with 2 are both
  // read as "ab" and give 0.
  ScriptText first = pointer_text(a, count);
  ScriptText second = first.stopped ? ScriptText{} : pointer_text(b, count);
  return integer_value(compare_texts(first.text, second.text));
}

ScriptValue string_strchr(const ScriptArguments& arguments) {
  ScriptPointer text_pointer = arguments.pointer(0);
  if (text_pointer.address == 0)
    return pointer_value(text_pointer);
  // Only the low byte counts, so 321 looks for the character 65.
  char wanted = static_cast<char>(arguments.integer(1));
  ScriptText text = pointer_text(text_pointer);
  if (text.stopped)
    return ScriptValue{};
  // Starts as a copy, so the result keeps everything but the address from the pointer it was found
  // through.
  ScriptPointer found = text_pointer;
  size_t at;
  if (wanted == 0) {
    // The terminator lies just past the view, so a search for 0 cannot use memchr on it: in "abc"
    // it is at offset 3. A text that ended without one has no match.
    at = text.terminated ? text.text.size() : std::string_view::npos;
  } else {
    // memchr in steps, with a look at the time between them.
    at = std::string_view::npos;
    library_steps(static_cast<uint32_t>(text.text.size()), false, [&](uint32_t offset, uint32_t length) {
      if (at != std::string_view::npos)
        return;
      // The hit is measured from the start of the text, not of the piece, so that it can be added
      // to the script address below.
      const void* hit = std::memchr(text.text.data() + offset, wanted, length);
      if (hit != nullptr)
        at = static_cast<const char*>(hit) - text.text.data();
    });
  }
  // An address of 0 means not found; otherwise a hit at offset 1 of a text at 1000 gives 1001.
  found.address = at == std::string_view::npos ? 0 : text_pointer.address + static_cast<uint32_t>(at);
  return pointer_value(found);
}

ScriptValue string_strcspn(const ScriptArguments& arguments) {
  ScriptPointer a = arguments.pointer(0), b = arguments.pointer(1);
  if (a.address == 0 || b.address == 0)
    return integer_value(0);
  ScriptText first = pointer_text(a);
  ScriptText second = first.stopped ? ScriptText{} : pointer_text(b);
  std::string_view text = first.text;
  std::string_view reject = second.text;
  // One flag for each byte value, so the two texts are each walked once instead of searching the
  // reject list for every character.
  bool rejected[256] = {};
  // The callback never accepts a byte; find_byte serves here to walk the whole list with its looks
  // at the time while the flags are set. Only npos, time running out, ends the call with 0.
  if (find_byte(reject, [&](unsigned char c) {
        rejected[c] = true;
        return false;
      }) == std::string_view::npos)
    return integer_value(0);
  // "hello" with "lo" gives 2. When no byte is rejected, the result is the full length.
  size_t length = find_byte(text, [&](unsigned char c) { return rejected[c]; });
  return integer_value(length == std::string_view::npos ? 0 : static_cast<int32_t>(length));
}

ScriptValue string_strlen(const ScriptArguments& arguments) {
  return integer_value(static_cast<int32_t>(pointer_text(arguments.pointer(0)).text.size()));
}

// Each function is a template argument of library_builtin, so every script name gets an
// instantiation of its own that is bound to one function.
void register_string() {
  add_builtin_function("memcpy", library_builtin<string_memcpy>);
  add_builtin_function("memmove", library_builtin<string_memmove>);
  add_builtin_function("memcmp", library_builtin<string_memcmp>);
  add_builtin_function("memset", library_builtin<string_memset>);
  add_builtin_function("strcpy", library_builtin<string_strcpy>);
  add_builtin_function("strncpy", library_builtin<string_strncpy>);
  add_builtin_function("strcat", library_builtin<string_strcat>);
  add_builtin_function("strncat", library_builtin<string_strncat>);
  add_builtin_function("strcmp", library_builtin<string_strcmp>);
  add_builtin_function("strncmp", library_builtin<string_strncmp>);
  add_builtin_function("strchr", library_builtin<string_strchr>);
  add_builtin_function("strcspn", library_builtin<string_strcspn>);
  add_builtin_function("strlen", library_builtin<string_strlen>);
}
