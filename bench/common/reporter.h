// Google Benchmark's console output, each run also handed to a function as it is printed: for
// the figures a benchmark works out from its runs and prints at its end.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <utility>
#include <vector>

namespace orva::bench {

class KeepingReporter : public benchmark::ConsoleReporter {
public:
    explicit KeepingReporter(std::function<void(const Run&)> keep) : keep_(std::move(keep)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            keep_(run);
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::function<void(const Run&)> keep_;
};

} // namespace orva::bench
