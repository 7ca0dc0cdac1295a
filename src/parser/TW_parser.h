// Reading one SES printout into a ResultSet and its output_meta_data.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/request.h"
#include "core/status.h"
#include "core/units.h"
#include "core/ordered_map.h"
#include "parser/inputs_read.h"
#include "table/metadata.h"
#include "table/records.h"

namespace tw {

// The lines of a printout, each ending with its "\n" (the last one may not),
// viewing one decoded text buffer that the owner keeps alive.
using Lines = std::vector<std::string_view>;

struct ParseResult {
    ResultSet data;
    OutputMetaData meta;
    // The input-verification forms as tables (TW_input_tables.h), apart from
    // the result tables and the metadata; converted with the result tables.
    ResultSet inputs;
};

// What a refusal of a printout is about.
enum class ParseErrorKind : uint8_t {
    NotAPrintout,     // a folder, FIFO, device or socket was given
    CannotOpen,       // the system refused to open the file
    EndOfPrintout,    // the printout ends where a required line should stand
    UnexpectedLine,   // the line at a required place does not fit what the place requires
    BadNumber,        // a field that must be a number is not one
    MissingFormData,  // the tables need form data the printout does not give
    SesDidNotRun,     // SES suppressed the run for input errors: SES's own verdict
    CutWhileRead,     // another program cut the file short while it was being read
};
const char* parse_error_kind_name(ParseErrorKind kind);  // "end of printout", ...

// A refusal of a printout, as a value: its kind, the 1-based printout line it
// concerns (0 when it concerns no line: the file cannot be opened, or is no
// file) and a description of what was expected there and what was found.
// what() is the text the callers report: the refusal's own first words, then
// "line L (PLACE): DESCRIPTION" with L grouped in thousands ("line 4,211").
struct ParseError : std::runtime_error {
    ParseErrorKind kind;
    size_t line;
    std::string description;
    ParseError(ParseErrorKind kind, std::string_view head, size_t line, std::string_view place,
               std::string description);
    // A refusal about the file itself: no line, the message is the description.
    ParseError(ParseErrorKind kind, std::string message);
};
// "expected WHAT, found TEXT": TEXT is the line quoted (without its line end,
// surrounding blanks and anything past 60 characters) or "an empty line".
std::string expected_found(std::string_view expected, std::string_view line);
// "expected WHAT, found the end of the printout".
std::string expected_at_end(std::string_view expected);
// A line number as the messages give it: 4211 -> "4,211".
std::string line_number_text(size_t line);

// Fields SES printed that cannot be read as what the layout says (asterisks
// of a number too wide for its field, a blank where the line has a number,
// anything that is not a number): each is a missing value. A row whose key
// (time, segment, sub-segment, train) is damaged, or that cannot be read at
// all, is left out. The log keeps the counts and the lines for the one
// warning line of the printout.
struct DamageLog {
    static constexpr size_t SHOWN = 5;  // line numbers the warning names
    size_t fields = 0;                  // values read as missing
    size_t rows = 0;                    // rows left out
    void field(size_t line) { ++fields; lines_.insert(line); }
    void row(size_t line) { ++rows; lines_.insert(line); }
    void merge(const DamageLog& other);
    bool empty() const { return fields == 0 && rows == 0; }
    size_t line_count() const { return lines_.size(); }  // distinct lines with damage
    std::vector<size_t> first_lines() const;             // the first SHOWN of them (1-based)
private:
    std::set<size_t> lines_;
};
// "NAME: 3 damaged field(s) read as missing, 1 damaged row(s) left out, at
// lines 1,204, 1,377, 2,001." (the parts that apply).
std::string damaged_fields_message(std::string_view name, const DamageLog& log);
// "NAME: 1 line(s) of more than 1,000 characters passed over, at line 4,211."
// (the lines counted as rows of `log`).
std::string long_lines_message(std::string_view name, const DamageLog& log, size_t max_chars);

// Decode printout bytes (Windows-1252, undecodable bytes become U+FFFD, CR LF /
// CR / LF become LF, control bytes other than tab, vertical tab and form feed
// become blanks) into UTF-8 text.
std::string decode_printout(std::string_view bytes);
// Split decoded text into lines that keep their "\n".
Lines split_lines(std::string_view text);

// No SES line comes near this length. A longer line is damage (or no
// printout): parse_file passes it over with a warning, and no layout fits it,
// so that no line costs more than a bounded time.
constexpr size_t MAX_LINE_CHARS = 1000;

// Throws ParseError "Cannot open PATH: REASON" (the system's reason) when the
// file cannot be opened, and refuses at once a path that is not a printout:
// "NAME is a folder, not an SES printout.", "NAME is not a regular file."
// SES's own verdict comes first (TW_ses_messages.h): a printout whose run SES
// refused because of input errors throws "SES did not run NAME: N input
// error(s)" with SES's error lines; the messages of a printout that is read are
// sent as warning lines and kept as the metadata table SES_messages.
// `inputs_read` (may be empty): see parser/inputs_read.h.
ParseResult parse_file(const std::filesystem::path& file_path, StatusSink* gui, Conversion conversion,
                       const InputsRead& inputs_read = {});
// The refusal of a folder, FIFO, device or socket given as a printout (throws
// ParseError); other paths pass, a missing one included.
void check_printout_path(const std::filesystem::path& file_path);
// "Cannot open PATH: " and the system's text for the error number.
std::string cannot_open_message(const std::filesystem::path& file_path, int error_number);
// The same on bytes already in memory (used by the fuzz target and tests);
// `file_path` is only recorded (its modification time is read when it exists).
ParseResult parse_buffer(std::string_view bytes, const std::filesystem::path& file_path,
                         StatusSink* gui, Conversion conversion);

// SI or IP: the version marker of the banner, else the units the
// input-verification forms print in (version_from_units), else SI.
SesVersion select_version(const Lines& lines);
// The unit system the input-verification forms (the lines before the first
// time line) print in: the Form 1F ambient temperature line in "DEG F" (IP) or
// "DEG C" (SI), else the first airflow unit, CFM (IP) or M3/S (SI); none found:
// nullopt.
std::optional<SesVersion> version_from_units(const Lines& lines);

// ---- Input verification forms ----
// Line segment -> segment type, in the order the line segments are printed.
// set(): a segment printed again keeps its place.
struct SegmentTypes : OrderedMap<int64_t, int64_t> {
    int64_t at(int64_t segment) const;  // throws std::out_of_range
};

struct TitlesAndForm3 {
    std::map<int64_t, std::string> titles;     // segment -> title
    SegmentTypes types;                        // line segment -> segment type, printed order
    IntKeyMap pressures;                       // line segment -> constant pressure (Pa), non-zero only
};
struct Form5Result {
    IntKeyMap damper_position;                      // shaft segment -> "OPEN" / "CLOSED"
    std::shared_ptr<ResultTable> fan_data;          // null without fans
};
struct Form8Result {
    std::shared_ptr<ResultTable> segment;           // null without rows
    std::shared_ptr<ResultTable> section;
};
using FormRow = std::vector<std::pair<std::string, std::string>>;  // field -> text, in order

std::optional<double> get_ambient_temperature(const Lines& lines);
TitlesAndForm3 get_titles_and_form3(const Lines& lines, const SesVersion& version);
std::shared_ptr<ResultTable> get_form4(const Lines& lines);
Form5Result get_form5(const Lines& lines);
std::vector<FormRow> get_form7c(const Lines& lines);
std::shared_ptr<ResultTable> get_jet_fan_data(const std::vector<FormRow>& form7c_data,
                                              const SegmentTypes& form3_type);
Form8Result get_form8fs(const Lines& lines);
std::shared_ptr<ResultTable> get_form9(const Lines& lines);

// Reads the rows of one form: from `start`, a line fitting the layout
// `first_line` begins a row whose fields are those of every layout of the field
// table (`fields`, all input layouts in their order when empty) whose key
// contains `prefix`; each field is looked for first anywhere in the current line,
// then at the start of the following lines. Stops at a time line or a line
// fitting `next_form`; throws ParseError at the end of the file. Layouts are
// named by their keys ("f4_location", "f5a", "f7c_A", "f12", ...).
std::vector<FormRow> form_parse(const Lines& lines, std::string_view next_form, std::string_view first_line,
                                std::string_view prefix, size_t start = 0,
                                const std::vector<std::string>& fields = {});
// Tests the input-verification layout `key` against a line, at its start or
// anywhere in it; the fields read (texts as printed) or nullopt.
std::optional<FormRow> match_input_layout(std::string_view key, std::string_view line, bool anywhere = false);

// ---- Summary blocks ----
// A summary value SES printed but damaged: its cell of SA (sub-segment 0) or
// ST is empty, although the sum by segment would make it 0.
struct MissingSummaryCell {
    bool subsegment = false;  // ST (else SA)
    double time = 0.0;
    int64_t segment = 0, sub = 0;
    std::string field;
};
// Summary records of one parse.
struct SummaryRecords {
    Records segment;        // -> SA
    Records subsegment;     // -> ST
    Records percentage;     // -> PER
    Records train_energy;   // -> TES
    Records uncontrolled;   // -> HSA
    Records controlled;     // -> ECS
    std::vector<MissingSummaryCell> missing;
    DamageLog damage;
    void clear();
};
inline constexpr std::array<std::pair<const char*, Records SummaryRecords::*>, 6> SUMMARY_RECORD_LISTS = {{
    {"summary segment", &SummaryRecords::segment}, {"summary subsegment", &SummaryRecords::subsegment},
    {"percentage", &SummaryRecords::percentage}, {"train energy", &SummaryRecords::train_energy},
    {"uncontrolled", &SummaryRecords::uncontrolled}, {"controlled", &SummaryRecords::controlled}}};
// Adds the records of one summary block (its lines) at the scan's current
// time. `first_line`: the 0-based printout line of block[0] (the line
// numbers of refusals and damage count from the printout's first line).
void sum_parser(const Lines& block, double time, SummaryRecords& out, size_t first_line = 0);
// Builds SA, ST, PER, TES, HSA, ECS (named, in this order) from the records.
std::vector<ResultTable> build_summary_tables(const SummaryRecords& rec, const SesVersion& version);
// The parts of a summary block (each adds to `out`); `first_line` as above.
void summary_of_simulation_parser(const Lines& part, double time, SummaryRecords& out, size_t first_line = 0);
void percentage_parser(const Lines& table, double time, Records& out, size_t first_line = 0,
                       DamageLog* damage = nullptr);
void te_parser(const Lines& part, double time, Records& out, size_t first_line = 0, DamageLog* damage = nullptr);
void he_parser(const Lines& part, double time, Records& uncontrolled, Records& controlled, size_t first_line = 0,
               DamageLog* damage = nullptr);
// Tests the summary layout `key` (sum_time, airflow, percent_time, es, ZN,
// controlled, ...) against the start of a line; the fields read or nullopt.
std::optional<FormRow> match_summary_layout(std::string_view key, std::string_view line);

// ---- Table assembly ----
struct ScanRecords {
    Records segment, pressure, train, train_sup, wall, fluid;
    size_t first_train_sup_line = 0;  // 1-based; 0 without train supplementary lines
};
// Each list of records of a scan and of its summary blocks, named.
inline constexpr std::array<std::pair<const char*, Records ScanRecords::*>, 6> SCAN_RECORD_LISTS = {{
    {"segment", &ScanRecords::segment}, {"pressure", &ScanRecords::pressure}, {"train", &ScanRecords::train},
    {"train_sup", &ScanRecords::train_sup}, {"wall", &ScanRecords::wall}, {"fluid", &ScanRecords::fluid}}};
std::vector<ResultTable> create_ss_dfs(const ScanRecords& rec, bool duplicate,
                                       const std::map<int64_t, std::string>& segment_titles,
                                       const SesVersion& version, const OutputMetaData& meta);
Column calculate_actual_airflow(const ResultTable& sst, const ResultTable& ssa,
                                double ambient_temperature, const SesVersion& version);
Column calculate_average_dry_bulb(const ResultTable& st, const ResultTable& sa);

// ---- Train supplementary output ----
// `first_line`: the printout line of the first supplementary line (named when
// Form 9A gives no train lengths).
ResultTable add_train_sup(ResultTable tra, const Records& train_sup, const OutputMetaData& meta,
                          size_t first_line = 0);

}  // namespace tw
