// The compile time of a text grows linearly with the number of its labels,
// gotos, cases, struct members, enumerators, string literals, statics,
// initialisers, macros and declarations: a shape compiled through the driver
// at n and at 4n items gives the right result (gcc -m32 builds the same
// program and prints the same), and the work of the compile at 4n stays well
// below sixteen times that at n, which a walk of a whole list for every item
// gives. The work is measured twice: the processor time of the compile (the
// least of three, against a text of plain statements measured the same way
// in the same process, so that a machine that makes even that grow faster
// than fourfold widens the bound) and the heap bytes it allocates (an array
// grown by one entry at a time copies sixteen times the bytes). A growth of
// time past the bound is measured again, from twice the items (see
// settled_growth). The figures of each shape are in bench_compiler.
#include "DriverFixture.h"

#include "../compiler/GccOracle.h"
#include "interpreter/compiler/symbol_table.h"
#include "support/CompileShapes.h"
#include "support/HeapCount.h"
#include "support/ProcessorTime.h"
#include "support/SanitizedBuild.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The shapes, at a quarter of their items in the sanitizers' build.
std::vector<CompileShape> scaled_shapes() {
  std::vector<CompileShape> shapes = CompileShapes();
  if (kSanitizedBuild)
    for (CompileShape& shape : shapes)
      shape.n /= 4;
  return shapes;
}

struct CompileWork {
  double seconds;
  uint64_t bytes;
};

class CompileScalingTest : public DriverFixture {
 protected:
  void restart() {
    TearDown();
    SetUp();
  }

  // The least processor time and heap bytes of three compiles of the text,
  // each in a fresh interpreter after the earlier text, nothing run.
  CompileWork compile_work(const std::string& earlier, const std::string& text) {
    CompileWork least{1e9, UINT64_MAX};
    for (int run = 0; run < 3; run++) {
      restart();
      script_execute_flag = 0;
      if (!earlier.empty()) {
        EXPECT_TRUE(game(earlier)) << messages().substr(0, 300);
      }
      ThreadProcessorClock clock;
      uint64_t bytes = ThreadHeapBytesAllocated();
      ProcessorTime start = clock.Now();
      game(text);
      least.seconds = std::min(least.seconds, InSeconds(clock.Now() - start));
      least.bytes = std::min(least.bytes, ThreadHeapBytesAllocated() - bytes);
    }
    return least;
  }

  // How many times the work of the text at n the text at 4n takes.
  template <typename Text>
  std::pair<double, double> growth(const Text& earlier, const Text& text, int n) {
    CompileWork small = compile_work(earlier ? earlier(n) : "", text(n));
    CompileWork large = compile_work(earlier ? earlier(4 * n) : "", text(4 * n));
    return {large.seconds / std::max(small.seconds, 1e-6), double(large.bytes) / double(std::max<uint64_t>(small.bytes, 1))};
  }

  // The growth that measure(size) gives from `n`, measured again while it
  // passes the bound but not two and a half times the bound, and from twice
  // the items once it did. A busy machine may slow the larger compile now
  // and then; and the smaller text may stay within what the larger
  // outgrows, which a loaded machine makes the larger alone pay for: the
  // caches, the pages the allocator keeps, the size from which a code array
  // takes pages of its own (at 1,000 items the wide structs' compile takes 2
  // fresh pages, at 4,000 it takes 285; on this virtual machine at a load
  // of 20 a fresh page costs 20 to 70 us, and the growth came to 7 to 12
  // with instructions growing 3.6 times). From twice the items both sizes
  // stand past those steps. A walk per item grows sixteenfold at any size.
  template <typename Measure>
  auto settled_growth(Measure measure, int n, double bound) {
    auto grown = measure(n);
    for (int attempt = 1; attempt < 3 && grown_time(grown) >= bound && grown_time(grown) <= 2.5 * bound; attempt++)
      grown = measure(2 * n);
    return grown;
  }
  static double grown_time(double grown) { return grown; }
  static double grown_time(const std::pair<double, double>& grown) { return grown.first; }

  // The growth of a text of plain statements of about the same length.
  double baseline_growth() {
    static double growth_seen = 0;
    if (growth_seen == 0) {
      std::function<std::string(int)> none = nullptr;
      std::function<std::string(int)> plain = PlainStatementsText;
      growth_seen = growth(none, plain, kSanitizedBuild ? 5000 : 20000).first;
    }
    return growth_seen;
  }

  // The result of a clean shape at n items, with its text's messages.
  long result_of(const CompileShape& shape, int n) {
    restart();
    if (shape.earlier) {
      EXPECT_TRUE(game(shape.earlier(n))) << messages().substr(0, 300);
    }
    messages().clear();
    EXPECT_TRUE(game(shape.text(n) + "run();")) << shape.name << ": " << messages().substr(0, 300);
    EXPECT_EQ(messages(), "") << shape.name;
    return vm_result().i[0];
  }

  // Compiles the texts one by one; the number that failed.
  int compile_texts(const std::vector<NamedText>& texts) {
    int failed = 0;
    for (const NamedText& text : texts)
      if (!(text.file.empty() ? game(text.text) : script_compile_named(text.text.c_str(), text.file.c_str())))
        failed++;
    return failed;
  }

  // The least processor time of three compiles of the shape's texts at n,
  // each in a fresh interpreter after the earlier text, nothing run.
  double texts_seconds(const TextsShape& shape, int n) {
    std::string earlier = shape.earlier(n);
    std::vector<NamedText> texts = shape.texts(n);
    double least = 1e9;
    for (int run = 0; run < 3; run++) {
      restart();
      script_execute_flag = 0;
      EXPECT_TRUE(game(earlier)) << messages().substr(0, 300);
      ThreadProcessorClock clock;
      ProcessorTime start = clock.Now();
      compile_texts(texts);
      least = std::min(least, InSeconds(clock.Now() - start));
    }
    return least;
  }

  void check_texts(TextsShape shape) {
    SCOPED_TRACE(shape.name);
    double time_bound = std::max(8.0, 1.5 * baseline_growth());
    if (kSanitizedBuild)
      shape.n /= 4;
    for (int n : {shape.n, 4 * shape.n}) {
      restart();
      ASSERT_TRUE(game(shape.earlier(n))) << messages().substr(0, 300);
      messages().clear();
      EXPECT_EQ(compile_texts(shape.texts(n)), shape.failures(n)) << messages().substr(0, 300);
      EXPECT_TRUE(symbol_index_consistent());
      messages().clear();
      EXPECT_TRUE(game(shape.last(n) + "run();")) << messages().substr(0, 300);
      EXPECT_EQ(messages(), "");
      EXPECT_EQ(vm_result().i[0], shape.expected(n)) << "at " << n;
    }
    double grown = settled_growth(
        [&](int n) { return texts_seconds(shape, 4 * n) / std::max(texts_seconds(shape, n), 1e-6); }, shape.n,
        time_bound);
    RecordProperty("growth", std::to_string(grown));
    EXPECT_LT(grown, time_bound) << "processor time at " << 4 * shape.n << " against " << shape.n;
  }

  int messages_named(const std::string& text, const char* what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      count++;
    return count;
  }
};

TEST_F(CompileScalingTest, EveryShapeCompilesRightAtNAndFourNInLinearWork) {
  double plain = baseline_growth();
  // Linear work grows about fourfold; a walk per item sixteenfold.
  double time_bound = std::max(8.0, 1.5 * plain);
  for (const CompileShape& shape : scaled_shapes()) {
    SCOPED_TRACE(shape.name);
    for (int n : {shape.n, 4 * shape.n}) {
      if (shape.message) {
        restart();
        if (shape.earlier) {
          EXPECT_TRUE(game(shape.earlier(n)));
        }
        messages().clear();
        EXPECT_FALSE(game(shape.text(n)));
        EXPECT_EQ(messages_named(messages(), shape.message), shape.refused(n)) << messages().substr(0, 300);
      } else {
        EXPECT_EQ(result_of(shape, n), shape.expected(n)) << "at " << n;
      }
    }
    std::pair<double, double> grown =
        settled_growth([&](int n) { return growth(shape.earlier, shape.text, n); }, shape.n, time_bound);
    std::string key = "growth_" + std::string(shape.name);
    std::replace(key.begin(), key.end(), ' ', '_');
    RecordProperty(key, std::to_string(grown.first) + " time, " + std::to_string(grown.second) + " bytes");
    EXPECT_LT(grown.first, time_bound) << "processor time at " << 4 * shape.n << " items against " << shape.n
                                       << " (plain statements: " << plain << ")";
    if (HeapCounted()) {
      EXPECT_LT(grown.second, 6.0) << "heap bytes at " << 4 * shape.n << " items against " << shape.n;
    }
  }
}

// Many small texts cost what each makes and touches, not what the table
// holds. The results are right at n and 4n, the index agrees with the
// chains, and the work at 4n stays well below sixteen times that at n.
TEST_F(CompileScalingTest, FailedTextsAfterALargeOneRollBackWhatTheyMadeInLinearWork) {
  // Each failed script gives back its symbols and blocks without a walk of
  // all of the table's or of the tracked records.
  check_texts(TextsShapes()[0]);
}

TEST_F(CompileScalingTest, LookUpsPassOverTheStaticsOfOtherSourcesInLinearWork) {
  // Look-ups of a global name from the main source pass over the statics of
  // that name of thousands of other sources without a walk of them, and
  // each source finds its own.
  check_texts(TextsShapes()[1]);
}

// A switch of many cases finds the case of its value by halves: a run that
// takes each of n cases four times, and twice as many values no case holds,
// works at 4n cases well under sixteen times what it works at n, which a
// walk of the cases for each value gives. The cases of the largest and the
// smallest word stand at the ends of the table.
TEST_F(CompileScalingTest, ASwitchOfManyCasesFindsItsCaseWithoutAWalk) {
  auto text = [](int n) {
    std::string s = "long sw(long k) { switch (k) {\ncase 2147483647: return 7;\n";
    for (int i = 0; i < n; i++)
      s += "case " + std::to_string(3 * i - n) + ": return " + std::to_string(i % 11) + ";\n";
    s += "case -2147483647 - 1: return 9;\ndefault: return 100; } }\n";
    s += "long run(void) { long s = sw(2147483647) + sw(-2147483647 - 1); long r;\n";
    s += "for (r = 0; r < " + std::to_string(12 * n) + "; r++) s += sw(r % " + std::to_string(3 * n) + " - " +
         std::to_string(n) + ");\nreturn s; }\n";
    return s;
  };
  auto expected = [](int n) {
    long sum = 7 + 9;
    for (long r = 0; r < 12L * n; r++) {
      long shifted = r % (3L * n);
      sum += shifted % 3 == 0 ? (shifted / 3) % 11 : 100;
    }
    return sum;
  };
  auto seconds = [&](int n) {
    std::string program = text(n) + "run();";
    double least = 1e9;
    for (int run = 0; run < 3; run++) {
      restart();
      messages().clear();
      ThreadProcessorClock clock;
      ProcessorTime start = clock.Now();
      EXPECT_TRUE(game(program)) << messages().substr(0, 300);
      least = std::min(least, InSeconds(clock.Now() - start));
      EXPECT_EQ(messages(), "");
      EXPECT_EQ(vm_result().i[0], expected(n)) << "at " << n;
    }
    return least;
  };
  const int n = kSanitizedBuild ? 800 : 3000;
  double time_bound = std::max(8.0, 1.5 * baseline_growth());
  double grown = settled_growth(
      [&](int size) {
        double small = seconds(size), large = seconds(4 * size);
        RecordProperty("ms", std::to_string(1e3 * small) + ", " + std::to_string(1e3 * large));
        return large / std::max(small, 1e-6);
      },
      n, time_bound);
  RecordProperty("growth", std::to_string(grown));
  EXPECT_LT(grown, time_bound) << "processor time at " << 4 * n << " cases against " << n;
}

// A nest puts a little code in front of what the levels inside it made: a
// call around a call, an operand left of a parenthesised right operand, a
// condition around a conditional. Each level costs what it adds: at 4n
// levels the work stays well below sixteen times that at n, which a copy of
// the inner levels' code at every level gives (4n within the stack of every
// build, and the code of each below the size from which arrays take pages
// of their own, whose first touches would weigh on the larger only).
TEST_F(CompileScalingTest, NestsCompileInLinearWork) {
  struct Nest {
    const char* name;
    std::function<std::string(int)> text;
    std::function<long(int)> expected;
  };
  auto repeat = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; i++)
      text += piece;
    return text;
  };
  const Nest nests[] = {
      {"calls",
       [&](int n) {
         return "long up(long x) { return x + 1; }\nlong run(void) { return " + repeat("up(", n) + "0" +
                repeat(")", n) + "; }\n";
       },
       [](int n) { return long(n); }},
      {"right operands",
       [&](int n) { return "long run(void) { long r = 1; return " + repeat("r + (", n) + "r" + repeat(")", n) + "; }\n"; },
       [](int n) { return long(n) + 1; }},
      {"conditionals",
       [&](int n) {
         return "long run(void) { long v = 1; return " + repeat("v ? ", n) + "5" + repeat(" : v", n) + "; }\n";
       },
       [](int) { return 5L; }},
  };
  const int n = kSanitizedBuild ? 60 : 250;
  double time_bound = std::max(8.0, 1.5 * baseline_growth());
  std::function<std::string(int)> none = nullptr;
  for (const Nest& nest : nests) {
    SCOPED_TRACE(nest.name);
    for (int size : {n, 4 * n}) {
      restart();
      messages().clear();
      EXPECT_TRUE(game(nest.text(size) + "run();")) << messages().substr(0, 300);
      EXPECT_EQ(messages(), "");
      EXPECT_EQ(vm_result().i[0], nest.expected(size)) << "at " << size;
    }
    std::pair<double, double> grown =
        settled_growth([&](int size) { return growth(none, nest.text, size); }, n, time_bound);
    std::string key = "growth_" + std::string(nest.name);
    std::replace(key.begin(), key.end(), ' ', '_');
    RecordProperty(key, std::to_string(grown.first) + " time, " + std::to_string(grown.second) + " bytes");
    EXPECT_LT(grown.first, time_bound) << "processor time at " << 4 * n << " levels against " << n;
    if (HeapCounted()) {
      EXPECT_LT(grown.second, 6.0) << "heap bytes at " << 4 * n << " levels against " << n;
    }
  }
}

// A text that redeclares and defines what an earlier text declared, then
// fails, is rolled back in work that grows linearly too, and leaves the
// earlier text's declarations as they were: the names stand in the table as
// before, and a later text defines and calls them.
TEST_F(CompileScalingTest, AFailedTextOfManyRedeclarationsRollsBackInLinearWork) {
  std::function<std::string(int)> earlier = DeclarationsText;
  std::function<std::string(int)> failed = FailedRedefinitionsText;
  const int n = kSanitizedBuild ? 1500 : 6000;
  for (int size : {n, 4 * n}) {
    restart();
    ASSERT_TRUE(game(earlier(size))) << messages().substr(0, 300);
    // A tag named like a function declared before it stands first among
    // the symbols of their name; the failed text's definition, which
    // completes the declaration, puts the function first.
    ASSERT_TRUE(game("long g(short y); struct g { long a; };")) << messages();
    ASSERT_NE(symbol_first_named("g"), nullptr);
    EXPECT_EQ(symbol_first_named("g")->name_space, NAME_SPACE_TAG);
    EXPECT_FALSE(game("long g(long x) { return x + 1; }\n" + failed(size)));
    EXPECT_TRUE(symbol_index_consistent());
    EXPECT_EQ(symbol_journal_size(), 0u);
    ASSERT_NE(symbol_first_named("g"), nullptr);
    EXPECT_EQ(symbol_first_named("g")->name_space, NAME_SPACE_TAG);
    EXPECT_EQ(symbol_lookup(NAME_SPACE_ORDINARY, "broken"), nullptr);
    Symbol* first = symbol_lookup(NAME_SPACE_ORDINARY, "f0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->defined, 0);
    messages().clear();
    EXPECT_TRUE(game("long g(long x) { return x + 1; }\n" + DefinitionsAndCallsText(size) + LastTypedefName(size) +
                     " t = 2; run() + t + g(10);"))
        << messages().substr(0, 300);
    EXPECT_EQ(vm_result().i[0], DefinitionsAndCallsResult(size) + 2 + 11);
    EXPECT_TRUE(symbol_index_consistent());
    // Defined by a text that compiled, the function stays first.
    ASSERT_NE(symbol_first_named("g"), nullptr);
    EXPECT_EQ(symbol_first_named("g")->name_space, NAME_SPACE_ORDINARY);
  }
  const double time_bound = std::max(8.0, 1.5 * baseline_growth());
  std::pair<double, double> grown =
      settled_growth([&](int size) { return growth(earlier, failed, size); }, n, time_bound);
  RecordProperty("growth", std::to_string(grown.first) + " time, " + std::to_string(grown.second) + " bytes");
  EXPECT_LT(grown.first, time_bound);
  if (HeapCounted()) {
    EXPECT_LT(grown.second, 6.0);
  }
}

// gcc -m32 builds each clean shape, and its program prints what run() gives
// (at a quarter of the items, which the results' formulas take as well).
TEST_F(CompileScalingTest, GccBuildsTheShapesToTheSameResults) {
  if (!gcc_oracle_available())
    GTEST_SKIP() << "gcc -m32 is not available";
  for (const CompileShape& shape : scaled_shapes()) {
    if (shape.message)
      continue;
    SCOPED_TRACE(shape.name);
    int n = shape.n / 4;
    std::string program = (shape.earlier ? shape.earlier(n) : "") + shape.text(n) +
                          "int main(void) { out_i(run()); return 0; }\n";
    std::optional<std::string> printed = gcc_oracle_run(program);
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ(*printed, std::to_string(shape.expected(n)) + "\n");
  }
  // Those of many texts whose sources are one program.
  TextsShape failed = TextsShapes()[0];
  int n = failed.n / 16;
  std::optional<std::string> printed =
      gcc_oracle_run(failed.earlier(n) + failed.last(n) + "int main(void) { out_i(run()); return 0; }\n");
  ASSERT_TRUE(printed.has_value());
  EXPECT_EQ(*printed, std::to_string(failed.expected(n)) + "\n");
}

}  // namespace
