#include "analysis/TW_average.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/TW_analysis_util.h"
#include "core/numtext.h"
#include "table/metadata.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// SSA and SST keep their identifying texts.
bool keeps_texts(const std::string& code) { return code == "SSA" || code == "SST"; }

// Puts the first run's text columns in front of the columns of each table of
// `ts`, matched on the row index. The tables share one index (they are
// groupings of the same rows), so the rows are matched once.
void restore_texts(const std::vector<ResultTable*>& ts, const ResultTable& first) {
    ResultTable keys;
    keys.name = first.name;
    keys.index = first.index;
    for (const auto& c : first.columns)
        if (c.is_text()) keys.columns.push_back(c);
    if (keys.columns.empty() || ts.empty()) return;
    keys.drop_duplicates_keep_last();
    const std::vector<size_t> rows = ts.front()->align_rows(keys);
    std::vector<Column> texts;
    for (const auto& c : keys.columns) texts.push_back(c.take(rows));
    for (ResultTable* t : ts) {
        std::vector<Column> cols = texts;
        for (auto& c : t->columns) cols.push_back(std::move(c));
        t->columns = std::move(cols);
    }
}

// Every simulation time of a result: the Time level of each of its tables.
std::set<double> times_of(const ResultSet& data) {
    std::set<double> out;
    for (const auto& [code, table] : data) {
        const size_t k = table.level_pos("Time");
        if (k == npos) continue;
        const Column& time = table.index[k];
        for (size_t r = 0; r < table.rows(); ++r)
            if (!time.is_empty(r)) out.insert(time.as_double(r));
    }
    return out;
}

// The times as a status line lists them: all of a few, else the first five
// and the last.
std::string times_text(const std::vector<double>& times) {
    std::string out;
    for (size_t k = 0; k < times.size(); ++k) {
        if (times.size() > 10 && k == 5) {
            out += ", ...";
            k = times.size() - 1;
        }
        out += (out.empty() ? "" : ", ") + shortest_real(times[k]);
    }
    return out;
}

// A warning line for each result that lacks times another one holds (a run
// cut short): the mean, maximum and minimum at those times are of the others.
void warn_of_missing_times(const std::vector<std::string>& names, const std::vector<std::set<double>>& times,
                           StatusSink* gui) {
    std::set<double> all;
    for (const auto& t : times) all.insert(t.begin(), t.end());
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<double> missing;
        std::set_difference(all.begin(), all.end(), times[i].begin(), times[i].end(), std::back_inserter(missing));
        if (missing.empty()) continue;
        run_msg(gui, "Warning: " + names[i] + " lacks " + std::to_string(missing.size()) + " of the " +
                         std::to_string(all.size()) + " times the files hold (" + times_text(missing) +
                         "); the mean, maximum and minimum at those times are of the other files.");
    }
}

}  // namespace

AverageTables average_tables(const std::vector<const ResultTable*>& tables) {
    if (tables.empty()) throw std::invalid_argument("no tables to average");
    ResultTable all = ResultTable::concat(tables);
    // Texts take no part in a mean, maximum or minimum: leave them out of the sort.
    std::erase_if(all.columns, [](const Column& c) { return c.is_text(); });
    all.sort_index();  // one sort serves the three groupings
    std::vector<std::string> levels;
    for (const auto& lv : all.index) levels.push_back(lv.name);
    AverageTables out{all.group(levels, Agg::Mean), all.group(levels, Agg::Max), all.group(levels, Agg::Min)};
    if (keeps_texts(all.name)) {
        restore_texts({&out.mean, &out.max, &out.min}, *tables.front());
    }
    return out;
}

namespace {

ProductOutcome write_average(const std::vector<std::string>& paths, StatusSink* gui) {
    const size_t n = paths.size();
    if (n == 0) throw std::invalid_argument("there are no files to average");
    run_msg(gui, "Finding mean, max, and min of " + std::to_string(n) + " output files.");

    // Tables by code, in the first file's order.
    std::vector<std::pair<std::string, std::vector<ResultTable>>> collected;
    std::vector<fs::path> inputs;
    std::vector<std::string> names, made_from;
    std::vector<std::set<double>> times;
    OutputMetaData last_meta;
    std::optional<SesVersion> first_units;
    std::string first_name;
    for (size_t i = 0; i < n; ++i) {
        const std::string name = fs::path(paths[i]).filename().string();
        auto [data, meta] = read_h5_file(paths[i]);
        inputs.push_back(get_file_path_with_suffix(paths[i], ".h5"));
        names.push_back(name);
        made_from.push_back(input_file_line(inputs.back(), meta));
        times.push_back(times_of(data));
        const SesVersion units = meta.ses_version();
        if (i == 0) {
            first_units = units;
            first_name = name;
            for (const auto& [code, table] : data)
                if (!table.empty()) collected.emplace_back(code, std::vector<ResultTable>{});
        } else if (units.holds_ip_units() != first_units->holds_ip_units()) {
            const std::string text = "Error averaging output files! " + first_name + " is in " +
                                     unit_system_text(*first_units) + " units and " + name + " in " +
                                     unit_system_text(units) + " units.";
            run_failed(gui, text);
            throw ReportedFailure(text);
        }
        for (auto& entry : data) {
            const std::string& code = entry.first;
            ResultTable& table = entry.second;
            if (table.empty()) continue;
            auto it = std::find_if(collected.begin(), collected.end(), [&code](const auto& e) { return e.first == code; });
            if (it == collected.end())
                throw std::runtime_error("table " + code + " of " + name + " is not in the first file " + first_name);
            it->second.push_back(std::move(table));
        }
        run_msg(gui, "Parsed " + name + ", " + std::to_string(i + 1) + " of " + std::to_string(n) + " output files");
        last_meta = std::move(meta);
    }

    warn_of_missing_times(names, times, gui);

    ResultSet means, maxes, mins;
    for (const auto& [code, tables] : collected) {
        std::vector<const ResultTable*> parts;
        for (const auto& t : tables) parts.push_back(&t);
        AverageTables a = average_tables(parts);
        a.mean.name = a.max.name = a.min.name = code;
        means.set(code, std::move(a.mean));
        maxes.set(code, std::move(a.max));
        mins.set(code, std::move(a.min));
    }

    // The three workbooks are independent: each is built on its own thread
    // and its status lines are held back, then sent in the order Mean, Max,
    // Min once all three are done, as if they had been written in turn.
    const fs::path first(paths.front());
    const std::string tail = " of " + first.stem().string() + " and " + std::to_string(n - 1) + " others";
    const std::pair<const char*, const ResultSet*> books[] = {{"Mean", &means}, {"Max", &maxes}, {"Min", &mins}};
    HeldLines held[3];
    std::future<ProductOutcome> made[3];
    for (size_t k = 0; k < 3; ++k) {
        const std::string stem = books[k].first + tail;
        OutputMetaData meta = last_meta;
        meta.set("file_path", first.parent_path() / (stem + first.extension().string()));
        meta.erase(SES_MESSAGES_KEY);  // one file's messages say nothing of the average
        ProductTarget target{first.parent_path(), stem, inputs};
        made[k] = std::async(std::launch::async, [&data = *books[k].second, &sink = held[k], target = std::move(target),
                                                  meta = std::move(meta), &made_from] {
            return create_excel(target, data, meta, &sink, made_from);
        });
    }
    std::vector<std::filesystem::path> files;
    bool all_made = true;
    std::optional<std::string> failure;  // the first failure no line reported
    for (size_t k = 0; k < 3; ++k) {
        const ProductOutcome book = made[k].get();
        for (const auto& f : book.files()) files.push_back(f);
        if (!book.ok()) {
            all_made = false;
            if (!book.reported() && !failure) failure = book.reason();
        }
        held[k].send(gui);
    }
    if (failure) return ProductOutcome::failed(*failure);
    if (!all_made) return ProductOutcome::failed("not every workbook of the average was written", true);
    return ProductOutcome::made(std::move(files));
}

}  // namespace

ProductOutcome average_outputs(const std::vector<std::string>& paths, StatusSink* gui) {
    try {
        return write_average(paths, gui);
    } catch (const ReportedFailure& e) {
        return ProductOutcome::failed(e.what(), true);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
}

}  // namespace tw
