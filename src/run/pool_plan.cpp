/*
 * Builds the plan of a pool run and the texts of its status rows. process_settings_for turns a
 * request into step flags, and from_steps derives a row's start states and column indexes from
 * them. make_plan keeps the first of each group of paths that share a folder and stem and turns
 * the later ones into skip errors. The state texts convert both ways between StepState and a row's
 * text columns.
 */
#include "run/pool_plan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <utility>

namespace tw {

namespace fs = std::filesystem;

std::string lower_case(std::string s) {
    // Casting to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int row_step_index(Step step) noexcept {
    for (size_t i = 0; i < ROW_STEPS.size(); ++i)
        if (ROW_STEPS[i] == step) return static_cast<int>(i);
    // Returns -1 for a step that has no column in a status row.
    return -1;
}

namespace {
constexpr std::array<std::pair<StepState, std::string_view>, 5> STATE_TEXTS = {{
    {StepState::NotInRun, "-"},
    {StepState::Queued, "Queued"},
    {StepState::Processing, "Processing"},
    {StepState::Done, "Done"},
    {StepState::Failed, "Failed"},
}};
}  // namespace

std::string_view step_state_text(StepState state) noexcept {
    for (const auto& [s, text] : STATE_TEXTS)
        if (s == state) return text;
    // A state outside the table shows as "-", the same text as NotInRun.
    return "-";
}

std::optional<StepState> step_state_from_text(std::string_view text) noexcept {
    for (const auto& [s, t] : STATE_TEXTS)
        if (t == text) return s;
    return std::nullopt;
}

std::vector<std::string> status_row_texts(const StatusRow& row) {
    std::vector<std::string> out{row.name};
    for (StepState s : row.steps) out.emplace_back(step_state_text(s));
    return out;
}

StatusRow status_row_from_texts(const std::vector<std::string>& texts) {
    StatusRow row;
    if (!texts.empty()) row.name = texts[0];
    // Missing texts leave a step at its default state, unknown texts become NotInRun, and extra
    // texts are ignored.
    for (size_t i = 0; i < row.steps.size() && i + 1 < texts.size(); ++i)
        row.steps[i] = step_state_from_text(texts[i + 1]).value_or(StepState::NotInRun);
    return row;
}

ProcessSettings ProcessSettings::from_steps(const std::array<bool, STEP_COUNT>& steps) {
    ProcessSettings ps;
    ps.steps = steps;
    ps.process_status_start_values.name = "name";
    for (size_t i = 0; i < steps.size(); ++i)
        ps.process_status_start_values.steps[i] = steps[i] ? StepState::Queued : StepState::NotInRun;
    // Column 0 is the name, and each step name's column is its index plus one, matching the layout
    // of status_row_texts.
    ps.process_status_value_index.emplace_back("name", 0);
    for (size_t i = 0; i < STEP_NAMES.size(); ++i)
        ps.process_status_value_index.emplace_back(std::string(STEP_NAMES[i]), static_cast<int>(i) + 1);
    return ps;
}

bool ProcessSettings::step(Step step) const {
    const int i = row_step_index(step);
    // Returns false for a step outside ROW_STEPS instead of reading out of range.
    return i >= 0 && steps[static_cast<size_t>(i)];
}

int ProcessSettings::index(std::string_view column) const {
    for (const auto& [c, i] : process_status_value_index)
        if (c == column) return i;
    return -1;
}

std::string pool_file_name(const std::string& path) { return fs::path(path).stem().string(); }

ProcessSettings process_settings_for(const RunRequest& request) {
    std::array<bool, STEP_COUNT> steps{};
    steps[0] = request.file_kind == FileKind::InputFile;
    // The average and the envelope are made from the H5 files that the
    // reading names (read ones, or saved from the printouts).
    steps[1] = request.file_kind == FileKind::OutputFile || request.asks(Product::H5File) ||
               request.asks(Product::Average) || request.asks(Product::Envelope);
    // Steps 2 to 5 follow these four products in order, and each one needs the results read, so it
    // turns on the reading step.
    const Product products[] = {Product::Visio, Product::Excel, Product::Route, Product::Plots};
    for (size_t i = 0; i < 4; ++i) {
        steps[2 + i] = request.asks(products[i]);
        if (steps[2 + i]) steps[1] = true;
    }
    return ProcessSettings::from_steps(steps);
}

Plan make_plan(const RunRequest& request) {
    Plan plan;
    plan.process_settings = process_settings_for(request);
    // seen and plan.paths grow together, so an index into seen finds the kept path it matched.
    std::vector<std::pair<std::string, std::string>> seen;  // (folder, stem) in lower case
    for (const std::string& path : request.paths) {
        const fs::path p(path);
        std::error_code ec;
        fs::path whole = fs::absolute(p, ec);
        // When the absolute path cannot be had, the path as given is used.
        if (ec) whole = p;
        const fs::path folder = whole.lexically_normal().parent_path();
        // Case is ignored in both parts and the extension is not in the key: x/Run.in and
        // X/run.out clash, and the second is skipped with an error naming the first, since their
        // products would share a name.
        const auto key = std::make_pair(lower_case(folder.string()), lower_case(p.stem().string()));
        const auto earlier = std::find(seen.begin(), seen.end(), key);
        if (earlier != seen.end()) {
            const std::string& first = plan.paths[static_cast<size_t>(earlier - seen.begin())];
            plan.skipped_paths.push_back(path);
            plan.skipped_errors.push_back(pool_file_name(path) + ": Not processed - " + p.filename().string() +
                                          " has the folder and name of " + fs::path(first).filename().string() +
                                          ", whose products it would replace");
            continue;
        }
        seen.push_back(key);
        plan.paths.push_back(path);
        plan.names.push_back(pool_file_name(path));
    }
    return plan;
}

}  // namespace tw
