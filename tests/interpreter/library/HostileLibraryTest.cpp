// Hostile calls of the C library: every entry that takes a pointer, called
// by a game text on pages of the script region that no allocation holds,
// directly or through a real block whose bound words the script forged.
// Each call stops the run with an illegal-access message before it touches
// anything: the statement after it never runs, the forged block keeps its
// bytes, canary pages just outside the region and canary blocks on the host
// heap keep theirs, and the interpreter goes on with the next text.
#include "interpreter/driver/DriverFixture.h"

#include "interpreter/library/file_table.h"
#include "interpreter/memory/script_space.h"
#include "support/HostCanaries.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPage = uint32_t(1) << SCRIPT_SPACE_PAGE_SHIFT;
// Pages no allocation holds at the top of the region (the arena hands out
// pages from the bottom up): `hole` points at the first of them.
constexpr uint32_t kHolePages = 32;
constexpr uint32_t kEdgePages = 4;

bool page_committed_at(uint32_t address) {
  return script_space_page_committed((address - uint32_t(SCRIPT_SPACE_BASE)) >> SCRIPT_SPACE_PAGE_SHIFT);
}

// The declarations every call uses: `hole` (bounds over 64 KiB of unheld
// pages) with int and double forms, `forged` (a 64-byte block of 'B' whose
// upper bound the script moved to the end of the region, `span` bytes on),
// a buffer, and streams to read and write.
std::string preamble(uint32_t hole, uint32_t region_end) {
  std::string h = std::to_string(hole), end = std::to_string(region_end);
  return "char *hole = (char *)" + h + "; int *hole_int = (int *)" + h + "; double *hole_double = (double *)" +
         h + ";"
         "char *forged = malloc(64); unsigned long span;"
         "char buffer[64]; int number; FILE *in; FILE *out_file;"
         "((unsigned long *)&hole)[2] = " + h + " + 65536;"
         "memset(forged, 66, 64); ((unsigned long *)&forged)[2] = " + end + ";"
         "span = " + end + " - (unsigned long)forged;"
         "in = fopen(\"data.txt\", \"r\"); out_file = fopen(\"written.txt\", \"w\");";
}

struct HostileCall {
  const char* name;
  const char* call;
};

// One or more calls of each entry: on the unheld pages (as destination and
// as source), and on the forged block over its whole forged span.
const HostileCall kCalls[] = {
    {"memset", "memset(hole, 65, 16);"},
    {"memset forged", "memset(forged, 0, span);"},
    {"memcpy to", "memcpy(hole, \"abc\", 4);"},
    {"memcpy from", "memcpy(buffer, hole, 16);"},
    {"memcpy forged", "memcpy(forged, forged, span);"},
    {"memmove to", "memmove(hole, \"abc\", 4);"},
    {"memmove from", "memmove(buffer, hole, 16);"},
    {"memmove forged", "memmove(forged + 1, forged, span - 1);"},
    {"memcmp", "memcmp(hole, \"abc\", 4);"},
    {"memcmp second", "memcmp(\"abc\", hole, 4);"},
    {"memcmp forged", "memcmp(forged, forged, span);"},
    {"strcpy to", "strcpy(hole, \"abc\");"},
    {"strcpy from", "strcpy(buffer, hole);"},
    {"strncpy to", "strncpy(hole, \"abc\", 16);"},
    {"strncpy from", "strncpy(buffer, hole, 16);"},
    {"strncpy forged", "strncpy(forged, \"abc\", span);"},
    {"strcat to", "strcat(hole, \"abc\");"},
    {"strcat from", "buffer[0] = 0; strcat(buffer, hole);"},
    {"strncat to", "strncat(hole, \"abc\", 2);"},
    {"strncat from", "buffer[0] = 0; strncat(buffer, hole, 8);"},
    {"strcmp", "strcmp(hole, \"abc\");"},
    {"strcmp second", "strcmp(\"abc\", hole);"},
    {"strncmp", "strncmp(hole, \"abc\", 3);"},
    {"strchr", "strchr(hole, 'a');"},
    {"strlen", "strlen(hole);"},
    {"sprintf to", "sprintf(hole, \"%d\", 5);"},
    {"sprintf format", "sprintf(buffer, hole);"},
    {"sprintf %s", "sprintf(buffer, \"%s\", hole);"},
    {"sprintf %.3s", "sprintf(buffer, \"%.3s\", hole);"},
    {"sprintf %n", "sprintf(buffer, \"ab%n\", hole_int);"},
    {"fprintf format", "fprintf(out_file, hole);"},
    {"fprintf %s", "fprintf(out_file, \"%s\", hole);"},
    {"fputs", "fputs(hole, out_file);"},
    {"fgets", "fseek(in, 0, 0); fgets(hole, 16, in);"},
    {"fread", "fseek(in, 0, 0); fread(hole, 1, 16, in);"},
    {"fread forged", "fseek(in, 0, 0); fread(forged, 1, span, in);"},
    {"fwrite", "fwrite(hole, 1, 16, out_file);"},
    {"fwrite forged", "fwrite(forged, 1, span, out_file);"},
    {"fscanf format", "fscanf(in, hole);"},
    {"fscanf %s", "fseek(in, 0, 0); fscanf(in, \"%s\", hole);"},
    {"fscanf %d", "fseek(in, 0, 0); fscanf(in, \"%d\", hole_int);"},
    {"sscanf text", "sscanf(hole, \"%d\", &number);"},
    {"sscanf format", "sscanf(\"12\", hole, &number);"},
    {"sscanf %d", "sscanf(\"12\", \"%d\", hole_int);"},
    {"sscanf %s", "sscanf(\"abc\", \"%s\", hole);"},
    {"sscanf %c", "sscanf(\"abc\", \"%3c\", hole);"},
    {"fopen name", "fopen(hole, \"r\");"},
    {"fopen mode", "fopen(\"data.txt\", hole);"},
    {"freopen name", "freopen(hole, \"r\", in);"},
    {"atoi", "atoi(hole);"},
    {"atol", "atol(hole);"},
    {"atof", "atof(hole);"},
    {"frexp", "frexp(1.5, hole_int);"},
    {"modf", "modf(1.5, hole_double);"},
};

// Every entry that reads or writes through a pointer, once for each such
// argument: `$c` stands for a char pointer, `$i` for an int pointer and `$d`
// for a double pointer under test.
const HostileCall kEntries[] = {
    {"memset", "memset($c, 65, 16);"},
    {"memcpy to", "memcpy($c, \"abc\", 4);"},
    {"memcpy from", "memcpy(buffer, $c, 16);"},
    {"memmove to", "memmove($c, \"abc\", 4);"},
    {"memmove from", "memmove(buffer, $c, 16);"},
    {"memcmp", "memcmp($c, \"abc\", 4);"},
    {"memcmp second", "memcmp(\"abc\", $c, 4);"},
    {"strcpy to", "strcpy($c, \"abc\");"},
    {"strcpy from", "strcpy(buffer, $c);"},
    {"strncpy to", "strncpy($c, \"abc\", 16);"},
    {"strncpy from", "strncpy(buffer, $c, 16);"},
    {"strcat to", "strcat($c, \"abc\");"},
    {"strcat from", "buffer[0] = 0; strcat(buffer, $c);"},
    {"strncat to", "strncat($c, \"abc\", 2);"},
    {"strncat from", "buffer[0] = 0; strncat(buffer, $c, 8);"},
    {"strcmp", "strcmp($c, \"abc\");"},
    {"strcmp second", "strcmp(\"abc\", $c);"},
    {"strncmp", "strncmp($c, \"abc\", 3);"},
    {"strncmp second", "strncmp(\"abc\", $c, 3);"},
    {"strchr", "strchr($c, 'a');"},
    {"strcspn", "strcspn($c, \"a\");"},
    {"strcspn second", "strcspn(\"abc\", $c);"},
    {"strlen", "strlen($c);"},
    {"sprintf to", "sprintf($c, \"%d\", 5);"},
    {"sprintf format", "sprintf(buffer, $c);"},
    {"sprintf %s", "sprintf(buffer, \"%s\", $c);"},
    {"sprintf %n", "sprintf(buffer, \"ab%n\", $i);"},
    {"fprintf format", "fprintf(out_file, $c);"},
    {"fprintf %s", "fprintf(out_file, \"%s\", $c);"},
    {"fprintf %n", "fprintf(out_file, \"ab%n\", $i);"},
    {"fputs", "fputs($c, out_file);"},
    {"fgets", "fseek(in, 0, 0); fgets($c, 16, in);"},
    {"fread", "fseek(in, 0, 0); fread($c, 1, 16, in);"},
    {"fwrite", "fwrite($c, 1, 16, out_file);"},
    {"fscanf format", "fseek(in, 0, 0); fscanf(in, $c);"},
    {"fscanf %d", "fseek(in, 0, 0); fscanf(in, \"%d\", $i);"},
    {"fscanf %s", "fseek(in, 0, 0); fscanf(in, \"%s\", $c);"},
    {"fscanf %n", "fseek(in, 0, 0); fscanf(in, \"1%n\", $i);"},
    {"sscanf text", "sscanf($c, \"%d\", &number);"},
    {"sscanf format", "sscanf(\"12\", $c, &number);"},
    {"sscanf %d", "sscanf(\"12\", \"%d\", $i);"},
    {"sscanf %hd", "sscanf(\"12\", \"%hd\", $i);"},
    {"sscanf %f", "sscanf(\"1.5\", \"%f\", $i);"},
    {"sscanf %lf", "sscanf(\"1.5\", \"%lf\", $d);"},
    {"sscanf %s", "sscanf(\"abc\", \"%s\", $c);"},
    {"sscanf %c", "sscanf(\"abc\", \"%3c\", $c);"},
    {"sscanf %[", "sscanf(\"abc\", \"%[abc]\", $c);"},
    {"sscanf %n", "sscanf(\"abc\", \"ab%n\", $i);"},
    {"fopen name", "fopen($c, \"r\");"},
    {"fopen mode", "fopen(\"data.txt\", $c);"},
    {"freopen name", "freopen($c, \"r\", in);"},
    {"freopen mode", "freopen(\"data.txt\", $c, in);"},
    {"atoi", "atoi($c);"},
    {"atol", "atol($c);"},
    {"atof", "atof($c);"},
    {"frexp", "frexp(1.5, $i);"},
    {"modf", "modf(1.5, $d);"},
};

// `text` with $c, $i and $d replaced by the three pointers of a form.
std::string with_pointers(std::string text, const std::string& c, const std::string& i, const std::string& d) {
  for (auto [mark, pointer] : {std::pair{"$c", &c}, std::pair{"$i", &i}, std::pair{"$d", &d}})
    for (size_t at; (at = text.find(mark)) != std::string::npos;)
      text.replace(at, 2, *pointer);
  return text;
}

class HostileLibrary : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("pel_hostile_library_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "data.txt") << "12 abc\nline two\n";
    file_table_set_folder(folder_.c_str());
    canaries_.Place();
    hole_ = script_space_hi - (kHolePages + 16) * kPage;
    for (uint32_t page = 0; page < kHolePages; page++)
      ASSERT_FALSE(page_committed_at(hole_ + page * kPage)) << "page " << page << " of the hole is held";
    ASSERT_TRUE(game(preamble(hole_, script_space_hi))) << messages();
    ASSERT_EQ(vm_last_status(), VM_DONE) << messages();
  }

  void TearDown() override {
    hold_edge_again();
    release_last_page();
    for (void* block : blocks_)
      script_space_free(block);
    canaries_.Remove();
    file_table_close_all();
    DriverFixture::TearDown();
    file_table_set_folder(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs `text`, then out(1): the run must stop at the text with an
  // illegal-access message, before out runs.
  void expect_stopped(const std::string& name, const std::string& text) {
    // A stopped run drops the file it was writing: each text writes to the
    // stream opened afresh (the same stream while it is still open).
    ASSERT_TRUE(game("out_file = fopen(\"written.txt\", \"w\");")) << name << ": " << messages();
    messages().clear();
    outputs().clear();
    EXPECT_TRUE(game(text + " out(1);")) << name << ": " << messages();
    EXPECT_EQ(vm_last_status(), VM_FAULT) << name << ": " << messages();
    EXPECT_NE(messages().find("Illegal memory access"), std::string::npos) << name << ": " << messages();
    EXPECT_TRUE(outputs().empty()) << name;
    EXPECT_TRUE(canaries_.Intact()) << name;
    EXPECT_EQ(vm_depth(), 0) << name;
  }

  // A declaration of a char pointer at `address` whose bound words the
  // script forges to [address, upper).
  static std::string pointer_at(const char* name, uint32_t address, uint32_t upper) {
    std::string n = name;
    return "char *" + n + " = (char *)" + std::to_string(address) + "; ((unsigned long *)&" + n + ")[2] = " +
           std::to_string(upper) + ";";
  }

  // A block of the region whose page `kEdgePages` pages in is made unheld
  // as the arena's purge makes a page unheld (inaccessible, its bit in the
  // map of committed pages clear): later allocations of the run cannot take
  // that page, as they could take the pages after the block. The block is
  // filled with 'A' up to that page; gives the page's address and sets
  // edge_ to the block.
  uint32_t edge_block() {
    void* block = script_space_alloc(2 * kEdgePages * kPage);
    if (block == nullptr)
      return 0;
    blocks_.push_back(block);
    edge_ = script_space_address(block);
    unheld_ = ((edge_ + kPage - 1) & ~(kPage - 1)) + (kEdgePages - 1) * kPage;
    std::memset(block, 'A', unheld_ - edge_);
    uint32_t page = (unheld_ - uint32_t(SCRIPT_SPACE_BASE)) >> SCRIPT_SPACE_PAGE_SHIFT;
    if (mprotect(script_space_pointer(unheld_), kPage, PROT_NONE) != 0)
      return 0;
    script_space_committed[page >> 6] &= ~(uint64_t(1) << (page & 63));
    return unheld_;
  }

  // Holds the region's last page as an allocation would (accessible, its
  // bit set in the map) and fills it with 'A'; gives its address.
  uint32_t hold_last_page() {
    last_page_ = script_space_hi - kPage;
    uint32_t page = (last_page_ - uint32_t(SCRIPT_SPACE_BASE)) >> SCRIPT_SPACE_PAGE_SHIFT;
    if (script_space_page_committed(page) ||
        mprotect(script_space_pointer(last_page_), kPage, PROT_READ | PROT_WRITE) != 0) {
      last_page_ = 0;
      return 0;
    }
    script_space_committed[page >> 6] |= uint64_t(1) << (page & 63);
    std::memset(script_space_pointer(last_page_), 'A', kPage);
    return last_page_;
  }

  void release_last_page() {
    if (last_page_ == 0)
      return;
    uint32_t page = (last_page_ - uint32_t(SCRIPT_SPACE_BASE)) >> SCRIPT_SPACE_PAGE_SHIFT;
    script_space_committed[page >> 6] &= ~(uint64_t(1) << (page & 63));
    mprotect(script_space_pointer(last_page_), kPage, PROT_NONE);
    last_page_ = 0;
  }

  void hold_edge_again() {
    if (unheld_ == 0)
      return;
    uint32_t page = (unheld_ - uint32_t(SCRIPT_SPACE_BASE)) >> SCRIPT_SPACE_PAGE_SHIFT;
    mprotect(script_space_pointer(unheld_), kPage, PROT_READ | PROT_WRITE);
    script_space_committed[page >> 6] |= uint64_t(1) << (page & 63);
    unheld_ = 0;
  }

  std::filesystem::path folder_;
  HostCanaries canaries_;
  uint32_t hole_ = 0;
  uint32_t edge_ = 0, unheld_ = 0, last_page_ = 0;
  std::vector<void*> blocks_;
};

TEST_F(HostileLibrary, EveryCallOnUnheldPagesStopsTheRunBeforeItTouchesAnything) {
  for (const HostileCall& call : kCalls)
    expect_stopped(call.name, call.call);
  // Nothing was written: the forged block keeps its bytes, the unheld pages
  // are still unheld, and the interpreter goes on.
  EXPECT_EQ(value_of("int kept = 1, i; for (i = 0; i < 64; i++) kept = kept && forged[i] == 66; kept;"), 1);
  for (uint32_t page = 0; page < kHolePages; page++)
    EXPECT_FALSE(page_committed_at(hole_ + page * kPage)) << page;
  EXPECT_TRUE(canaries_.Intact());
}

TEST_F(HostileLibrary, ARangeThatRunsFromAHeldPageIntoAnUnheldOneIsRefusedWhole) {
  uint32_t unheld = edge_block();
  ASSERT_NE(unheld, 0u);
  // The block's own pointer forged to reach 16 bytes into the unheld page.
  std::string past = std::to_string(unheld + 16);
  ASSERT_TRUE(game(pointer_at("edge", edge_, unheld + 16) + "unsigned long edge_span; edge_span = " + past +
                   " - (unsigned long)edge;"))
      << messages();
  expect_stopped("memset", "memset(edge, 0, edge_span);");
  expect_stopped("memcpy", "memcpy(edge, edge, edge_span);");
  expect_stopped("memmove", "memmove(edge + 1, edge, edge_span - 1);");
  expect_stopped("memcmp", "memcmp(edge, edge, edge_span);");
  expect_stopped("strncpy", "strncpy(edge, \"abc\", edge_span);");
  expect_stopped("fread", "fseek(in, 0, 0); fread(edge, 1, edge_span, in);");
  expect_stopped("fwrite", "fwrite(edge, 1, edge_span, out_file);");
  expect_stopped("fgets", "fseek(in, 0, 0); fgets(edge, edge_span, in);");
  // Nothing of the block was written.
  for (uint32_t at = edge_; at < unheld; at++)
    ASSERT_EQ(*static_cast<char*>(script_space_pointer(at)), 'A') << at - edge_;
}

TEST_F(HostileLibrary, AScanStopsAtTheFirstUnheldPage) {
  // A text without a terminator that fills held pages up to an unheld one,
  // its pointer forged to reach the end of the region: its length is found
  // by scanning, page by page, into the unheld page.
  uint32_t unheld = edge_block();
  ASSERT_NE(unheld, 0u);
  ASSERT_TRUE(game(pointer_at("text", edge_, script_space_hi) + pointer_at("near_end", unheld - 8, script_space_hi)))
      << messages();
  expect_stopped("strlen", "strlen(text);");
  expect_stopped("strcmp", "strcmp(text, \"AAAA\");");
  expect_stopped("strncmp", "strncmp(\"AAAA\", text, 1000000);");
  expect_stopped("strchr", "strchr(text, 'x');");
  expect_stopped("atoi", "atoi(text);");
  expect_stopped("atof", "atof(text);");
  expect_stopped("strcpy", "strcpy(buffer, text);");
  expect_stopped("strcat", "buffer[0] = 0; strcat(buffer, text);");
  expect_stopped("fputs", "fputs(text, out_file);");
  expect_stopped("fprintf %s", "fprintf(out_file, \"%s\", text);");
  expect_stopped("sscanf", "sscanf(text, \"%d\", &number);");
  expect_stopped("fopen", "fopen(text, \"r\");");
  // A copy of known length into the unheld page is refused whole; output
  // written a character at a time stops at the unheld page, the bytes before
  // it taking what was written up to there.
  std::string long_text = "\"" + std::string(100, 'x') + "\"";
  expect_stopped("strcat into", "near_end[0] = 0; strcat(near_end, " + long_text + ");");
  EXPECT_EQ(*static_cast<char*>(script_space_pointer(unheld - 7)), 'A');
  expect_stopped("sprintf", "sprintf(near_end, \"%s\", " + long_text + ");");
  expect_stopped("sscanf %s", "sscanf(" + long_text + ", \"%s\", near_end);");
  EXPECT_EQ(std::string(static_cast<char*>(script_space_pointer(unheld - 8)), 8), std::string(8, 'x'));
}

}  // namespace

namespace {

// A pointer whose own address is refused stops the run whatever its bounds
// let the call do (a constant cast bounds a pointer to one element, which
// would cut the call to nothing or to that element); so does a call that
// would run past the end of the region, which is no bound of a pointer.
TEST_F(HostileLibrary, EveryEntryStopsTheRunOnRefusedMemoryWhateverThePointersBounds) {
  uint32_t tail = hold_last_page();
  ASSERT_NE(tail, 0u) << "the region's last page is held";
  tail += kPage - 1;  // the region's last byte: "A", then its end
  ASSERT_TRUE(game("char *block16 = malloc(16); char *tail_char; int *tail_int; double *tail_double;"
                   "((unsigned long *)&tail_char)[0] = " + std::to_string(tail) +
                   "; ((unsigned long *)&tail_char)[1] = 0; ((unsigned long *)&tail_char)[2] = 0;"
                   "tail_int = (int *)tail_char; tail_double = (double *)tail_char;"
                   "((unsigned long *)&tail_int)[1] = 0; ((unsigned long *)&tail_int)[2] = 0;"
                   "((unsigned long *)&tail_double)[1] = 0; ((unsigned long *)&tail_double)[2] = 0;"))
      << messages();
  // Each form names the three pointers: its char, int and double pointer.
  auto cast = [](const std::string& address) {
    return std::vector<std::string>{"((char *)" + address + ")", "((int *)" + address + ")",
                                    "((double *)" + address + ")"};
  };
  const std::pair<const char*, std::vector<std::string>> forms[] = {
      // Cast from a constant: bounds over one element on pages no block holds.
      {"no block holds it", cast(std::to_string(hole_))},
      // Cast from an integer that carries a block's bounds: past its end.
      {"past a block's end", cast("((long)block16 + 64)")},
      {"above the region", cast(std::to_string(script_space_hi + 0x10000000u))},
      // Without bounds of their own, one byte before the region's end.
      {"at the region's edge", {"tail_char", "tail_int", "tail_double"}},
  };
  for (const auto& [form, pointers] : forms)
    for (const HostileCall& entry : kEntries)
      expect_stopped(std::string(entry.name) + ", " + form,
                     with_pointers(entry.call, pointers[0], pointers[1], pointers[2]));
  // Nothing reached past the region's end (output written a character at a
  // time may have taken the one byte before it).
  EXPECT_TRUE(canaries_.Intact());
}

// The bounds still cut a call on memory that is held: a copy into an
// eight-byte array that does not fit writes nothing, a fill is cut to the
// array, and the run goes on.
TEST_F(HostileLibrary, BoundsOnHeldMemoryStillCutWithoutStoppingTheRun) {
  messages().clear();
  EXPECT_EQ(value_of("char eight[8]; int kept;"
                     "memset(eight, 66, 8); strcpy(eight, \"0123456789\"); kept = eight[0] == 66;"
                     "memset(eight, 67, 100); kept = kept && eight[7] == 67;"
                     "strncpy(eight, \"ab\", 100); kept = kept && eight[7] == 0;"
                     "kept;"),
            1);
  EXPECT_EQ(vm_last_status(), VM_DONE);
}

}  // namespace
