// The script heap (malloc, calloc, realloc, free with bounded results, NULL
// on refusal, foreign frees refused) and div and ldiv against glibc's div.
#include "LibraryFixture.h"

#include "interpreter/library/math_library.h"
#include "interpreter/library/stdlib_library.h"

#include <cstdlib>
#include <random>

namespace {

// Checks the script heap through the bounds of the pointers it returns and the count of tracked
// bytes, and compares division with the host's std::div. The memory limit and the game-running
// flag are globals, so the fixture saves the limit before a test and restores it afterwards with
// the flag off. Results arrive as script values, which returned() turns into pointers with an
// address and two bounds. Tests measure the tracked count before and after, so each block they
// allocate has to be freed again.
class Stdlib : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    saved_limit = *pelMaxGameMem;
  }
  void TearDown() override {
    *pelMaxGameMem = saved_limit;
    // A failed ASSERT leaves a test early, so the flag is cleared here as well as in the test that
    // sets it.
    xmem_game_running = false;
    LibraryFixture::TearDown();
  }
  static ScriptPointer returned(const ScriptValue& value) { return pointer_from_value(value); }
  uint32_t saved_limit = 0;
};

TEST_F(Stdlib, AllocationsComeBackBoundedToTheirBlock) {
  // Counts are compared with this starting value, not with 0, so that memory already tracked does
  // not matter.
  uint32_t before = xmem_tracked_bytes;
  ScriptPointer block = returned(stdlib_malloc(ArgumentList{int_arg(40)}));
  ASSERT_NE(block.address, 0u);
  EXPECT_EQ(block.lower, block.address);
  EXPECT_EQ(block.upper, block.address + 40);
  EXPECT_EQ(xmem_tracked_bytes, before + 40);
  EXPECT_EQ(bytes_at(block, 40), std::string(40, '\0'));
  EXPECT_EQ(xmem_record(bytes(block))->mark, XMEM_MARK_SCRIPT_HEAP);

  std::memcpy(bytes(block), "keep", 4);
  ScriptPointer grown = returned(stdlib_realloc(ArgumentList{pointer_arg(block), int_arg(4000)}));
  ASSERT_NE(grown.address, 0u);
  EXPECT_EQ(grown.upper - grown.lower, 4000u);
  EXPECT_EQ(bytes_at(grown, 4), "keep");
  // Resizing to 0 frees the block and gives null, which brings the tracked count back to where it
  // began.
  EXPECT_EQ(returned(stdlib_realloc(ArgumentList{pointer_arg(grown), int_arg(0)})).address, 0u);  // freed
  EXPECT_EQ(xmem_tracked_bytes, before);

  // Resizing a null pointer allocates a new block.
  ScriptPointer fresh = returned(stdlib_realloc(ArgumentList{pointer_arg({}), int_arg(8)}));
  EXPECT_EQ(fresh.upper - fresh.address, 8u);
  ScriptPointer counted = returned(stdlib_calloc(ArgumentList{int_arg(3), int_arg(12)}));
  EXPECT_EQ(counted.upper - counted.address, 36u);
  EXPECT_EQ(stdlib_free(ArgumentList{pointer_arg(fresh)}).i[0], 0);
  EXPECT_EQ(stdlib_free(ArgumentList{pointer_arg(counted)}).i[0], 0);
  EXPECT_EQ(xmem_tracked_bytes, before);

  // A block of 0 bytes has no room: nothing can be written through it.
  ScriptPointer empty = returned(stdlib_malloc(ArgumentList{int_arg(0)}));
  EXPECT_EQ(empty.upper, empty.address);
  EXPECT_EQ(pointer_room(empty), 0u);
  stdlib_free(ArgumentList{pointer_arg(empty)});
  EXPECT_TRUE(messages().empty());
}

TEST_F(Stdlib, RefusedRequestsGiveNullAndKeepTheOldBlock) {
  ScriptPointer block = returned(stdlib_malloc(ArgumentList{int_arg(16)}));
  std::memcpy(bytes(block), "sixteen bytes...", 16);
  xmem_game_running = true;
  *pelMaxGameMem = xmem_tracked_bytes + 100;
  // The limit lies 100 bytes above what is in use: 101 is refused here, and the request for
  // exactly 100 below still fits.
  EXPECT_EQ(returned(stdlib_malloc(ArgumentList{int_arg(101)})).address, 0u);
  EXPECT_NE(messages().find("Attempt to access 101 bytes."), std::string::npos);
  EXPECT_EQ(returned(stdlib_realloc(ArgumentList{pointer_arg(block), int_arg(200)})).address, 0u);
  // The failed realloc gave null but left the old block alive with its contents, so the script
  // still has to free it.
  EXPECT_EQ(bytes_at(block, 16), "sixteen bytes...");
  ScriptValue fits = stdlib_malloc(ArgumentList{int_arg(100)});
  EXPECT_NE(fits.w[0], 0u);
  xmem_game_running = false;
  // A count times a size beyond 32 bits is refused, not wrapped.
  EXPECT_EQ(returned(stdlib_calloc(ArgumentList{int_arg(65536), int_arg(65537)})).address, 0u);
  stdlib_free(ArgumentList{fits});
  stdlib_free(ArgumentList{pointer_arg(block)});
}

TEST_F(Stdlib, FreeAcceptsOnlyLiveHeapBlocks) {
  ScriptPointer block = returned(stdlib_malloc(ArgumentList{int_arg(32)}));
  ScriptPointer literal = text("not from malloc");
  uint32_t tracked = xmem_tracked_bytes;
  // A text, an address 8 bytes into a live block, an unsafe pointer to 0x1234 and an address near
  // the top of the 32-bit range.
  const ScriptPointer refused[] = {
      literal, {block.address + 8, block.address, block.upper}, unsafe_pointer(0x1234), {0xFFFFFFF0u, 0, 0}};
  for (const ScriptPointer& pointer : refused) {
    messages().clear();
    stdlib_free(ArgumentList{pointer_arg(pointer)});
    EXPECT_FALSE(messages().empty()) << pointer.address;
    EXPECT_EQ(returned(stdlib_realloc(ArgumentList{pointer_arg(pointer), int_arg(64)})).address, 0u);
  }
  EXPECT_EQ(xmem_tracked_bytes, tracked);
  EXPECT_EQ(string_at(literal), "not from malloc");
  stdlib_free(ArgumentList{pointer_arg(block)});
  messages().clear();
  stdlib_free(ArgumentList{pointer_arg(block)});  // a second free
  EXPECT_FALSE(messages().empty());
  // Freeing null is allowed and gives 0.
  EXPECT_EQ(stdlib_free(ArgumentList{pointer_arg({})}).i[0], 0);
}

TEST_F(Stdlib, DivisionEqualsGlibc) {
  // The returned value points to a record in script memory: the quotient in the first 32-bit word,
  // the remainder in the second.
  auto quotient = [](const ScriptValue& record) { return *reinterpret_cast<int32_t*>(script_space_pointer(record.w[0])); };
  auto remainder = [](const ScriptValue& record) { return reinterpret_cast<int32_t*>(script_space_pointer(record.w[0]))[1]; };
  std::mt19937 random(3);
  for (int round = 0; round < 2000; round++) {
    // Shifting by 0 to 31 bits spreads the magnitudes, so small numbers of either sign turn up as
    // often as large ones.
    int32_t numerator = int32_t(random()) >> (random() % 32);
    int32_t denominator = int32_t(random()) >> (random() % 32);
    // The host's own division is undefined for these two cases, so they are left to the fixed
    // checks further down.
    if (denominator == 0 || (numerator == INT32_MIN && denominator == -1))
      continue;
    std::div_t expected = std::div(numerator, denominator);
    ScriptValue d = math_div(ArgumentList{int_arg(0), int_arg(numerator), int_arg(denominator)});
    ASSERT_EQ(quotient(d), expected.quot) << numerator << " / " << denominator;
    ASSERT_EQ(remainder(d), expected.rem) << numerator << " % " << denominator;
    ScriptValue l = math_ldiv(ArgumentList{int_arg(0), int_arg(numerator), int_arg(denominator)});
    ASSERT_EQ(quotient(l), expected.quot);
    ASSERT_EQ(remainder(l), expected.rem);
  }
  // Division truncates toward zero: 7 / -2 is -3, and 7 - (-2 * -3) leaves 1.
  ScriptValue seven = math_div(ArgumentList{int_arg(0), int_arg(7), int_arg(-2)});
  EXPECT_EQ(quotient(seven), -3);
  EXPECT_EQ(remainder(seven), 1);
  // The bounds cover the two 32-bit words of the record and nothing more.
  EXPECT_EQ(seven.w[2] - seven.w[1], 8u);
  EXPECT_EQ(seven.w[0], seven.w[1]);
  ScriptValue minus = math_ldiv(ArgumentList{int_arg(0), int_arg(-7), int_arg(2)});
  EXPECT_EQ(quotient(minus), -3);
  EXPECT_EQ(remainder(minus), -1);
  EXPECT_NE(minus.w[0], seven.w[0]);  // div and ldiv keep a record each
  EXPECT_EQ(quotient(seven), -3);

  // No trap: INT_MIN / -1 and a zero denominator (the machine's message; the
  // numerator stays, as in the machine's own division).
  ScriptValue wrapped = math_div(ArgumentList{int_arg(0), int_arg(INT32_MIN), int_arg(-1)});
  EXPECT_EQ(quotient(wrapped), INT32_MIN);
  EXPECT_EQ(remainder(wrapped), 0);
  EXPECT_TRUE(messages().empty());
  ScriptValue by_zero = math_div(ArgumentList{int_arg(0), int_arg(9), int_arg(0)});
  EXPECT_EQ(quotient(by_zero), 9);
  EXPECT_EQ(remainder(by_zero), 9);
  EXPECT_EQ(messages(), "Illegal division by zero\n");
}

}  // namespace
