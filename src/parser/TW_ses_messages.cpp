// SES's own messages in a printout and its verdict on the run.
//
// SES writes an input error as a line "*ERROR* TYPE nnn" followed by a run of
// asterisks, and its text on the following lines, indented (15 blanks); a
// fatal one adds "THIS FATAL ERROR PREVENTS FURTHER INTERPRETATION OF THIS
// SYSTEM INPUT FILE." and SES stops there. The input verification ends with
// "END OF SES INPUT VERIFICATION.   N ERRORS WERE FOUND." and then either
// "EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATION IS TO PROCEED." or a line
// saying the execution was suppressed, by input errors or at the user's
// option (SES spells it SUPRESSED; some builds leave out the blank before
// HAS). A simulation error is a page break, "SIMULATION *ERROR* TYPE nn" with
// asterisks, its text (indented 10 blanks or more), then the system
// conditions at the time of the error (a time-step print); when SES gives up
// it writes "THIS SIMULATION IS TERMINATED BECAUSE ...". Warnings take the
// form of the errors with *WARNING* in place of *ERROR*.
#include "parser/TW_ses_messages.h"

#include <charconv>

#include "core/blank.h"
#include "core/numtext.h"
#include "parser/TW_parser_scan.h"
#include "parser/scan_util.h"
#include "table/records.h"

namespace tw {

namespace {

using sv = std::string_view;

// The most text lines one message takes (SES's longest, a simulation error
// explained over five lines, or an input error with the fatal-error note).
constexpr size_t MAX_TEXT_LINES = 12;
// SES indents the text of its messages by 9 blanks or more.
constexpr size_t TEXT_INDENT = 9;
// A message header stands at the start of its line (a few blanks allowed).
constexpr size_t HEADER_INDENT = 3;
// Lines between a simulation error and the time-step print that follows it.
constexpr size_t PRINT_GAP = 8;

constexpr sv FATAL_NOTE = "THIS FATAL ERROR PREVENTS FURTHER INTERPRETATION";
constexpr sv TERMINATED = "THIS SIMULATION IS TERMINATED BECAUSE";
constexpr sv END_OF_VERIFICATION = "END OF SES INPUT VERIFICATION";

// Leading blanks before the first character that is not one (the line end
// counts as a blank; a line of blanks gives its length).
size_t indent_of(sv line) {
    size_t k = 0;
    while (k < line.size() && is_blank(line[k])) ++k;
    return k;
}

bool has_form_feed(sv line) { return line.find('\f') != sv::npos; }

bool starts_with(sv s, sv prefix) { return s.substr(0, prefix.size()) == prefix; }

// The line without its blanks.
std::string compact(sv line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line)
        if (!is_blank(c)) out += c;
    return out;
}

struct Header {
    SesMessageKind kind = SesMessageKind::InputError;
    std::optional<long> type;
    sv tail;  // text after the type and the asterisks on the header line
};

// "[SIMULATION ]*ERROR* [TYPE ]nnn ****..." or the same with *WARNING*; the
// text from the first character that is not a blank.
bool match_header(sv text, Header& h) {
    scan::Cur c(text);
    bool simulation = false;
    if (c.lit("SIMULATION")) {
        simulation = true;
        c.blanks(0);
    }
    if (c.lit("*ERROR*")) {
        h.kind = simulation ? SesMessageKind::SimulationError : SesMessageKind::InputError;
    } else if (c.lit("*WARNING*")) {
        h.kind = SesMessageKind::Warning;
    } else {
        return false;
    }
    c.blanks(0);
    if (c.lit("TYPE")) c.blanks(0);
    sv digits;
    if (c.digits(digits)) {
        long v = 0;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), v).ec == std::errc()) h.type = v;
    }
    while (!c.at_end() && (is_blank(c.peek()) || c.peek() == '*')) ++c.p;
    h.tail = trim_blanks(sv(c.p, c.left()));
    return true;
}

// A line that begins (after its blanks) with something SES prints on its own:
// a message header, the end of the input verification, the verdict, the
// termination of the run. Such a line never continues a message's text.
bool is_ses_line(sv body) {
    Header h;
    return match_header(body, h) || starts_with(body, END_OF_VERIFICATION) || starts_with(body, "EXECUTION") ||
           starts_with(body, TERMINATED);
}

// "END OF SES INPUT VERIFICATION.   N ERRORS WERE FOUND.": N.
std::optional<long> match_end_of_verification(sv body) {
    scan::Cur c(body);
    if (!c.lit(END_OF_VERIFICATION)) return std::nullopt;
    c.ch('.');
    c.blanks(0);
    sv digits;
    if (!c.digits(digits)) return std::nullopt;
    long v = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), v).ec != std::errc()) return std::nullopt;
    return v;
}

// "TIME =" and a number inside a message's text (SES's division by zero and
// exponent overflow give the time so).
std::optional<double> time_in_text(sv text) {
    const size_t at = text.find("TIME =");
    if (at == sv::npos) return std::nullopt;
    scan::Cur c(text.substr(at + 6));
    c.blanks(0);
    sv d;
    if (!c.point_number(d)) return std::nullopt;
    double v;
    bool whole;
    int64_t w;
    if (!parse_number(d, v, whole, w)) return std::nullopt;
    return v;
}

// The time of a time-step print that starts within a few lines after `from`
// with only blank lines and page breaks before it.
std::optional<double> time_of_print_after(const Lines& lines, size_t from) {
    const size_t n = lines.size();
    for (size_t j = from, seen = 0; j < n && seen < PRINT_GAP; ++j, ++seen) {
        double t;
        if (match_time(lines[j], t)) return t;
        if (indent_of(lines[j]) < lines[j].size()) return std::nullopt;
    }
    return std::nullopt;
}

// Reads the text lines of a message whose first line is `first`: the lines
// after it, up to a blank line, a page break, a line indented less than SES
// indents its texts, or a line SES prints on its own. `skip_blank`: one blank
// line may stand before the text (some simulation errors begin so). Returns
// the index of the message's last line.
size_t read_text(const Lines& lines, size_t first, bool skip_blank, std::string& text) {
    const size_t n = lines.size();
    size_t last = first;
    size_t taken = 0;
    bool skipped = false;
    for (size_t j = first + 1; j < n && taken < MAX_TEXT_LINES; ++j) {
        const sv l = lines[j];
        if (has_form_feed(l)) break;
        const size_t b = indent_of(l);
        if (b == l.size()) {
            if (skip_blank && !skipped && taken == 0 && text.empty()) {
                skipped = true;
                continue;
            }
            break;
        }
        if (b < TEXT_INDENT) break;
        const sv body = trim_blanks(l);
        if (is_ses_line(body)) break;
        if (!text.empty()) text += ' ';
        text.append(body);
        ++taken;
        last = j;
    }
    return last;
}

// "input error 173", "simulation error", "warning 5", "check".
std::string kind_and_type(const SesMessage& m) {
    std::string s(kind_text(m.kind));
    if (m.type) s += " " + std::to_string(*m.type);
    return s;
}

}  // namespace

std::string_view kind_text(SesMessageKind kind) {
    switch (kind) {
        case SesMessageKind::InputError: return "input error";
        case SesMessageKind::SimulationError: return "simulation error";
        case SesMessageKind::Warning: return "warning";
        case SesMessageKind::Check: return "check";
    }
    return "check";
}

long SesMessages::input_errors() const {
    if (errors_reported) return *errors_reported;
    long k = 0;
    for (const SesMessage& m : messages)
        if (m.kind == SesMessageKind::InputError) ++k;
    return k;
}

bool SesMessages::has_errors() const {
    for (const SesMessage& m : messages)
        if (m.kind == SesMessageKind::InputError || m.kind == SesMessageKind::SimulationError) return true;
    return false;
}

std::optional<SesRun> execution_suppressed_by(sv line) {
    const sv body = trim_blanks(line);
    if (!starts_with(body, "EXECUTION")) return std::nullopt;
    const std::string c = compact(body);
    if (!starts_with(c, "EXECUTIONOFTHISSUBWAYENVIRONMENTSIMULATION")) return std::nullopt;
    if (c.find("SUPRESSED") == std::string::npos && c.find("SUPPRESSED") == std::string::npos) return std::nullopt;
    if (c.find("BYINPUTERROR") != std::string::npos) return SesRun::StoppedByInputErrors;
    if (c.find("USER'SOPTION") != std::string::npos || c.find("USERSOPTION") != std::string::npos)
        return SesRun::VerificationOnly;
    return SesRun::Ran;
}

bool ses_stopped_the_run(sv line) { return starts_with(trim_blanks(line), TERMINATED); }

SesMessages find_ses_messages(const Lines& lines, sv leads) {
    SesMessages out;
    const size_t n = lines.size();
    if (leads.size() != n) leads = {};
    std::optional<double> last_time;  // the time line printed last
    bool by_errors = false, by_user = false, suppressed = false, fatal = false;
    for (size_t i = 0; i < n; ++i) {
        // Only a line whose first character is one of these matters below.
        if (!leads.empty()) {
            const char lead = leads[i];
            if (lead != 'T' && lead != 'E' && lead != '*' && lead != 'S') continue;
        }
        const sv l = lines[i];
        const size_t b = indent_of(l);
        if (b == l.size()) continue;
        const sv body = trim_blanks(l);
        const char c = body.front();
        if (c == 'T') {
            double t;
            if (b == 0 && match_time(l, t)) {
                last_time = t;
                continue;
            }
            if (ses_stopped_the_run(body)) {
                SesMessage m;
                m.line = i + 1;
                m.kind = SesMessageKind::SimulationError;
                m.text = std::string(body);
                i = read_text(lines, i, false, m.text);
                m.time = last_time;
                out.messages.push_back(std::move(m));
            }
            continue;
        }
        if (c == 'E') {
            if (auto errors = match_end_of_verification(body)) {
                out.errors_reported = errors;
            } else if (auto why = execution_suppressed_by(body)) {
                out.suppressed_lines.push_back(i);
                suppressed = true;
                by_errors |= *why == SesRun::StoppedByInputErrors;
                by_user |= *why == SesRun::VerificationOnly;
            }
            continue;
        }
        if ((c != '*' && c != 'S') || b > HEADER_INDENT) continue;
        Header h;
        if (!match_header(body, h)) continue;
        SesMessage m;
        m.line = i + 1;
        m.kind = h.kind;
        m.type = h.type;
        m.text = std::string(h.tail);
        i = read_text(lines, i, h.kind == SesMessageKind::SimulationError, m.text);
        if (m.kind == SesMessageKind::InputError) {
            fatal |= m.text.find(FATAL_NOTE) != std::string::npos;
        } else {
            m.time = time_in_text(m.text);
            if (!m.time) m.time = time_of_print_after(lines, i + 1);
            if (!m.time) m.time = last_time;
        }
        out.messages.push_back(std::move(m));
    }
    if (by_errors)
        out.run = SesRun::StoppedByInputErrors;
    else if (by_user)
        out.run = SesRun::VerificationOnly;
    else if (suppressed)
        out.run = out.input_errors() > 0 ? SesRun::StoppedByInputErrors : SesRun::VerificationOnly;
    else if (fatal)
        out.run = SesRun::StoppedByInputErrors;
    return out;
}

std::shared_ptr<ResultTable> ses_messages_table(const std::vector<SesMessage>& messages) {
    if (messages.empty()) return nullptr;
    std::vector<int64_t> line;
    std::vector<std::string> kind, text;
    std::vector<double> type, time;
    for (const SesMessage& m : messages) {
        line.push_back(static_cast<int64_t>(m.line));
        kind.emplace_back(kind_text(m.kind));
        type.push_back(m.type ? static_cast<double>(*m.type) : NaN);
        text.push_back(m.text);
        time.push_back(m.time ? *m.time : NaN);
    }
    auto t = std::make_shared<ResultTable>();
    t->name = std::string(SES_MESSAGES_KEY);
    t->index.push_back(Column::integer("Printout_Line", std::move(line)));
    t->columns.push_back(Column::text("Kind", std::move(kind)));
    t->columns.push_back(Column::real("SES_Type", std::move(type)));
    t->columns.push_back(Column::text("Text", std::move(text)));
    t->columns.push_back(Column::real("Time", std::move(time)));
    return t;
}

std::string verification_only_message(sv name) {
    return std::string(name) + " holds input verification only; SES ran no time steps";
}

std::string ses_error_line(const SesMessage& m) {
    std::string s = "line " + line_number_text(m.line) + ": " + kind_and_type(m);
    if (m.time) s += " at " + seconds_text(*m.time) + " s";
    if (!m.text.empty()) s += ": " + m.text;
    return s;
}

std::string ses_message_warning(sv name, const SesMessage& m) {
    // A finding of the reader's own checks of the input is not SES's.
    const char* who = m.kind == SesMessageKind::Check ? "WARNING: Tarnwick " : "WARNING: SES ";
    std::string s = who + kind_and_type(m) + " at line " + line_number_text(m.line) + " of " +
                    std::string(name);
    if (m.time) s += " (" + seconds_text(*m.time) + " s)";
    if (!m.text.empty()) s += ": " + m.text;
    return s;
}

namespace {

std::string error_lines(const SesMessages& ses) {
    std::string s;
    for (const SesMessage& m : ses.messages)
        if (m.kind == SesMessageKind::InputError || m.kind == SesMessageKind::SimulationError)
            s += "\n" + ses_error_line(m);
    return s;
}

}  // namespace

std::string ses_did_not_run_message(sv name, const SesMessages& ses) {
    return "SES did not run " + std::string(name) + ": " + std::to_string(ses.input_errors()) + " input error(s)" +
           error_lines(ses);
}

std::string ses_errors_before(sv name, const SesMessages& ses) {
    long errors = 0;
    for (const SesMessage& m : ses.messages)
        if (m.kind == SesMessageKind::InputError || m.kind == SesMessageKind::SimulationError) ++errors;
    return "SES printed " + std::to_string(errors) + " error(s) in " + std::string(name) + ":" + error_lines(ses);
}

}  // namespace tw
