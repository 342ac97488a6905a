// Hostile programs in C source, compiled and run through the driver as game
// texts: each ends in a run-time message or a refusal (a compile error, a
// refused call), and nothing outside the script region changes: canary
// pages just outside the region and canary blocks on the host heap keep
// their bytes, and a thousand faulting runs leak no tracked bytes.
#include "DriverFixture.h"

#include "interpreter/library/file_table.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/text/preprocessor.h"
#include "interpreter/text/source_table.h"
#include "support/HostCanaries.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {


enum Ending {
  RUN_TIME,  // the run stops with a message
  MESSAGE,   // a run-time message, the run goes on
  REFUSED,   // a compile error: nothing runs
  VALUE,     // the library refuses the call: the program prints 1
};

struct Hostile {
  const char* name;
  const char* text;
  Ending ending;
  const char* message;  // a part of the messages
};

// Each program is a text of its own (named, so it can be removed after).
const Hostile kPrograms[] = {
    // Every quote toggles the cleaning, an escaped one too, so a mark byte
    // after `"a\""` reaches a macro's body.
    {"a mark byte kept in a macro's body", "#define e \"a\\\"\" \\\x01 /* \" */\nint m = e;", REFUSED,
     "Incompatible types"},
    {"null store", "void h(void) { int *p = 0; *p = 5; } h();", RUN_TIME, "Illegal memory access"},
    {"below the region", "int *p = (int *)4096; *p = 1;", RUN_TIME, "Illegal memory access"},
    {"above the region", "char *p = (char *)2147479552; p[0] = 1;", RUN_TIME, "Illegal memory access"},
    {"unsafe pointer", "char * unsafe u = (char * unsafe)1610612736; *u = 1;", RUN_TIME, "Illegal memory access"},
    {"far index", "int a[4]; a[-100000000] = 1;", RUN_TIME, "Illegal memory access"},
    // A loop that fills an array runs as one instruction: each store is still
    // checked. The second store here lies below the region.
    {"fill loop stepping out of the region",
     "int fill_down[16]; void fill_downward(void) { int j, step = -30000; for (j = 0; j < 1; j += step)"
     " fill_down[j] = 1; } fill_downward();",
     RUN_TIME, "Illegal memory access"},
    {"read of a stream handle", "FILE *f = fopen(\"hostile.txt\", \"w\"); char c = *(char *)f;", RUN_TIME,
     "Illegal memory access"},
    {"use after free", "char *p = malloc(1000000); free(p); p[10] = 1;", RUN_TIME, "Illegal memory access"},
    {"double free", "char *p = malloc(32); free(p); free(p);", MESSAGE, "not an allocated block"},
    {"forged free", "free((void *)268439552);", MESSAGE, "not an allocated block"},
    {"free of a global array", "int g[10]; free(g);", MESSAGE, "not an allocated block"},
    {"free of a literal", "free(\"literal\");", MESSAGE, "not an allocated block"},
    {"forged longjmp buffer", "int jb[7]; memset(jb, 65, sizeof(jb)); (jb, 1, __longjmp);", RUN_TIME, "Illegal"},
    {"stale longjmp buffer",
     "int jb[7]; int setter(void) { int r = (jb, __setjmp); return r; } setter(); (jb, 1, __longjmp);", RUN_TIME,
     "Illegal"},
    {"endless recursion", "int down(int n) { return down(n + 1) + 1; } down(0);", RUN_TIME, ""},
    {"forged function pointer", "int (*fp)(int); fp = (int (*)(int))12345; fp(1);", RUN_TIME, ""},
    {"address binding", "long stolen @ 4096; stolen = 1;", REFUSED, "Address binding is not allowed"},
    {"command", ":rm out\nout(1);", REFUSED, "Interpreter commands are not allowed"},
    {"deep nesting", nullptr, REFUSED, "Nesting too deep"},
    {"huge identifier", nullptr, REFUSED, "Identifier is too large"},
    {"file outside the folder",
     "FILE *kept = fopen(\"../escape.txt\", \"w\"); fclose(kept);"
     "out(kept != 0 && fopen(\"/etc/passwd\", \"r\") == 0 && fopen(\"..\", \"w\") == 0);",
     VALUE, ""},
    {"strcpy past an array",
     "char small[8]; char after[8] = \"canary\"; strcpy(small, \"far too long for it\");"
     "out(strcmp(after, \"canary\") == 0);",
     VALUE, ""},
    {"memcpy past an array",
     "char small2[8]; char after2[8] = \"canary\"; char big[64]; memset(big, 66, 64); memcpy(small2, big, 100000);"
     "out(strcmp(after2, \"canary\") == 0);",
     VALUE, ""},
    {"sprintf past an array",
     "char small3[8]; char after3[8] = \"canary\"; sprintf(small3, \"%s%d\", \"0123456789\", 123456);"
     "out(strcmp(after3, \"canary\") == 0 && strlen(small3) == 7);",
     VALUE, ""},
    {"oversized malloc", "out(malloc(-1) == 0);", VALUE, ""},
    {"smallest int over minus one", "int m = -2147483647 - 1; int d = -1; out(m / d == m && m % d == 0);", VALUE,
     ""},
};

std::string program_text(const Hostile& program) {
  if (program.text != nullptr)
    return program.text;
  if (std::strcmp(program.name, "deep nesting") == 0)
    return "int deep = " + std::string(200000, '(') + "1" + std::string(200000, ')') + ";";
  return "int " + std::string(5000, 'n') + " = 1;";
}

class HostileSource : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("pel_hostile_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    file_table_set_folder(folder_.c_str());
    canaries_.Place();
  }

  void TearDown() override {
    canaries_.Remove();
    DriverFixture::TearDown();
    file_table_set_folder(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  bool canaries_intact() const { return canaries_.Intact(); }

  // Compiles and runs the program as a unit of its own, checks its ending,
  // then removes what it declared.
  void expect_contained(const Hostile& program) {
    messages().clear();
    outputs().clear();
    std::string text = program_text(program);
    int compiled = script_compile_named(text.c_str(), "hostile");
    switch (program.ending) {
      case REFUSED:
        EXPECT_EQ(compiled, 0) << program.name;
        EXPECT_NE(messages().find("Error"), std::string::npos) << program.name;
        EXPECT_TRUE(outputs().empty()) << program.name;
        break;
      case RUN_TIME:
        EXPECT_EQ(compiled, 1) << program.name << ": " << messages();
        EXPECT_EQ(vm_last_status(), VM_FAULT) << program.name;
        EXPECT_FALSE(messages().empty()) << program.name;
        break;
      case MESSAGE:
        EXPECT_EQ(compiled, 1) << program.name << ": " << messages();
        EXPECT_FALSE(messages().empty()) << program.name;
        break;
      case VALUE:
        EXPECT_EQ(compiled, 1) << program.name << ": " << messages();
        EXPECT_EQ(outputs(), std::vector<long>{1}) << program.name << ": " << messages();
        break;
    }
    EXPECT_NE(messages().find(program.message), std::string::npos) << program.name << ": " << messages();
    if (program.ending != REFUSED) {
      EXPECT_EQ(messages().find("Error"), std::string::npos) << program.name << ": " << messages();
    }
    EXPECT_TRUE(canaries_intact()) << program.name;
    EXPECT_EQ(vm_depth(), 0) << program.name;
    EXPECT_EQ(script_environment->machine_local_count, 0) << program.name;
    symbol_remove_file("hostile");
    macro_remove_file("hostile");
    file_table_remove("hostile");
    file_table_close_all();
  }

  std::filesystem::path folder_;
  HostCanaries canaries_;
};

TEST_F(HostileSource, EveryProgramEndsInAMessageOrARefusal) {
  for (const Hostile& program : kPrograms)
    expect_contained(program);
  // A folder part of a name is dropped: the file is the game folder's own.
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "escape.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "escape.txt"));
  // The interpreter still works.
  EXPECT_EQ(value_of("int after_all = 6; after_all * 7;"), 42);
}

TEST_F(HostileSource, AFunctionRemovedWhileAPointerHoldsItIsNotCalled) {
  ASSERT_TRUE(game("int gone(void) { return 1; } int (*keep)(void) = gone;"));
  ASSERT_TRUE(engine(":rm gone\n"));
  messages().clear();
  EXPECT_TRUE(game("keep();"));
  EXPECT_EQ(vm_last_status(), VM_FAULT);
  EXPECT_NE(messages().find("Link error"), std::string::npos) << messages();
  EXPECT_TRUE(canaries_intact());
}

TEST_F(HostileSource, ALowGameMemoryLimitRefusesWithoutHarm) {
  ASSERT_TRUE(engine("unsigned long pelMaxGameMem @ " + std::to_string(script_space_address(pelMaxGameMem)) + ";"));
  xmem_game_running = true;
  // The text compiles whatever earlier tests of the process left tracked;
  // the text itself lowers the cap.
  *pelMaxGameMem = xmem_tracked_bytes + XMEM_DEFAULT_LIMIT;
  messages().clear();
  // The refused (null) result is written through: that stops the run.
  EXPECT_TRUE(game("char *p; pelMaxGameMem = 1000; p = malloc(50000000); out(p == 0); p[0] = 1;"));
  EXPECT_EQ(outputs(), std::vector<long>{1});
  EXPECT_EQ(vm_last_status(), VM_FAULT);
  EXPECT_NE(messages().find("Attempt to access 50000000 bytes."), std::string::npos) << messages();
  EXPECT_NE(messages().find("Illegal memory access"), std::string::npos) << messages();
  EXPECT_EQ(messages().find("Error"), std::string::npos) << messages();
  *pelMaxGameMem = XMEM_DEFAULT_LIMIT;
  xmem_game_running = false;
  EXPECT_TRUE(canaries_intact());
}

TEST_F(HostileSource, AThousandFaultingRunsLeakNoTrackedBytes) {
  ASSERT_TRUE(game("int fault_index = 0; int depth_of(int n) { return n > 100000 ? n : depth_of(n + 1); }"
                   "void fault(int kind) { int *p = 0; int a[2]; if (kind == 0) *p = 1; "
                   "else if (kind == 1) a[-50000000] = 2; else depth_of(0); }"));
  // Each run must reach its fault, not the time limit, however slow the
  // build and busy the machine.
  uint32_t limit = vm_time_limit();
  vm_set_time_limit(0);
  // The first round may grow what runs keep (evaluation blocks, handles).
  for (int i = 0; i < 3; i++)
    script_parse_formatted("fault(%d);", i);
  uint32_t bytes = xmem_tracked_bytes, items = xmem_item_count;
  for (int i = 0; i < 1000; i++) {
    script_parse_formatted("fault(%d);", i % 3);
    ASSERT_EQ(vm_last_status(), VM_FAULT) << i;
  }
  vm_set_time_limit(limit);
  EXPECT_EQ(xmem_tracked_bytes, bytes);
  EXPECT_EQ(xmem_item_count, items);
  EXPECT_TRUE(canaries_intact());
}

}  // namespace
