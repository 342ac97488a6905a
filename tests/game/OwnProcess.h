// A scenario run in a process of its own (the test program again, as a death
// test runs it), so that its figures do not depend on the games of earlier
// tests in the same process: the chunks of their actors' records and nodes
// and the tables they grew stay with the process, and the scenario's makings
// would take different steps. Its figures come back through a file, its
// failures through its standard error.
#pragma once
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "GameTestSupport.h"

// Figures a scenario measured, by name.
using Figures = std::map<std::string, int64_t>;

class OwnProcess {
public:
    OwnProcess()
    {
        if (const char* given = std::getenv(kVariable)) {
            path_ = given;
        } else {
            own_.emplace();
            path_ = own_->path + "/figures.txt";
            setenv(kVariable, path_.c_str(), 1);
        }
    }
    ~OwnProcess()
    {
        if (own_)
            unsetenv(kVariable);
    }

    // In the process of its own: the scenario, its figures written, and the
    // end (1 when it failed).
    [[noreturn]] void Child(const std::function<void(Figures&)>& scenario)
    {
        Figures figures;
        // A death test's process reports no failure of its own.
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(&failures);
            scenario(figures);
        }
        for (int i = 0; i < failures.size(); i++) {
            const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
            std::fprintf(stderr, "%s:%d: %s\n", failure.file_name() ? failure.file_name() : "", failure.line_number(),
                         failure.message());
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        figures["peakResidentKiB"] = usage.ru_maxrss;
        std::ofstream out(path_);
        for (const auto& [name, value] : figures)
            out << name << ' ' << value << '\n';
        out.close();
        std::fflush(stderr);
        // No teardown: the process ends, and the sanitizers' leak check
        // would see the running game's objects as they stand.
        _exit(failures.size() > 0 ? 1 : 0);
    }
    // Back in this process: what the scenario measured.
    Figures Read() const
    {
        Figures figures;
        std::ifstream in(path_);
        std::string name;
        int64_t value = 0;
        while (in >> name >> value)
            figures[name] = value;
        return figures;
    }

private:
    static constexpr const char* kVariable = "PEL_TEST_SCENARIO_FIGURES";
    std::optional<ScratchFolder> own_;
    std::string path_;
};

