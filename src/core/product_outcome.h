// What a product writer did. Every writer (the H5 result file, the results
// workbook, the diagram and its exports, route data, the summary, the
// comparison and the average) returns one outcome: made, with the files it
// made, or failed, with the reason. The writer still sends its own progress
// and failure lines; the caller decides what the failure means for its step
// and sends the step's status lines.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tw {

class [[nodiscard]] ProductOutcome {
public:
    // The product is in place: its files, main file first (none when there
    // was nothing to make, e.g. route data of a run without trains).
    static ProductOutcome made(std::vector<std::filesystem::path> files = {}) {
        ProductOutcome o;
        o.files_ = std::move(files);
        return o;
    }
    // The product was not made. `reported`: the writer's own failure line
    // has already told the user.
    static ProductOutcome failed(std::string reason, bool reported = false) {
        ProductOutcome o;
        o.failure_ = std::move(reason);
        o.reported_ = reported;
        return o;
    }

    // A file made besides the main one (an export of a drawing).
    void add_file(std::filesystem::path file) { files_.push_back(std::move(file)); }
    // A part that failed although the main file may be in place (an export,
    // a table that could not be built). The first failure is kept.
    void add_failure(std::string reason, bool reported) {
        if (failure_) return;
        failure_ = std::move(reason);
        reported_ = reported;
    }

    // Nothing failed.
    bool ok() const noexcept { return !failure_.has_value(); }
    // The main file is in place (also when a later part failed).
    bool made_file() const noexcept { return !files_.empty(); }
    const std::vector<std::filesystem::path>& files() const noexcept { return files_; }
    // Why it failed; "" when nothing failed.
    const std::string& reason() const noexcept {
        static const std::string none;
        return failure_ ? *failure_ : none;
    }
    // The failure was told by the writer's own failure line.
    bool reported() const noexcept { return reported_; }

private:
    ProductOutcome() = default;
    std::vector<std::filesystem::path> files_;
    std::optional<std::string> failure_;
    bool reported_ = false;
};

// Raised inside a writer after its failure line was sent; the writer turns
// it into ProductOutcome::failed(what, reported = true).
struct ReportedFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tw
