// Reading one SES printout: the unit system it is printed in, then
// parse_file, which reads the forms, runs the time-step scan and the summary
// blocks, and assembles the tables. The text itself is in printout_text.cpp,
// the line layouts in TW_parser_layouts.cpp, the scan in TW_parser_scan.cpp.
#include "parser/TW_parser.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <system_error>

#include "core/status.h"
#include "core/two_parts.h"
#include "parser/TW_conversion.h"
#include "parser/TW_input_tables.h"
#include "parser/TW_parser_scan.h"
#include "parser/TW_ses_messages.h"
#include "parser/scan_util.h"
#include "platform/file_bytes.h"
#include "platform/memory.h"

namespace tw {

using scan::Cur;
using scan::is_blank;
using scan::is_digit;
using sv = std::string_view;

// ------------------------------------------------------------------- version

SesVersion select_version(const Lines& lines) {
    // "VERSION 4.1" comes last: SES 4.1 builds that print their banner in
    // capitals ("VERSION 4.10GF") carry none of the other markers, and SI
    // printouts name "VERSION 6" on their second line, well before it.
    static constexpr std::pair<sv, UnitState> MARKERS[] = {{"SES VER 4.", UnitState::IP},
                                                           {"VERSION 6", UnitState::SI},
                                                           {"Version 4.10", UnitState::IP},
                                                           {"OpenSES", UnitState::IP},
                                                           {"VERSION 4.1", UnitState::IP}};
    size_t n = std::min<size_t>(lines.size(), 68);
    for (size_t i = 0; i < n; ++i)
        for (const auto& [marker, version] : MARKERS)
            if (scan::contains(lines[i], marker)) return version;
    // No marker (a build printing its own banner): the units the forms print in.
    if (std::optional<SesVersion> v = version_from_units(lines)) return *v;
    return UnitState::SI;
}

// ---------------------------------------------------------------- parse_file

namespace {

std::string local_file_time(const std::filesystem::path& p) {
    std::error_code ec;
    std::time_t t;
    auto ft = std::filesystem::last_write_time(p, ec);
    if (ec) {
        t = std::time(nullptr);
    } else {
        auto sys = std::chrono::file_clock::to_sys(ft);
        t = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
    }
    std::tm tm{};
    if (std::tm* lt = std::localtime(&t)) tm = *lt;
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d, %H:%M:%S", &tm);
    return std::string(buf, n);
}

MetaValue table_or_null(const std::shared_ptr<ResultTable>& t) {
    if (t) return t;
    return std::monostate{};
}

// Runs one guarded form step: a failure sends its message, with the
// failure's own text as its reason, and the parse goes on.
template <class F>
void guarded(StatusSink* gui, const char* message, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        run_msg_with_reason(gui, message, e.what());
    }
}

// What SES said of the run, once the time steps are read: that it only
// verified the input (when the printout holds a time step to read; without
// one the reader says the simulation never started), and each of its
// messages.
void tell_ses_messages(StatusSink* gui, const std::string& name, const SesMessages& ses, bool started,
                       const std::vector<SesMessage>& checks) {
    if (started && ses.run == SesRun::VerificationOnly) run_msg(gui, verification_only_message(name));
    for (const SesMessage& m : ses.messages) run_msg(gui, ses_message_warning(name, m));
    for (const SesMessage& m : checks) run_msg(gui, ses_message_warning(name, m));
}

size_t char_count(sv line) {
    size_t n = 0;
    for (char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The lines with every over-long line made empty (its number kept), and the
// warning naming them; the lines themselves when there is none.
const Lines& without_long_lines(const Lines& lines, Lines& copy, const std::string& name, StatusSink* gui) {
    DamageLog long_lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() <= MAX_LINE_CHARS || char_count(lines[i]) <= MAX_LINE_CHARS) continue;
        if (long_lines.empty()) copy = lines;
        copy[i] = "\n";
        long_lines.row(i + 1);
    }
    if (long_lines.empty()) return lines;
    run_msg(gui, long_lines_message(name, long_lines, MAX_LINE_CHARS));
    return copy;
}

// `text_done` is called once nothing more reads the lines or the text they
// view, before the tables are built.
ParseResult parse_lines(const Lines& all_lines, const std::filesystem::path& file_path, StatusSink* gui,
                        Conversion conversion, const SesMessages& ses, std::vector<SesMessage>& checks,
                        const std::function<void()>& text_done, const InputsRead& inputs_read) {
    const std::string name = file_path.filename().string();
    Lines copy;
    const Lines& lines = without_long_lines(all_lines, copy, name, gui);
    ParseResult out;
    OutputMetaData& meta = out.meta;
    meta.set("file_path", file_path);
    meta.set("file_time", local_file_time(file_path));

    const SesVersion version = select_version(lines);
    meta.set_ses_version(version);

    // Forms; meanwhile, on a second thread, every form as a table of its own
    // and the checks of the input, whose failure is told after the forms'
    // messages, as when they are read after them.
    std::optional<double> ambient;
    TitlesAndForm3 titles;
    const auto read_forms = [&] {
        ambient = get_ambient_temperature(lines);
        titles = get_titles_and_form3(lines, version);
        meta.set("form3_pressure", titles.pressures);
        guarded(gui, "Error processing Form 4 position", [&] {
            auto f4 = get_form4(lines);
            if (f4) meta.set("form4_df", f4);
        });
        guarded(gui, "Error processing Form 5 position", [&] {
            Form5Result f5 = get_form5(lines);
            meta.set("damper_position", std::move(f5.damper_position));
            meta.set("form5_fan_data", table_or_null(f5.fan_data));
        });
        guarded(gui, "Error processing Form 7C, Jet Fan Data", [&] {
            std::vector<FormRow> rows = get_form7c(lines);
            if (!rows.empty()) meta.set("jet_fan_data", table_or_null(get_jet_fan_data(rows, titles.types)));
        });
        guarded(gui, "Error Processing Form 8F", [&] {
            Form8Result f8 = get_form8fs(lines);
            meta.set("form_8f_segment", table_or_null(f8.segment));
            meta.set("form_8f_section", table_or_null(f8.section));
        });
        guarded(gui, "Error Processing Form 9", [&] { meta.set("form9_df", table_or_null(get_form9(lines))); });
    };
    HeldLines input_tables_said;
    const auto read_input_forms = [&] {
        guarded(&input_tables_said, "Error reading the input forms as tables", [&] {
            out.inputs = read_input_tables(lines, first_time_line(lines));
            checks = check_input_tables(out.inputs);
        });
    };
    run_side_by_side(read_forms, read_input_forms);
    input_tables_said.send(gui);
    // The input tables are final from here on: converted now, and given to
    // whoever begins on them while the time steps are read.
    convert_input_units(conversion, meta, out.inputs);
    if (inputs_read) inputs_read(out.inputs);

    // Options.
    ScanOptions opt;
    opt.version = version;
    {
        bool found = false;
        for (sv l : lines) {
            int o;
            if (match_f1c(l, o)) {
                opt.supplementary_option = o;
                found = true;
                break;
            }
        }
        if (!found)
            throw ParseError(ParseErrorKind::EndOfPrintout,
                             "Cannot find the supplementary output option (Form 1C) in " + name +
                                 "; the printout cannot be read",
                             std::max<size_t>(lines.size(), 1), "Form 1C",
                             expected_at_end("the line SUPPLEMENTARY OUTPUT OPTION"));
        // Without temperature simulation SES prints segment lines with the
        // airflow and velocity only; they fit none of the other layouts.
        for (sv l : lines) {
            int o;
            if (match_f1c_temperature(l, o)) {
                opt.aero_only = o == 0;
                break;
            }
        }
    }
    const size_t n = lines.size();
    size_t pos = 0;
    {
        const size_t limit = n >= 2 ? n - 2 : 0;
        size_t i = 0;
        while (i < limit && !match_f12(lines[i])) ++i;
        if (i >= limit)
            throw ParseError(ParseErrorKind::EndOfPrintout, "Cannot find Form 12! Line variable " + std::to_string(i),
                             std::max<size_t>(n, 1), "Form 12",
                             expected_at_end("the heading INPUT VERIFICATION OF CONTROL GROUP INFORMATION"));
        pos = i + 1;
    }
    ScanState st;
    std::vector<ControlGroup> groups;     // Form 12
    std::optional<double> max_time;       // Form 13
    {
        size_t i = pos;
        bool started = false;
        while (i + 1 < n) {
            sv l = lines[i];
            ControlGroup g;
            if (match_sum_op(l, opt.abbreviated, opt.summary, &g)) groups.push_back(g);
            double t;
            if (!max_time && match_f13_max_time(l, t)) max_time = t;
            if (match_time(l, t)) {
                st.time = t;
                started = true;
                break;
            }
            ++i;
        }
        if (!started) {
            tell_ses_messages(gui, name, ses, false, checks);
            run_msg(gui, "Error in reading output file " + name + ". Simulation never started.");
            return out;
        }
        pos = i + 1;
    }

    // A printout cut short keeps its complete time steps and says where it ends.
    const PrintoutEnd end =
        printout_end(lines, pos - 1, opt.summary, simulation_end(groups, max_time), ses.suppressed_lines);
    const size_t scan_lines = std::min(end.scan_end, n) - std::min(pos, n);
    scan_time_steps(lines, pos, opt, st, end.scan_end,
                    scan_lines >= PARALLEL_SCAN_LINES ? time_step_pieces(lines, pos, end.scan_end)
                                                      : std::vector<size_t>{});
    if (end.cut) run_msg(gui, cut_short_message(name, end));
    st.damage.merge(st.summary.damage);
    if (!st.damage.empty()) run_msg(gui, damaged_fields_message(name, st.damage));
    tell_ses_messages(gui, name, ses, true, checks);
    // The records hold numbers, not views: the text can go before the tables
    // take their memory.
    Lines().swap(copy);
    if (text_done) text_done();

    // Tables. Without any segment record there is no SSA and nothing to offer.
    std::vector<ResultTable> tables;
    if (!st.rec.segment.empty()) {
        tables = create_ss_dfs(st.rec, st.duplicate, titles.titles, version, meta);
        ResultTable& sst = tables[1];
        if (ambient) {
            sst.add_column(calculate_actual_airflow(sst, tables[0], *ambient, version));
        } else {
            run_msg(gui, "No ambient air dry-bulb temperature found in " + name +
                             "; Actual_Airflow_TW is left empty.");
            sst.add_column(Column::real("Actual_Airflow_TW", std::vector<double>(sst.rows(), NaN)));
        }
        if (opt.summary && !st.summary.segment.empty()) {
            std::vector<ResultTable> sum = build_summary_tables(st.summary, version);
            st.summary.clear();
            for (auto& t : sum) tables.push_back(std::move(t));
        }
    }
    out.data = create_dictionary_from_list(std::move(tables));

    if (conversion != Conversion::None) convert_output_units(conversion, out.data, meta, gui);

    run_msg(gui, "Finished importing data from " + name + ".");
    return out;
}

}  // namespace

namespace {

// The reader's refusal of a printout in which SES printed errors: SES's lines
// first, then the reader's own reason.
[[noreturn]] void refuse_after_ses_errors(const ParseError& reason, const std::string& name, const SesMessages& ses) {
    ParseError refusal(reason.kind, ses_errors_before(name, ses) + "\n" + reason.what());
    refusal.line = reason.line;
    refusal.description = reason.description;
    throw refusal;
}

}  // namespace

namespace {

// The parse of a printout's bytes; `text_done` (may be empty) is told when the
// bytes are no longer read.
ParseResult parse_bytes(std::string_view bytes, const std::filesystem::path& file_path, StatusSink* gui,
                        Conversion conversion, const std::function<void()>& text_done,
                        const InputsRead& inputs_read) {
    const std::string name = file_path.filename().string();
    run_msg(gui, "Parsing data from " + name + ".");
    // The lines view `bytes` and `side`, until the records are read.
    std::string side, leads;
    Lines lines = decode_lines(bytes, side, PARALLEL_DECODE_BYTES, &leads);
    const std::function<void()> lines_done = [&] {
        Lines().swap(lines);
        std::string().swap(side);
        if (text_done) text_done();
    };

    // SES's own verdict comes first: a run it refused is no result. That a
    // run was only verified, and every message of a printout that is read,
    // is told after the scan (parse_lines), and the messages are kept with
    // the metadata.
    const SesMessages ses = find_ses_messages(lines, leads);
    std::string().swap(leads);
    if (ses.run == SesRun::StoppedByInputErrors) throw ParseError(ParseErrorKind::SesDidNotRun, ses_did_not_run_message(name, ses));

    ParseResult out;
    std::vector<SesMessage> checks;
    try {
        out = parse_lines(lines, file_path, gui, conversion, ses, checks, lines_done, inputs_read);
    } catch (const ParseError& e) {
        if (ses.has_errors()) refuse_after_ses_errors(e, name, ses);
        throw;
    }
    // SES's messages and the reader's checks of the input, in printout order.
    std::vector<SesMessage> messages = ses.messages;
    messages.insert(messages.end(), checks.begin(), checks.end());
    std::stable_sort(messages.begin(), messages.end(),
                     [](const SesMessage& a, const SesMessage& b) { return a.line < b.line; });
    if (auto table = ses_messages_table(messages)) out.meta.set(std::string(SES_MESSAGES_KEY), std::move(table));
    return out;
}

}  // namespace

ParseResult parse_buffer(std::string_view bytes, const std::filesystem::path& file_path, StatusSink* gui,
                         Conversion conversion) {
    return parse_bytes(bytes, file_path, gui, conversion, {}, {});
}

ParseResult parse_file(const std::filesystem::path& file_path, StatusSink* gui, Conversion conversion,
                       const InputsRead& inputs_read) {
    // A fresh process pays for every page it touches first: the buffers of a
    // parse come from large pages where the system has them.
    platform::prefer_large_pages_for_heap();
    // The file's bytes (mapped, or copied onto large pages: see FileBytes),
    // given back as soon as the records are read.
    check_printout_path(file_path);
    platform::FileBytes file;
    int error = 0;
    if (!file.open(file_path, error)) throw ParseError(ParseErrorKind::CannotOpen, cannot_open_message(file_path, error));
    // The lines, records and tables of a printout take about its size again
    // and the input forms' tables some megabytes (more than the printout for
    // a small one): those pages are made ready on the second core while the
    // text is read. Nothing is done for printouts of about a megabyte or less.
    const size_t size = file.view().size();
    const platform::HeapWarmer warm(std::min(size + (size_t{10} << 20), size / 2 * 7));
    return parse_bytes(file.view(), file_path, gui, conversion, [&] {
        const bool cut = file.cut_short();
        file.release();
        if (cut)
            throw ParseError(ParseErrorKind::CutWhileRead,
                             "The printout " + file_path.filename().string() +
                                 " was cut short by another program while it was read; read it again when that "
                                 "program has finished with it");
    }, inputs_read);
}

}  // namespace tw
