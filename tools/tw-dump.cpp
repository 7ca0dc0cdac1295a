// tw-dump: parse one SES printout and show what the parser made of it.
//
//   tw-dump PRINTOUT|H5FILE [--convert IP_TO_SI|SI_TO_IP] [--csv DIR] [--h5] [--xlsx]
//
// Prints, per table of the ResultSet, its code, index levels, columns with
// their element types and row count, then output_meta_data as JSON (tables as
// their shape and first rows). With --csv every table is written as
// DIR/CODE.csv (index levels as leading columns, reals in shortest round-trip
// text, empty cells empty) and the metadata as DIR/metadata.json (tables in
// full). --h5 and --xlsx then write the H5 result file and the results
// workbook beside the printout, printing their status lines. A file ending in
// .h5 is read as an H5 result file instead of being parsed; its products go
// beside it, named from the stored printout. Exits with status 1 and the
// failure text when parsing fails, with status 1 when a product asked for was
// not made, and with 2 on a usage error.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/status.h"
#include "parser/TW_parser.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"
#include "core/numtext.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// An empty printout means none was named yet; an empty csv_dir means no CSV output.
struct Options {
    fs::path printout;
    tw::Conversion convert = tw::Conversion::None;
    fs::path csv_dir;
    bool h5 = false;
    bool xlsx = false;
};

// ---- text of cells ----

std::string cell_text(const tw::Column& c, size_t r) {
    // A NaN real and a null text both become an empty cell; every column that is neither real nor
    // text is read through its integer vector i.
    if (c.is_real()) return std::isnan(c.f[r]) ? std::string() : tw::shortest_real(c.f[r]);
    if (c.is_text()) return c.s_null[r] ? std::string() : c.s[r];
    return std::to_string(c.i[r]);
}

json cell_json(const tw::Column& c, size_t r) {
    // Mirrors cell_text for JSON: NaN and null text become JSON null instead of "".
    if (c.is_real()) return std::isnan(c.f[r]) ? json(nullptr) : json(c.f[r]);
    if (c.is_text()) return c.s_null[r] ? json(nullptr) : json(c.s[r]);
    return json(c.i[r]);
}

std::string csv_field(const std::string& s) {
    // Quoting happens only for a comma, quote, CR or LF; inner quotes are doubled, so a"b becomes
    // "a""b" while 1.5 stays as is.
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// ---- tables ----

json table_json(const tw::ResultTable& t, size_t max_rows) {
    // Rows list index levels before columns, and at most max_rows rows are kept. The key is "data"
    // when every row fits and "head" when cut: with max_rows 5, a 3-row table gives "data", a
    // 12-row one "head" with 5 rows.
    json j;
    json idx = json::array(), cols = json::array();
    for (const auto& l : t.index) idx.push_back(l.name + ":" + tw::coltype_name(l.type));
    for (const auto& c : t.columns) cols.push_back(c.name + ":" + tw::coltype_name(c.type));
    j["index"] = idx;
    j["columns"] = cols;
    j["rows"] = t.rows();
    json rows = json::array();
    for (size_t r = 0; r < std::min(max_rows, t.rows()); ++r) {
        json row = json::array();
        for (const auto& l : t.index) row.push_back(cell_json(l, r));
        for (const auto& c : t.columns) row.push_back(cell_json(c, r));
        rows.push_back(std::move(row));
    }
    j[max_rows >= t.rows() ? "data" : "head"] = rows;
    return j;
}

void print_table_shape(const std::string& code, const tw::ResultTable& t) {
    std::cout << code << ": " << t.rows() << " rows\n  index:";
    for (const auto& l : t.index) std::cout << ' ' << l.name << ':' << tw::coltype_name(l.type);
    std::cout << "\n  columns:";
    for (const auto& c : t.columns) std::cout << ' ' << c.name << ':' << tw::coltype_name(c.type);
    std::cout << '\n';
}

void write_csv(const fs::path& file, const tw::ResultTable& t) {
    // Throws when the file cannot be opened; the header holds index level names, then column
    // names.
    std::ofstream out(file, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    bool first = true;
    auto sep = [&] {
        if (!first) out << ',';
        first = false;
    };
    for (const auto& l : t.index) sep(), out << csv_field(l.name);
    for (const auto& c : t.columns) sep(), out << csv_field(c.name);
    out << '\n';
    std::string line;
    for (size_t r = 0; r < t.rows(); ++r) {
        line.clear();
        bool f = true;
        // The row's comma flag f is reset for every row, so each line starts without a separator.
        auto add = [&](const tw::Column& c) {
            if (!f) line += ',';
            f = false;
            line += csv_field(cell_text(c, r));
        };
        for (const auto& l : t.index) add(l);
        for (const auto& c : t.columns) add(c);
        line += '\n';
        out << line;
    }
}

// ---- metadata ----

json meta_json(const tw::OutputMetaData& meta, size_t max_rows) {
    // Each metadata value's alternative is mapped by std::visit: empty to null, paths to strings,
    // IntKeyMap to an object keyed by the decimal integer with each inner value visited again, a
    // table pointer to table_json or null when empty, and all else straight to JSON. Ordered JSON
    // keeps the metadata's iteration order.
    json j = json::object();
    for (const auto& [key, value] : meta) {
        j[key] = std::visit(
            [&](const auto& v) -> json {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
                else if constexpr (std::is_same_v<T, fs::path>) return v.string();
                else if constexpr (std::is_same_v<T, tw::IntKeyMap>) {
                    json m = json::object();
                    for (const auto& [k, x] : v)
                        m[std::to_string(k)] = std::visit([](const auto& y) { return json(y); }, x);
                    return m;
                } else if constexpr (std::is_same_v<T, std::shared_ptr<tw::ResultTable>>) {
                    return v ? table_json(*v, max_rows) : json(nullptr);
                } else {
                    return json(v);
                }
            },
            value);
    }
    return j;
}

// ---- command line ----

int usage(const char* msg) {
    // Returns 2 so main can return the call directly as the usage exit status.
    if (msg) std::cerr << "tw-dump: " << msg << '\n';
    std::cerr << "usage: tw-dump PRINTOUT|H5FILE [--convert IP_TO_SI|SI_TO_IP] [--csv DIR] [--h5] [--xlsx]\n";
    return 2;
}

struct Flag {
    const char* name;
    // takes_value false means set is called with an empty string and no argument is consumed.
    std::function<bool(Options&, const std::string&)> set;  // false: bad value
    bool takes_value = true;
};

const std::vector<Flag>& flags() {
    static const std::vector<Flag> f = {
        {"--convert",
         [](Options& o, const std::string& v) {
             const std::optional<tw::Conversion> c = tw::conversion_from_name(v);
             // An unknown name and None are both refused, so --convert must name an actual
             // conversion.
             if (!c || *c == tw::Conversion::None) return false;
             o.convert = *c;
             return true;
         }},
        {"--csv",
         [](Options& o, const std::string& v) {
             o.csv_dir = v;
             // An empty directory is refused because an empty csv_dir means no CSV output.
             return !v.empty();
         }},
        {"--h5", [](Options& o, const std::string&) { return o.h5 = true; }, false},
        {"--xlsx", [](Options& o, const std::string&) { return o.xlsx = true; }, false},
    };
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int a = 1; a < argc; ++a) {
        std::string arg = argv[a];
        const Flag* flag = nullptr;
        for (const auto& f : flags())
            if (arg == f.name) flag = &f;
        if (flag && !flag->takes_value) {
            flag->set(opt, std::string());
        } else if (flag) {
            // The value is always the next argument, so "--csv --h5" takes "--h5" as the folder.
            if (a + 1 >= argc) return usage(("missing value for " + arg).c_str());
            if (!flag->set(opt, argv[++a])) return usage(("bad value for " + arg).c_str());
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else if (opt.printout.empty()) {
            opt.printout = arg;
        } else {
            return usage("only one printout");
        }
    }
    if (opt.printout.empty()) return usage(nullptr);

    tw::ParseResult res;
    std::string ext = opt.printout.extension().string();
    // Lower-casing lets ".H5" be read as an H5 result file too.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool stored = ext == ".h5";
    try {
        if (stored) {
            // An H5 file is read back as stored; --convert is passed only to parse_file, so it
            // does not change stored results.
            tw::H5Contents stored_results = tw::read_h5_contents(opt.printout);
            res.data = std::move(stored_results.data);
            res.meta = std::move(stored_results.meta);
            res.inputs = std::move(stored_results.inputs);
        } else {
            res = tw::parse_file(opt.printout, nullptr, opt.convert);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    if (res.data.empty()) std::cout << "(no tables)\n";
    for (const auto& [code, table] : res.data) print_table_shape(code, table);
    // One key per line, each value on its line.
    json mj = meta_json(res.meta, 5);
    std::cout << "{\n";
    size_t k = 0;
    for (const auto& [key, value] : mj.items())
        std::cout << "  " << json(key).dump() << ": " << value.dump() << (++k < mj.size() ? ",\n" : "\n");
    std::cout << "}\n";

    if (!opt.csv_dir.empty()) {
        try {
            fs::create_directories(opt.csv_dir);
            for (const auto& [code, table] : res.data) write_csv(opt.csv_dir / (code + ".csv"), table);
            std::ofstream mj(opt.csv_dir / "metadata.json", std::ios::binary);
            // static_cast<size_t>(-1) is the largest size_t, so every table is written in full
            // under "data".
            mj << meta_json(res.meta, static_cast<size_t>(-1)).dump(2) << '\n';
            // Checked after writing, so failing to open or to write both leave the stream false.
            if (!mj) throw std::runtime_error("cannot write metadata.json");
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 1;
        }
    }
    // Without --h5 or --xlsx the run ends here with status 0, even after writing CSV.
    if (!opt.h5 && !opt.xlsx) return 0;
    const std::string name = opt.printout.filename().string();
    tw::StdoutSink sink;
    tw::ProductTarget target;
    try {
        // Products of an H5 file go beside that file, named from the stored printout; otherwise
        // the target is derived from the parsed metadata alone.
        target = stored ? tw::products_beside_h5(opt.printout, res.meta)
                        : tw::products_beside_printout(res.meta);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    if (opt.h5) {
        const tw::ProductOutcome saved = tw::save_h5_file(res.data, res.meta, target, res.inputs);
        // The status line goes through the sink; the final exit status is read from sink.failed().
        if (saved.ok())
            tw::run_done(&sink, "Created H5 File for " + name + ".");
        else
            tw::run_failed(&sink, "ERROR creating H5 File for " + name + ": " + saved.reason());
    }
    if (opt.xlsx) {
        const tw::ProductOutcome book = tw::create_excel(target, res.data, res.inputs, res.meta, &sink);
        // create_excel gets the sink itself; when it already reported its failure, no second line
        // is sent, otherwise a generic line goes to the sink and the reason to stderr.
        if (!book.ok() && !book.reported()) {
            tw::run_failed(&sink, "ERROR creating Excel file " + name + ".xlsx.  Try closing this file in excel and process again");
            std::cerr << book.reason() << '\n';
        }
    }
    return sink.failed() ? 1 : 0;
}
