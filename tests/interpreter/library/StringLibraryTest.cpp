// The string and memory built-ins: equal to glibc on random buffers where the
// bounds hold everything (comparisons by their sign), the bound behaviour
// where a call would cross a pointer's bounds, and random calls on random
// bounds that never write outside them.
#include "LibraryFixture.h"

#include "interpreter/library/string_library.h"

#include <cstdlib>
#include <random>

namespace {

// Calls the string and memory built-ins on script blocks and checks them against the host C
// library or against known bytes around the target. A script pointer carries an address and two
// bounds, and many tests set the bounds narrower than the real block, so a write that crosses them
// lands on bytes that can be inspected. Host comparison results are reduced to -1, 0 or 1, the
// values expected from the built-ins. The random generator belongs to the fixture and has a fixed
// seed, so a failing round can be repeated.
int sign(int value) {
  return (value > 0) - (value < 0);
}

class StringLibrary : public LibraryFixture {
 protected:
  // Random bytes 1..255 with a terminator somewhere in [0, size - 1].
  std::string random_text(size_t size) {
    std::string text(size, 0);
    for (char& c : text)
      c = char(1 + random() % 255);
    if (random() % 4 == 0)
      for (char& c : text)  // a smaller alphabet makes equal prefixes likely
        c = char('a' + (unsigned char)c % 3);
    // Written last so that neither fill can overwrite it. Position 0 gives an empty text, and the
    // non-zero bytes after the terminator show up any call that reads too far.
    text[random() % size] = 0;
    return text;
  }
  // The block is exactly as long as the content, zeros included, and no terminator is added, so
  // the upper bound is where the content ends.
  ScriptPointer holding(const std::string& content) {
    ScriptPointer pointer = block(uint32_t(content.size()));
    std::memcpy(bytes(pointer), content.data(), content.size());
    return pointer;
  }
  std::mt19937 random{99};
};

TEST_F(StringLibrary, EqualGlibcOnRandomBuffers) {
  for (int round = 0; round < 3000; round++) {
    size_t size = 1 + random() % 64;
    std::string a = random_text(size), b = random_text(1 + random() % 64);
    // Reaches up to 7 past the size of the first buffer, so the limit falls before, on and after
    // the terminators.
    uint32_t n = uint32_t(random() % (size + 8));
    ScriptPointer pa = holding(a), pb = holding(b);
    std::string label = "round " + std::to_string(round);

    EXPECT_EQ(string_strlen(ArgumentList{pointer_arg(pa)}).i[0], int(strlen(a.data()))) << label;
    EXPECT_EQ(string_strcmp(ArgumentList{pointer_arg(pa), pointer_arg(pb)}).i[0], sign(strcmp(a.data(), b.data())))
        << label;
    EXPECT_EQ(string_strncmp(ArgumentList{pointer_arg(pa), pointer_arg(pb), int_arg(int32_t(n))}).i[0],
              sign(strncmp(a.data(), b.data(), n)))
        << label;
    // The two buffers differ in size, and memcmp does not stop at a terminator, so the count stays
    // within the shorter one.
    uint32_t common = uint32_t(std::min(a.size(), b.size()));
    uint32_t m = uint32_t(random() % (common + 1));
    EXPECT_EQ(string_memcmp(ArgumentList{pointer_arg(pa), pointer_arg(pb), int_arg(int32_t(m))}).i[0],
              sign(memcmp(a.data(), b.data(), m)))
        << label;
    EXPECT_EQ(string_strcspn(ArgumentList{pointer_arg(pa), pointer_arg(pb)}).i[0], int(strcspn(a.data(), b.data())))
        << label;
    // Half the time the wanted byte is the first of b, if there is one; otherwise it is 0 to 255.
    // A 0 is found at the terminator, as in the host's strchr.
    int wanted = b[0] != 0 && random() % 2 ? (unsigned char)b[0] : int(random() % 256);
    const char* found = strchr(a.data(), wanted);
    ScriptValue position = string_strchr(ArgumentList{pointer_arg(pa), int_arg(wanted)});
    EXPECT_EQ(position.w[0], found ? pa.address + uint32_t(found - a.data()) : 0u) << label;
    // The result keeps the bounds of the searched pointer, also when nothing is found and the
    // address is 0.
    EXPECT_EQ(position.w[2], pa.upper) << label;

    // Writers: destinations large enough for glibc's result.
    std::string host(192, '#');
    ScriptPointer destination = holding(host);
    // Both sides start from the same random text, which gives the appending calls a terminator to
    // find.
    std::string start = random_text(64);
    std::memcpy(host.data(), start.data(), 64);
    std::memcpy(bytes(destination), start.data(), 64);
    ArgumentList call;
    switch (round % 7) {
      case 0:
        strcpy(host.data(), b.data());
        string_strcpy(ArgumentList{pointer_arg(destination), pointer_arg(pb)});
        break;
      case 1:
        // When n is not above the length of b, no terminator is written, and the built-in has to
        // match that too.
        strncpy(host.data(), b.data(), n);
        string_strncpy(ArgumentList{pointer_arg(destination), pointer_arg(pb), int_arg(int32_t(n))});
        break;
      case 2:
        strcat(host.data(), b.data());
        string_strcat(ArgumentList{pointer_arg(destination), pointer_arg(pb)});
        break;
      case 3:
        strncat(host.data(), b.data(), n);
        string_strncat(ArgumentList{pointer_arg(destination), pointer_arg(pb), int_arg(int32_t(n))});
        break;
      case 4: {
        uint32_t count = uint32_t(random() % (b.size() + 1));
        memcpy(host.data() + 3, b.data(), count);
        // The address lies 3 bytes above the lower bound, which shows that writing starts at the
        // address and not at the bound.
        ScriptPointer at = {destination.address + 3, destination.address, destination.upper};
        string_memcpy(ArgumentList{pointer_arg(at), pointer_arg(pb), int_arg(int32_t(count))});
        break;
      }
      case 5: {
        // Source and target lie in the same block and often overlap, in either direction.
        uint32_t from = uint32_t(random() % 64), to = uint32_t(random() % 64), count = uint32_t(random() % 64);
        memmove(host.data() + to, host.data() + from, count);
        ScriptPointer source = {destination.address + from, destination.address, destination.upper};
        ScriptPointer target = {destination.address + to, destination.address, destination.upper};
        string_memmove(ArgumentList{pointer_arg(target), pointer_arg(source), int_arg(int32_t(count))});
        break;
      }
      default: {
        // From -256 to 255: only the low byte counts, so -1 fills with 0xFF just as 255 does.
        int value = int(random() % 512) - 256;
        memset(host.data() + 5, value, n);
        ScriptPointer at = {destination.address + 5, destination.address, destination.upper};
        string_memset(ArgumentList{pointer_arg(at), int_arg(value), int_arg(int32_t(n))});
        break;
      }
    }
    // Compares all 192 bytes, so a stray write beyond the result is caught as well.
    ASSERT_EQ(bytes_at(destination, host.size()), host) << label << " function " << round % 7;
  }
}

TEST_F(StringLibrary, WritesThatWouldCrossTheBoundsAreCutOrRefused) {
  // An 8-byte array between guard bytes.
  ScriptPointer guarded = block(24);
  auto reset = [&] { std::memset(bytes(guarded), '#', 24); };
  ScriptPointer array = {guarded.address + 8, guarded.address + 8, guarded.address + 16};
  auto whole = [&] { return bytes_at(guarded, 24); };

  reset();
  string_strcpy(ArgumentList{pointer_arg(array), pointer_arg(text("0123456789"))});
  EXPECT_EQ(whole(), std::string(24, '#'));  // 10 characters: nothing is written
  // Seven characters and the terminator fill the 8 bytes exactly.
  string_strcpy(ArgumentList{pointer_arg(array), pointer_arg(text("0123456"))});
  EXPECT_EQ(whole(), std::string("########0123456\0########", 24));

  reset();
  // A fill is cut to the room, where strcpy above writes nothing at all if the text does not fit.
  string_memset(ArgumentList{pointer_arg(array), int_arg(0), int_arg(100)});
  EXPECT_EQ(whole(), std::string("########\0\0\0\0\0\0\0\0########", 24));

  reset();
  ScriptPointer four = text("abc");
  // The target has room for 10 bytes, but the source holds 4 with its terminator, so here the
  // source's bounds set the limit.
  ScriptPointer ten = {guarded.address + 6, guarded.address + 6, guarded.address + 16};
  string_memcpy(ArgumentList{pointer_arg(ten), pointer_arg(four), int_arg(10)});
  EXPECT_EQ(whole(), std::string("######abc\0##############", 24));  // 4 bytes copied

  reset();
  // A count of -1 acts as a very large one and is cut to the 8 bytes of the array.
  string_memcpy(ArgumentList{pointer_arg(array), pointer_arg(text("0123456789abcdef")), int_arg(-1)});
  EXPECT_EQ(whole(), "########01234567########");
  reset();
  // Two characters, then zero padding that stops at the upper bound instead of running on to 100.
  string_strncpy(ArgumentList{pointer_arg(array), pointer_arg(text("ab")), int_arg(100)});
  EXPECT_EQ(whole(), std::string("########ab\0\0\0\0\0\0########", 24));

  reset();
  // An empty text to append to; without a terminator strcat would find no end inside the array.
  bytes(array)[0] = 0;
  string_strcat(ArgumentList{pointer_arg(array), pointer_arg(text("abcd"))});
  string_strcat(ArgumentList{pointer_arg(array), pointer_arg(text("efgh"))});  // 8 + 1 do not fit
  EXPECT_EQ(whole(), std::string("########abcd\0###########", 24));
  // Four characters, three more and a terminator make exactly 8, so this append succeeds.
  string_strncat(ArgumentList{pointer_arg(array), pointer_arg(text("efgh")), int_arg(3)});
  EXPECT_EQ(whole(), std::string("########abcdefg\0########", 24));

  // Pointers outside their own bounds reach nothing.
  reset();
  // Four bytes below the lower bound, and in the next line four above the upper one. Both
  // addresses are inside the guarded block, so a write there would change a '#'.
  ScriptPointer below = {guarded.address + 4, guarded.address + 8, guarded.address + 16};
  ScriptPointer above = {guarded.address + 20, guarded.address + 8, guarded.address + 16};
  for (ScriptPointer outside : {below, above}) {
    string_memset(ArgumentList{pointer_arg(outside), int_arg(0), int_arg(2)});
    string_strcpy(ArgumentList{pointer_arg(outside), pointer_arg(text("x"))});
    string_memcpy(ArgumentList{pointer_arg(outside), pointer_arg(text("x")), int_arg(1)});
    string_strncpy(ArgumentList{pointer_arg(outside), pointer_arg(text("x")), int_arg(1)});
  }
  EXPECT_EQ(whole(), std::string(24, '#'));
  EXPECT_TRUE(messages().empty());
}

TEST_F(StringLibrary, LargeBlocksAndDestinationsWithoutBounds) {
  std::string long_text(300, 'L');
  // A span above 256 takes the copy whole, silently.
  ScriptPointer thousand = block(1000);
  // 300 characters and a terminator need 301 bytes.
  string_strcpy(ArgumentList{pointer_arg(thousand), pointer_arg(text(long_text))});
  EXPECT_EQ(string_at(thousand), long_text);
  // ... and still refuses one that does not fit.
  ScriptPointer guarded = block(400);
  std::memset(bytes(guarded), '#', 400);
  // One byte short of the 301 needed, so the copy is refused without writing a part of it.
  ScriptPointer three_hundred = {guarded.address, guarded.address, guarded.address + 300};
  string_strcpy(ArgumentList{pointer_arg(three_hundred), pointer_arg(text(long_text))});
  EXPECT_EQ(bytes_at(guarded, 400), std::string(400, '#'));
  EXPECT_TRUE(messages().empty());

  // Without bounds: the 255-character messages, then the copy.
  ScriptPointer open = unbounded_pointer(thousand.address);
  // 256 characters are one above the limit of the message, yet the copy is still made in full.
  string_strcpy(ArgumentList{pointer_arg(open), pointer_arg(text(std::string(256, 's')))});
  EXPECT_EQ(messages(), "Too big string in strcpy. Max string length is 255.\n");
  EXPECT_EQ(string_at(thousand), std::string(256, 's'));
  messages().clear();
  // Exactly 255 characters pass without a message.
  string_strcpy(ArgumentList{pointer_arg(open), pointer_arg(text(std::string(255, 's')))});
  EXPECT_TRUE(messages().empty());
  // The joined length counts: 255 + 1 is 256, so a single added character brings the message.
  string_strcat(ArgumentList{pointer_arg(open), pointer_arg(text("x"))});
  EXPECT_EQ(messages(), "Too big string in strcat. Max string length is 255.\n");
  EXPECT_EQ(string_at(thousand).size(), 256u);
  messages().clear();
  // The limit of 1 takes only the 'y', so the text grows from 256 to 257.
  string_strncat(ArgumentList{pointer_arg(open), pointer_arg(text("yz")), int_arg(1)});
  EXPECT_EQ(messages(), "Too big string in strncat. Max string length is 255.\n");
  EXPECT_EQ(string_at(thousand).size(), 257u);
  // Unsafe pointers (bounds 0 and 0xFFFFFFFF) get neither bounds nor messages.
  messages().clear();
  string_strcpy(ArgumentList{pointer_arg(unsafe_pointer(thousand.address)), pointer_arg(text(long_text))});
  EXPECT_EQ(string_at(thousand), long_text);
  EXPECT_TRUE(messages().empty());
  // Nothing outside the script region is touched.
  string_strcpy(ArgumentList{pointer_arg(unsafe_pointer(0x1000)), pointer_arg(text("x"))});
  // 0xFFFFFFF0 + 16 is 2^32, so an end address computed in 32 bits wraps to 0.
  string_memset(ArgumentList{pointer_arg(unsafe_pointer(0xFFFFFFF0u)), int_arg(0), int_arg(16)});
  EXPECT_EQ(string_strlen(ArgumentList{pointer_arg(unsafe_pointer(0x1000))}).i[0], 0);
}

TEST_F(StringLibrary, CallsOverManyStepsEqualGlibc) {
  // Several steps of the library's work, and moves that overlap across
  // step edges either way.
  const uint32_t size = 3 * LIBRARY_STEP + 4099;
  ScriptPointer buffer = block(size);
  std::string host(size, 0);
  // Values run from 1 to 251, so no zero ends the text early. The pattern repeats only after 251
  // bytes, so data that is off by a few bytes does not match.
  for (uint32_t i = 0; i < size; i++)
    host[i] = char(1 + (i * 7919u) % 251);
  std::memcpy(bytes(buffer), host.data(), size);
  // A positive shift moves the data up, where copying from the front would overwrite source bytes
  // not yet read; a negative one is the opposite case. The larger shifts exceed one step by 3.
  for (int32_t shift : {1, -1, int32_t(LIBRARY_STEP) + 3, -int32_t(LIBRARY_STEP) - 3}) {
    SCOPED_TRACE(shift);
    // Shortened by the shift so that both ranges end inside the buffer.
    uint32_t count = size - uint32_t(std::abs(shift));
    uint32_t to = shift > 0 ? uint32_t(shift) : 0, from = shift > 0 ? 0 : uint32_t(-shift);
    ScriptPointer destination = buffer, source = buffer;
    // Only the address moves; the bounds stay those of the whole buffer.
    destination.address += to;
    source.address += from;
    string_memmove(ArgumentList{pointer_arg(destination), pointer_arg(source), int_arg(int32_t(count))});
    std::memmove(host.data() + to, host.data() + from, count);
    ASSERT_EQ(bytes_at(buffer, size), host);
  }
  ScriptPointer copy = block(size);
  string_memcpy(ArgumentList{pointer_arg(copy), pointer_arg(buffer), int_arg(int32_t(size))});
  EXPECT_EQ(bytes_at(copy, size), host);
  EXPECT_EQ(string_memcmp(ArgumentList{pointer_arg(copy), pointer_arg(buffer), int_arg(int32_t(size))}).i[0], 0);
  // A difference in the last step only.
  bytes(copy)[size - 2] = char(bytes(buffer)[size - 2] + 1);
  EXPECT_EQ(string_memcmp(ArgumentList{pointer_arg(copy), pointer_arg(buffer), int_arg(int32_t(size))}).i[0],
            sign(std::memcmp(bytes(copy), bytes(buffer), size)));
  // Comparing signs alone would also pass if both sides gave 0, so the difference is checked on
  // its own.
  EXPECT_NE(string_memcmp(ArgumentList{pointer_arg(copy), pointer_arg(buffer), int_arg(int32_t(size))}).i[0], 0);
  string_memset(ArgumentList{pointer_arg(copy), int_arg(0x5A), int_arg(int32_t(size))});
  EXPECT_EQ(bytes_at(copy, size), std::string(size, 0x5A));
  // A text over several steps: its length, a copy of it, a padded strncpy.
  bytes(copy)[size - 1] = 0;
  // The fill left 0x5A everywhere and the last byte has just become 0, so the length is size - 1.
  EXPECT_EQ(string_strlen(ArgumentList{pointer_arg(copy)}).i[0], int32_t(size - 1));
  string_strcpy(ArgumentList{pointer_arg(buffer), pointer_arg(copy)});
  EXPECT_EQ(bytes_at(buffer, size), bytes_at(copy, size));
  // Three characters are followed by size - 3 zeros, so the padding also runs over several steps.
  string_strncpy(ArgumentList{pointer_arg(buffer), pointer_arg(text("abc")), int_arg(int32_t(size))});
  EXPECT_EQ(bytes_at(buffer, size), std::string("abc") + std::string(size - 3, 0));
}

TEST_F(StringLibrary, NullsAndTextsWithoutTerminator) {
  ScriptPointer null = {};
  ScriptPointer a = text("a");
  // strcmp orders null before any text and treats two nulls as equal, while strncmp and memcmp
  // below give 0 as soon as one side is null.
  EXPECT_EQ(string_strcmp(ArgumentList{pointer_arg(null), pointer_arg(a)}).i[0], -1);
  EXPECT_EQ(string_strcmp(ArgumentList{pointer_arg(a), pointer_arg(null)}).i[0], 1);
  EXPECT_EQ(string_strcmp(ArgumentList{pointer_arg(null), pointer_arg(null)}).i[0], 0);
  EXPECT_EQ(string_strncmp(ArgumentList{pointer_arg(null), pointer_arg(a), int_arg(5)}).i[0], 0);
  EXPECT_EQ(string_strlen(ArgumentList{pointer_arg(null)}).i[0], 0);
  EXPECT_EQ(string_strcspn(ArgumentList{pointer_arg(null), pointer_arg(a)}).i[0], 0);
  EXPECT_EQ(string_memcmp(ArgumentList{pointer_arg(a), pointer_arg(null), int_arg(1)}).i[0], 0);
  // Address 0 with bounds 5 and 9 counts as null; the result keeps those bounds.
  ScriptValue same = string_strchr(ArgumentList{pointer_arg({0, 5, 9}), int_arg('x')});
  EXPECT_EQ(same.w[0], 0u);
  EXPECT_EQ(same.w[1], 5u);
  // A null source leaves the destination as it was, and the destination pointer still comes back
  // with its bounds.
  ScriptValue copied = string_strcpy(ArgumentList{pointer_arg(a), pointer_arg(null)});
  EXPECT_EQ(copied.w[0], a.address);
  EXPECT_EQ(copied.w[2], a.upper);
  EXPECT_EQ(string_at(a), "a");

  // A text with no 0 byte in its bounds ends there.
  ScriptPointer raw = block(8);
  std::memcpy(bytes(raw), "abcdefgh", 8);
  // The upper bound cuts "abcdefgh" after the 'e', and no terminator lies within the bounds.
  ScriptPointer five = {raw.address, raw.address, raw.address + 5};
  EXPECT_EQ(string_strlen(ArgumentList{pointer_arg(five)}).i[0], 5);
  EXPECT_EQ(string_strcmp(ArgumentList{pointer_arg(five), pointer_arg(text("abcde"))}).i[0], 0);
  EXPECT_EQ(string_strcmp(ArgumentList{pointer_arg(five), pointer_arg(text("abcdef"))}).i[0], -1);
  // The 'g' is in the block, but past the upper bound, so it is not found.
  EXPECT_EQ(string_strchr(ArgumentList{pointer_arg(five), int_arg('g')}).w[0], 0u);
  // Searching for 0 finds nothing where the bounds hold no terminator; the text "a" below has one
  // at offset 1.
  EXPECT_EQ(string_strchr(ArgumentList{pointer_arg(five), int_arg(0)}).w[0], 0u);
  EXPECT_EQ(string_strchr(ArgumentList{pointer_arg(a), int_arg(0)}).w[0], a.address + 1);
  ScriptPointer copy = block(8);
  string_strcpy(ArgumentList{pointer_arg(copy), pointer_arg(five)});
  EXPECT_EQ(string_at(copy), "abcde");
  // The count of 8 is cut to the 5 bytes in bounds, so "fgh" against "ZZZ" is never compared.
  EXPECT_EQ(string_memcmp(ArgumentList{pointer_arg(five), pointer_arg(text("abcdeZZZ")), int_arg(8)}).i[0], 0);
}

TEST_F(StringLibrary, RandomCallsNeverWriteOutsideTheirBounds) {
  ScriptPointer arena = block(512);
  ScriptPointer source = block(300);
  // A zero at each seventh byte keeps the texts to 6 characters at most. The other bytes are small
  // letters, so nothing copied from here can equal the 0x5A that fills the arena.
  for (uint32_t i = 0; i < 300; i++)
    bytes(source)[i] = char(i % 7 == 6 ? 0 : 'a' + i % 26);
  for (int round = 0; round < 20000; round++) {
    // Refilled in each round, so a stray byte is reported in the round that wrote it.
    std::memset(bytes(arena), 0x5A, 512);
    // At least 128 bytes of the arena lie below the lower bound, so writes before it land where
    // the check sees them.
    uint32_t lower = arena.address + 128 + uint32_t(random() % 128);
    // The span can be 0, which leaves no byte that may be written.
    uint32_t upper = lower + uint32_t(random() % 300);
    if (upper > arena.address + 512)
      upper = arena.address + 512;
    // From 16 below the lower bound to 15 above the upper one, so some targets start outside their
    // own bounds. Adding 32 also keeps the divisor from being 0.
    uint32_t address = lower - 16 + uint32_t(random() % uint32_t(upper - lower + 32));
    ScriptPointer target = {address, lower, upper};
    ScriptPointer from = {source.address + uint32_t(random() % 300), source.address, source.upper};
    // One round in eight uses -1, the largest count when taken as unsigned; the others go up to
    // 399 and often exceed the bounds.
    int32_t count = random() % 8 == 0 ? -1 : int32_t(random() % 400);
    ArgumentList two{pointer_arg(target), pointer_arg(from)};
    ArgumentList three{pointer_arg(target), pointer_arg(from), int_arg(count)};
    ArgumentList fill{pointer_arg(target), int_arg(0), int_arg(count)};
    switch (round % 7) {
      case 0: string_strcpy(two); break;
      case 1: string_strncpy(three); break;
      case 2: string_strcat(two); break;
      case 3: string_strncat(three); break;
      case 4: string_memcpy(three); break;
      case 5: string_memmove(three); break;
      default: string_memset(fill); break;
    }
    // Bytes inside the bounds are skipped, since a call may write them or not; all others must
    // still hold the fill value.
    for (uint32_t at = arena.address; at < arena.address + 512; at++) {
      if (at >= lower && at < upper)
        continue;
      ASSERT_EQ(*static_cast<char*>(script_space_pointer(at)), 0x5A)
          << "round " << round << " wrote at " << int64_t(at) - int64_t(lower) << " from the lower bound";
    }
  }
}

}  // namespace
