// The corpus of C programs in the script dialect (tests/interpreter/compiler/
// corpus/*.c), each compiled and run by the interpreter and built by
// `gcc -m32 -fwrapv` in the same run; what the two print must be equal. A
// program must compile without any message. The programs keep to what the
// dialect and C share; the differences are tested in DialectTest.cpp.
#include "CompilerFixture.h"
#include "GccOracle.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

std::vector<std::string> corpus_programs() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(corpus_directory())) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".c" && name != "oracle_prelude.c")
            names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The interpreter's output of a program: the program text, then main().
std::string interpreter_output(const std::string &program, bool fuse, std::string *messages) {
    ScriptCompiler compiler;
    compiler.set_fuse(fuse);
    ScriptCompiler::output().clear();
    bool compiled = compiler.compile(program);
    *messages = compiler.messages();
    if (!compiled)
        return "<compile failed>";
    compiler.compile("main();");
    *messages += compiler.messages();
    return ScriptCompiler::output();
}

class GccCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GccCorpusTest, PrintsWhatGccBuildPrints) {
    if (!gcc_oracle_available())
        GTEST_SKIP() << "gcc -m32 is not available";
    std::string program = read_text_file(corpus_directory() + "/" + GetParam() + ".c");
    ASSERT_FALSE(program.empty());
    std::optional<std::string> expected = gcc_oracle_run(program);
    ASSERT_TRUE(expected.has_value()) << "gcc could not build " << GetParam();
    for (bool fuse : {false, true}) {
        std::string messages;
        std::string got = interpreter_output(program, fuse, &messages);
        EXPECT_EQ(messages, "") << GetParam() << (fuse ? " (fused)" : "");
        if (got != *expected) {
            // Show the first line that differs.
            size_t line = 1, at = 0;
            while (at < got.size() && at < expected->size() && got[at] == (*expected)[at]) {
                if (got[at] == '\n')
                    line++;
                at++;
            }
            ADD_FAILURE() << GetParam() << (fuse ? " (fused)" : "") << ": output differs from gcc's at line " << line
                          << "\n--- interpreter:\n" << got.substr(at > 200 ? at - 200 : 0, 400)
                          << "\n--- gcc:\n" << expected->substr(at > 200 ? at - 200 : 0, 400);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, GccCorpusTest, ::testing::ValuesIn(corpus_programs()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

}  // namespace
