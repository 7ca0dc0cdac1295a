// SES's own messages: input errors, simulation errors, warnings and SES's
// verdict on the run, found in small sets of printout lines, and how the
// reader acts on them.
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "parser/TW_ses_messages.h"
#include "test_support.h"

namespace tw {
namespace {

// Eighty asterisks, the tail of every header built below; the headers are put together from parts
// so that the field widths and blank counts stay exact.
const std::string kStars(80, '*');
// SES's headers: "*ERROR* TYPE", I4, 20 blanks, 80 asterisks; simulation
// errors "SIMULATION *ERROR* TYPE", I4, 10 blanks, 80 asterisks.
const std::string kError173 = "*ERROR* TYPE 173" + std::string(20, ' ') + kStars;
// The type sits right-aligned in a four-character field, so type 2 prints as "TYPE   2" with three
// blanks before the digit.
const std::string kSimError2 = "SIMULATION *ERROR* TYPE   2" + std::string(10, ' ') + kStars;
const std::string kSimError7 = "SIMULATION *ERROR* TYPE   7" + std::string(10, ' ') + kStars;
// SES's count line, here with 0, 1 and 2 errors; where a case holds one of these lines, it expects
// errors_reported to equal that count, and where it holds none, it expects nullopt.
const std::string kEnd0 = "               END OF SES INPUT VERIFICATION.   0 ERRORS WERE FOUND.";
const std::string kEnd1 = "               END OF SES INPUT VERIFICATION.   1 ERRORS WERE FOUND.";
const std::string kEnd2 = "               END OF SES INPUT VERIFICATION.   2 ERRORS WERE FOUND.";

// Ends every line with "\n", the last one too, so the text decodes back into exactly these lines;
// an empty list gives an empty string.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

struct Want {
    size_t line;
    SesMessageKind kind;
    std::optional<long> type;
    std::string text;
    std::optional<double> time;
};

// Each case is a small printout given line by line, with the messages, the run verdict and SES's
// own error count that the finder must report for it.
TEST(SesMessages, FoundInLineSets) {
    // run is SES's verdict on the run; reported is the count taken from the END OF SES INPUT
    // VERIFICATION line, nullopt where the case has no such line. For example, the fatal input
    // error case has no verdict lines yet still expects StoppedByInputErrors.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Want> messages;
        SesRun run;
        std::optional<long> reported;
    } cases[] = {
        {"none at all",
         {"TIME      0.00 SECONDS                           2 TRAIN(S) ARE OPERATIONAL", "",
          "                         one input error is allowed so that this file runs.",
          "                            ALLOWABLE INPUT ERRORS                                1"},
         {},
         SesRun::Ran,
         std::nullopt},
        {"no errors, execution proceeds",
         {kEnd0, "", "               EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATION IS TO PROCEED."},
         {},
         SesRun::Ran,
         0},
        {"input error, suppressed by input errors (SVS spacing, CR LF, page break)",
         {"     PERIMETER               24.38   M                    NEGATIVE FLOW           1.50\r", "\r",
          kError173 + "\r",
          "               THE VENTILATION SHAFT STACK HEIGHT IS GREATER THANTHE SUM OF THE SEGMENT LENGTHS.\r",
          "\f\r", "", kEnd1, "",
          "               EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATIONHAS BEEN SUPRESSED BY INPUT ERRORS."},
         {{3, SesMessageKind::InputError, 173,
           "THE VENTILATION SHAFT STACK HEIGHT IS GREATER THANTHE SUM OF THE SEGMENT LENGTHS.", std::nullopt}},
         SesRun::StoppedByInputErrors,
         1},
        {"continuation lines, correct spelling and other spacing",
         {"", "*ERROR* TYPE  19" + std::string(20, ' ') + kStars,
          "               THE LENGTH OF THIS LINE SEGMENT IS LESS THAN 10 FEET",
          "               OR GREATER THAN 100,000 FEET.", "",
          "*ERROR*  TYPE 517" + std::string(20, ' ') + kStars,
          "               THE TRAIN PERFORMANCE OPTION HAS BEEN ENTERED INCORRECTLY-",
          "               IT SHOULD BE 0 (BYPASS) ", "                            1 (IMPLICIT)", "", kEnd2, "",
          "               EXECUTION  OF  THIS  SUBWAY  ENVIRONMENT  SIMULATION  HAS  BEEN  SUPPRESSED  BY  INPUT  "
          "ERRORS."},
         {{2, SesMessageKind::InputError, 19,
           "THE LENGTH OF THIS LINE SEGMENT IS LESS THAN 10 FEET OR GREATER THAN 100,000 FEET.", std::nullopt},
          {6, SesMessageKind::InputError, 517,
           "THE TRAIN PERFORMANCE OPTION HAS BEEN ENTERED INCORRECTLY- IT SHOULD BE 0 (BYPASS) 1 (IMPLICIT)",
           std::nullopt}},
         SesRun::StoppedByInputErrors,
         2},
        {"input error SES ran past, text ended by a blank line",
         {"                       SIMULATION TIME AFTER WHICH IMPULSE FAN SWITCHES OFF    9999.0   SEC", "",
          "*ERROR* TYPE 220" + std::string(20, ' ') + kStars,
          "               THE IMPULSE FAN NOZZLE DISCHARGE VELOCITY IS LESS THAN -10000 FPM OR GREATER THAN 10000 FPM.",
          "", "                                   INPUT VERIFICATION OF ROUTE DATA", kEnd1, "",
          "               EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATION IS TO PROCEED."},
         {{3, SesMessageKind::InputError, 220,
           "THE IMPULSE FAN NOZZLE DISCHARGE VELOCITY IS LESS THAN -10000 FPM OR GREATER THAN 10000 FPM.",
           std::nullopt}},
         SesRun::Ran,
         1},
        {"two errors back to back: a header ends the text before it",
         {kError173, "               FIRST.", "*ERROR* TYPE  65" + std::string(20, ' ') + kStars,
          "               THE TRAIN TYPE ENTERED DOES NOT EXIST."},
         {{1, SesMessageKind::InputError, 173, "FIRST.", std::nullopt},
          {3, SesMessageKind::InputError, 65, "THE TRAIN TYPE ENTERED DOES NOT EXIST.", std::nullopt}},
         SesRun::Ran,
         std::nullopt},
        {"fatal input error: SES stops without its verdict lines",
         {"NUMBER OF LINE SEGMENTS                               900", "",
          "*ERROR* TYPE   1" + std::string(20, ' ') + kStars,
          "               THE TOTAL NUMBER OF LINE SEGMENTS ENTERED IS LESS THAN 1 OR GREATER THAN  800.",
          "               THIS FATAL ERROR PREVENTS FURTHER INTERPRETATION OF THIS SYSTEM INPUT FILE.",
          "               SOME FATAL ERRORS MAY BE CORRECTED BY EITHER CHANGING THE NUMBER OF ITEMS INPUT"},
         {{3, SesMessageKind::InputError, 1,
           "THE TOTAL NUMBER OF LINE SEGMENTS ENTERED IS LESS THAN 1 OR GREATER THAN  800. THIS FATAL ERROR "
           "PREVENTS FURTHER INTERPRETATION OF THIS SYSTEM INPUT FILE. SOME FATAL ERRORS MAY BE CORRECTED BY "
           "EITHER CHANGING THE NUMBER OF ITEMS INPUT",
           std::nullopt}},
         SesRun::StoppedByInputErrors,
         std::nullopt},
        {"suppressed at the user's option",
         {kEnd0, "",
          "               EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATION HAS BEEN SUPRESSED AT THE USER'S OPTION."},
         {},
         SesRun::VerificationOnly,
         0},
        {"suppressed at the user's option, other spelling and spacing",
         {"EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATIONHAS  BEEN SUPPRESSED AT THE USERS OPTION."},
         {},
         SesRun::VerificationOnly,
         std::nullopt},
        {"suppressed without a reason SES names, no errors counted",
         {kEnd0, "               EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATION HAS BEEN SUPRESSED."},
         {},
         SesRun::VerificationOnly,
         0},
        {"suppressed without a reason SES names, errors counted",
         {kEnd1, "               EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATION HAS BEEN SUPRESSED."},
         {},
         SesRun::StoppedByInputErrors,
         1},
        {"not a verdict: the wall model suppressed, a title, the normal end of a run",
         {"  THE WALL TEMPERATURE MODEL AND THE RADIATION HEAT TRANSFER TO THE WALL HAVE BEEN SUPRESSED",
          "                         *ERROR* TYPE 5 is what this title talks about",
          "                            THIS SIMULATION HAS BEEN TERMINATED BECAUSE",
          "                            ALL OF THE USER-SPECIFIED PRINT GROUPS HAVE BEEN COMPLETED"},
         {},
         SesRun::Ran,
         std::nullopt},
        {"simulation error with its time in the text",
         {"TIME     10.00 SECONDS                           2 TRAIN(S) ARE OPERATIONAL", "", "\f", kSimError2,
          "          DIVISION BY ZERO.     TIME =    12.35", "\f", "", "",
          "TIME     12.35 SECONDS                           2 TRAIN(S) ARE OPERATIONAL"},
         {{4, SesMessageKind::SimulationError, 2, "DIVISION BY ZERO.     TIME =    12.35", 12.35}},
         SesRun::Ran,
         std::nullopt},
        {"simulation error: text after a blank line, time of the print that follows",
         {"TIME     10.00 SECONDS                           2 TRAIN(S) ARE OPERATIONAL", "\f", kSimError7, "",
          "               THE COEFFICIENT MATRIX FOR THE SET OF AERODYNAMIC EQUATIONS IS NOT POSITIVE DEFINITE.",
          "               THIS IS CAUSED BY:",
          "                 1. THE TOTAL TRAIN CROSS SECTION AREA OVERLAPPING THE TUNNEL CROSS SECTION AREA(BLOCKAGE",
          "\f", "", "", "TIME     11.50 SECONDS                           2 TRAIN(S) ARE OPERATIONAL", "",
          "         THIS SIMULATION IS TERMINATED BECAUSE THE NUMBER OF ALLOWABLE SIMULATION ERRORS",
          "         OR AN IRRECOVERABLE ERROR HAS BEEN ENCOUNTERED", "", ""},
         {{3, SesMessageKind::SimulationError, 7,
           "THE COEFFICIENT MATRIX FOR THE SET OF AERODYNAMIC EQUATIONS IS NOT POSITIVE DEFINITE. THIS IS CAUSED "
           "BY: 1. THE TOTAL TRAIN CROSS SECTION AREA OVERLAPPING THE TUNNEL CROSS SECTION AREA(BLOCKAGE",
           11.5},
          {13, SesMessageKind::SimulationError, std::nullopt,
           "THIS SIMULATION IS TERMINATED BECAUSE THE NUMBER OF ALLOWABLE SIMULATION ERRORS OR AN IRRECOVERABLE "
           "ERROR HAS BEEN ENCOUNTERED",
           11.5}},
         SesRun::Ran,
         std::nullopt},
        {"warnings: with and without a type, time of the last step printed",
         {"TIME     20.00 SECONDS                           0 TRAIN(S) ARE OPERATIONAL", "",
          "*WARNING* TYPE  12" + std::string(20, ' ') + kStars, "          THE FAN IS STALLED.", "",
          "SIMULATION *WARNING*", "          SECOND WARNING.", "  101 -101         4297.2      4.3"},
         {{3, SesMessageKind::Warning, 12, "THE FAN IS STALLED.", 20.0},
          {6, SesMessageKind::Warning, std::nullopt, "SECOND WARNING.", 20.0}},
         SesRun::Ran,
         std::nullopt},
    };
    // The cases show the rules the finder keeps. Continuation lines join with single blanks, and a
    // trailing blank is not doubled. A blank line or the next header ends a text. A simulation
    // error takes the time written in its text (12.35), or else the time of the print that follows
    // (11.5). A warning takes the time of the last step printed before it (20.0).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = join(c.lines);
        // side and leads are filled by decode_lines; leads is the one passed to the finder as the
        // lines' first characters.
        std::string side, leads;
        const Lines lines = decode_lines(text, side, PARALLEL_DECODE_BYTES, &leads);
        // Reading every line, and passing over those whose first character
        // cannot begin a message: the same findings.
        for (const std::string_view given : {std::string_view(), std::string_view(leads)}) {
            // The trace label names which of the two passes failed.
            SCOPED_TRACE(given.empty() ? "every line" : "by their first characters");
            const SesMessages found = find_ses_messages(lines, given);
            EXPECT_EQ(found.run, c.run);
            EXPECT_EQ(found.errors_reported, c.reported);
            // ASSERT, not EXPECT, so the loop below never indexes past the end of found.messages.
            // On failure it leaves the whole test, and later cases are not checked.
            ASSERT_EQ(found.messages.size(), c.messages.size());
            for (size_t k = 0; k < c.messages.size(); ++k) {
                const SesMessage& m = found.messages[k];
                const Want& w = c.messages[k];
                // The index k tells which message in the case differed.
                EXPECT_EQ(m.line, w.line) << k;
                EXPECT_EQ(m.kind, w.kind) << k;
                EXPECT_EQ(m.type, w.type) << k;
                EXPECT_EQ(m.text, w.text) << k;
                EXPECT_EQ(m.time, w.time) << k;
            }
        }
    }
}

// input_errors counts InputError messages only until SES's count is known; after that, the count
// wins.
TEST(SesMessages, CountOfInputErrors) {
    SesMessages s;
    s.messages.push_back({10, SesMessageKind::InputError, 173, "A.", std::nullopt});
    s.messages.push_back({20, SesMessageKind::Warning, 1, "B.", std::nullopt});
    // Two messages, but the Warning does not count, so the answer is 1.
    EXPECT_EQ(s.input_errors(), 1);  // counted without SES's own count
    s.errors_reported = 3;
    // Only one input error message is held, yet SES said 3, so 3 is returned.
    EXPECT_EQ(s.input_errors(), 3);  // SES's count decides
    // The count is 3 and an input error message is present.
    EXPECT_TRUE(s.has_errors());
    s.messages.erase(s.messages.begin());
    // After the input error is erased, only the Warning is left. has_errors is false even though
    // errors_reported is still 3, so it goes by the messages held, not by SES's count.
    EXPECT_FALSE(s.has_errors());
}

// Formatting rules for one message: the type is left out when nullopt; the time is shown only when
// present and printed without trailing zeros (12.5, 300, 1); printout lines take thousands
// separators; an empty text drops the colon and everything after it.
TEST(SesMessages, StatusAndFailureTexts) {
    const SesMessage input{879, SesMessageKind::InputError, 220, "THE NOZZLE VELOCITY IS TOO HIGH.", std::nullopt};
    const SesMessage sim{123456, SesMessageKind::SimulationError, 2, "DIVISION BY ZERO.", 12.5};
    const SesMessage end{123470, SesMessageKind::SimulationError, std::nullopt, "THIS SIMULATION IS TERMINATED.", 300.0};
    const SesMessage bare{5, SesMessageKind::SimulationError, 9, "", 1.0};
    // An input error has no time, so no parenthesis follows the file name.
    EXPECT_EQ(ses_message_warning("a.PRN", input),
              "WARNING: SES input error 220 at line 879 of a.PRN: THE NOZZLE VELOCITY IS TOO HIGH.");
    EXPECT_EQ(ses_message_warning("a.PRN", sim),
              "WARNING: SES simulation error 2 at line 123,456 of a.PRN (12.5 s): DIVISION BY ZERO.");
    EXPECT_EQ(ses_message_warning("a.PRN", end),
              "WARNING: SES simulation error at line 123,470 of a.PRN (300 s): THIS SIMULATION IS TERMINATED.");
    // With an empty text the warning ends right after the time.
    EXPECT_EQ(ses_message_warning("a.PRN", bare), "WARNING: SES simulation error 9 at line 5 of a.PRN (1 s)");

    SesMessages ses;
    ses.messages = {input, {900, SesMessageKind::Warning, 4, "NOT AN ERROR.", std::nullopt}, sim};
    ses.errors_reported = 1;
    // The heading takes its count from errors_reported (1). The listing still holds both errors,
    // the simulation error too, in message order, and leaves out the Warning.
    EXPECT_EQ(ses_did_not_run_message("a.PRN", ses),
              "SES did not run a.PRN: 1 input error(s)\n"
              "line 879: input error 220: THE NOZZLE VELOCITY IS TOO HIGH.\n"
              "line 123,456: simulation error 2 at 12.5 s: DIVISION BY ZERO.");
    // Here the heading counts the error messages held (an input error and a simulation error, so
    // 2), not SES's count of 1.
    EXPECT_EQ(ses_errors_before("a.PRN", ses),
              "SES printed 2 error(s) in a.PRN:\n"
              "line 879: input error 220: THE NOZZLE VELOCITY IS TOO HIGH.\n"
              "line 123,456: simulation error 2 at 12.5 s: DIVISION BY ZERO.");
    EXPECT_EQ(verification_only_message("a.PRN"), "a.PRN holds input verification only; SES ran no time steps");
    // Thousands are grouped by commas: 999 has none, 1000 gains one, and 1234567 gains two. The
    // pair is bound by value, so each text is a copy.
    for (auto [n, text] : std::vector<std::pair<size_t, std::string>>{
             {1, "1"}, {999, "999"}, {1000, "1,000"}, {316801, "316,801"}, {1234567, "1,234,567"}})
        EXPECT_EQ(line_number_text(n), text);
}

// An empty list gives no table at all, not an empty one. Otherwise there is one row per message,
// indexed by its printout line.
TEST(SesMessages, TableOfMessages) {
    // The empty braces make an empty message list.
    EXPECT_EQ(ses_messages_table({}), nullptr);
    auto t = ses_messages_table({{879, SesMessageKind::InputError, 220, "A.", std::nullopt},
                                 {1200, SesMessageKind::SimulationError, std::nullopt, "B.", 12.5},
                                 {1300, SesMessageKind::Warning, 3, "", 20.0}});
    // ASSERT so the dereferences below never touch a null pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "SES_messages");
    ASSERT_EQ(t->index.size(), 1u);
    EXPECT_EQ(t->index[0].name, "Printout_Line");
    EXPECT_EQ(t->index[0].i, (std::vector<int64_t>{879, 1200, 1300}));
    std::vector<std::string> names;
    for (const auto& c : t->columns) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Kind", "SES_Type", "Text", "Time"}));
    // Each kind is written as lower-case words, in message order.
    EXPECT_EQ(t->col("Kind").s, (std::vector<std::string>{"input error", "simulation error", "warning"}));
    EXPECT_EQ(t->col("SES_Type").f[0], 220.0);
    // A message without a type leaves NaN in the numeric SES_Type column; the same holds for Time.
    EXPECT_TRUE(std::isnan(t->col("SES_Type").f[1]));
    EXPECT_EQ(t->col("Text").s, (std::vector<std::string>{"A.", "B.", ""}));
    // An input error has no time, so its Time cell is NaN.
    EXPECT_TRUE(std::isnan(t->col("Time").f[0]));
    EXPECT_EQ(t->col("Time").f[1], 12.5);
}

// ----------------------------------------------------- the reader's verdict ----

struct Capture : StatusSink {
    // Every status text in the order it arrived; the tests compare the whole sequence, so an extra
    // or reordered line fails them.
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
};

// A printout SES ran in spite of an input error, with a simulation error and
// its last words during the run: every table as without them, one warning
// line each, and the table SES_messages in the metadata.
TEST(SesVerdict, RunWithErrorsIsReadAndEachMessageWarned) {
    // The two printouts are expected to differ only by SES's messages. Everything read from them
    // is compared apart from the status lines and the message table.
    const std::string plain = test::read_file(test::data_dir() / "si_walls.PRN");
    const std::string with = test::read_file(test::data_dir() / "ses_errors_ran.PRN");
    Capture cap;
    // Both are parsed under the same name, so nothing taken from the name can differ between the
    // two results.
    const ParseResult r = parse_buffer(with, "ran.PRN", &cap, Conversion::None);
    // No status sink is needed for the reference parse.
    const ParseResult p = parse_buffer(plain, "ran.PRN", nullptr, Conversion::None);
    // The same set of tables, before comparing them one by one.
    EXPECT_EQ(r.data.codes(), p.data.codes());
    for (const auto& code : p.data.codes()) {
        const ResultTable& a = r.data.at(code);
        const ResultTable& b = p.data.at(code);
        // ASSERT so the row loop below stays within both tables.
        ASSERT_EQ(a.rows(), b.rows()) << code;
        for (size_t k = 0; k < b.columns.size(); ++k)
            for (size_t row = 0; row < b.rows(); ++row)
                EXPECT_EQ(a.columns[k].as_text(row), b.columns[k].as_text(row)) << code << " " << b.columns[k].name;
    }
    // There is one warning per message, in printout order, between the opening and closing lines.
    // Both simulation errors carry 10 s.
    EXPECT_EQ(cap.lines, (std::vector<std::string>{
                             "Parsing data from ran.PRN.",
                             "WARNING: SES input error 28 at line 98 of ran.PRN: THE VALUE ENTERED FOR THIS HEAD LOSS "
                             "COEFFICIENT IS LESS THAN 0 OR GREATER THAN 1000.",
                             "WARNING: SES simulation error 6 at line 151 of ran.PRN (10 s): THE FAN IN THE ABOVE "
                             "VENTILATION SHAFT HAS EXCEEDED EITHER ITS UPPER OR LOWER FLOW LIMIT.",
                             "WARNING: SES simulation error at line 170 of ran.PRN (10 s): THIS SIMULATION IS "
                             "TERMINATED BECAUSE THE NUMBER OF ALLOWABLE SIMULATION ERRORS OR AN IRRECOVERABLE ERROR "
                             "HAS BEEN ENCOUNTERED",
                             "Finished importing data from ran.PRN."}));
    const ResultTable* t = r.meta.table("SES_messages");
    ASSERT_NE(t, nullptr);
    // The table's rows follow the three messages' printout lines.
    EXPECT_EQ(t->index[0].i, (std::vector<int64_t>{98, 151, 170}));
    EXPECT_EQ(t->col("Time").f[1], 10.0);
    // The termination line has no type but still counts as a simulation error.
    EXPECT_EQ(t->col("Kind").s, (std::vector<std::string>{"input error", "simulation error", "simulation error"}));
    // The rest of the metadata is that of the printout without SES's messages.
    std::vector<std::string> keys, plain_keys;
    // Keys are taken in the metadata's own iteration order, so the comparison also checks that
    // order.
    for (const auto& [key, value] : r.meta) keys.push_back(key);
    for (const auto& [key, value] : p.meta) plain_keys.push_back(key);
    // SES_messages must be the only extra key, and it must come after all the others.
    plain_keys.push_back("SES_messages");
    EXPECT_EQ(keys, plain_keys);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Puts lines in front of the line that holds the first match of marker. If the match is on the
// first line, rfind returns npos, and npos + 1 wraps to 0, so the insertion goes at the very
// start. An absent marker fails the test and returns the text unchanged.
std::string insert_before_line(std::string text, const std::string& marker, const std::string& lines) {
    const size_t at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    if (at != std::string::npos) text.insert(text.rfind('\n', at) + 1, lines);
    return text;
}

// Returns the ParseError text, or "(read)" when the printout parses. Exceptions of any other type
// pass through to the test.
std::string refusal_of(const std::string& text) {
    try {
        parse_buffer(text, "x.PRN", nullptr, Conversion::None);
    } catch (const ParseError& e) {
        return e.what();
    }
    return "(read)";
}

// A printout the reader refuses for a reason of its own: SES's error lines
// come first, then that reason; without SES errors the reason stands alone.
// A fatal input error is SES's refusal, whatever else the printout lacks.
TEST(SesVerdict, ReaderRefusalsAfterSesErrors) {
    const std::string no_1c = test::read_file(test::data_dir() / "scan_no_form1c.PRN");
    const std::string no_12 = test::read_file(test::data_dir() / "scan_no_form12.PRN");
    // A header, one text line and a blank line that ends the text: three lines in all.
    const std::string error65 = "*ERROR* TYPE  65" + std::string(20, ' ') + kStars +
                                "\n               THE TRAIN TYPE ENTERED DOES NOT EXIST.\n\n";
    // A fatal error whose text runs over two lines, again ended by a blank line: four lines in
    // all.
    const std::string fatal1 =
        "*ERROR* TYPE   1" + std::string(20, ' ') + kStars +
        "\n               THE TOTAL NUMBER OF LINE SEGMENTS ENTERED IS LESS THAN 1 OR GREATER THAN  800.\n"
        "               THIS FATAL ERROR PREVENTS FURTHER INTERPRETATION OF THIS SYSTEM INPUT FILE.\n\n";
    const std::string no_1c_reason = refusal_of(no_1c);
    // rfind(prefix, 0) == 0 is a starts-with test, so only the opening of the reason is fixed
    // here.
    ASSERT_EQ(no_1c_reason.rfind(
                  "Cannot find the supplementary output option (Form 1C) in x.PRN; the printout cannot be read", 0),
              0u)
        << no_1c_reason;
    const std::string no_12_reason = refusal_of(no_12);
    ASSERT_EQ(no_12_reason.rfind("Cannot find Form 12!", 0), 0u) << no_12_reason;
    struct Case {
        const char* name;
        std::string text, refusal;
    } cases[] = {
        {"no Form 1C", no_1c, no_1c_reason},
        {"no Form 1C, an input error", insert_before_line(no_1c, "NODE NUMBER", error65),
         "SES printed 1 error(s) in x.PRN:\nline 124: input error 65: THE TRAIN TYPE ENTERED DOES NOT EXIST.\n" +
             refusal_of(insert_before_line(no_1c, "NODE NUMBER", "\n\n\n"))},
        {"no Form 12, an input error", insert_before_line(no_12, "NODE NUMBER", error65),
         "SES printed 1 error(s) in x.PRN:\nline 124: input error 65: THE TRAIN TYPE ENTERED DOES NOT EXIST.\n" +
             refusal_of(insert_before_line(no_12, "NODE NUMBER", "\n\n\n"))},
        {"no Form 12, a fatal input error", insert_before_line(no_12, "NODE NUMBER", fatal1),
         "SES did not run x.PRN: 1 input error(s)\nline 124: input error 1: THE TOTAL NUMBER OF LINE SEGMENTS "
         "ENTERED IS LESS THAN 1 OR GREATER THAN  800. THIS FATAL ERROR PREVENTS FURTHER INTERPRETATION OF THIS "
         "SYSTEM INPUT FILE."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole refusal must match: SES's lines first, then the reader's reason.
        EXPECT_EQ(refusal_of(c.text), c.refusal);
    }
}

// The three real printouts with SES's verdicts.
TEST(SesVerdict, FixturePrintouts) {
    TW_FIXTURE_OR_SKIP(refused, "SES-fault-8035-SVS-newer-SVS-version.OUT");
    TW_FIXTURE_OR_SKIP(verify, "SES-083-verify-only.PRN");
    TW_FIXTURE_OR_SKIP(ran, "SES-067-sectype-changes-pos.PRN");

    // SES refused to run it: no result, SES's reason.
    try {
        // Expected to throw; if it returns, ADD_FAILURE marks the test failed.
        parse_file(refused, nullptr, Conversion::None);
        ADD_FAILURE() << "read";
    } catch (const ParseError& e) {
        // Only the input error is listed, with its printout line and its text joined as one line.
        EXPECT_STREQ(e.what(),
                     "SES did not run SES-fault-8035-SVS-newer-SVS-version.OUT: 1 input error(s)\n"
                     "line 380: input error 173: THE VENTILATION SHAFT STACK HEIGHT IS GREATER THANTHE SUM OF THE "
                     "SEGMENT LENGTHS.");
    }

    // Input verification only: its initial state is read, one line says so,
    // and there is no message to keep.
    Capture cap;
    // Verification-only printouts are read, not refused.
    ParseResult v = parse_file(verify, &cap, Conversion::None);
    EXPECT_EQ(cap.lines, (std::vector<std::string>{
                             "Parsing data from SES-083-verify-only.PRN.",
                             "SES-083-verify-only.PRN holds input verification only; SES ran no time steps",
                             "Finished importing data from SES-083-verify-only.PRN."}));
    // The state is read at time 0.
    EXPECT_EQ(v.data.at("SSA").level("Time").f.front(), 0.0);
    // No message table is kept here, because the printout has no messages.
    EXPECT_FALSE(v.meta.contains("SES_messages"));

    // SES ran in spite of an input error: all 761 steps, one warning, one row.
    cap.lines.clear();
    ParseResult r = parse_file(ran, &cap, Conversion::None);
    EXPECT_EQ(cap.lines,
              (std::vector<std::string>{"Parsing data from SES-067-sectype-changes-pos.PRN.",
                                        "WARNING: SES input error 220 at line 879 of SES-067-sectype-changes-pos.PRN: "
                                        "THE IMPULSE FAN NOZZLE DISCHARGE VELOCITY IS LESS THAN -10000 FPM OR GREATER "
                                        "THAN 10000 FPM.",
                                        "Finished importing data from SES-067-sectype-changes-pos.PRN."}));
    // The input error did not shorten the results: all 761 steps are present.
    EXPECT_EQ(r.data.at("SSP").rows(), 761u);
    const ResultTable* t = r.meta.table("SES_messages");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->index[0].i, std::vector<int64_t>{879});
    EXPECT_EQ(t->col("Kind").s, std::vector<std::string>{"input error"});
    EXPECT_EQ(t->col("SES_Type").f, std::vector<double>{220.0});
    EXPECT_EQ(t->col("Text").s, std::vector<std::string>{"THE IMPULSE FAN NOZZLE DISCHARGE VELOCITY IS LESS THAN "
                                                         "-10000 FPM OR GREATER THAN 10000 FPM."});
    // An input error has no time, so its Time cell is NaN.
    EXPECT_TRUE(std::isnan(t->col("Time").f[0]));
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// SES stopped the run after a simulation error, before the end of the
// simulation: the printout ends early, but the print SES made at the error is
// complete and kept; without SES's last words the step is taken as cut.
TEST(SesVerdict, RunStoppedBySesKeepsThePrintAtTheError) {
    const std::string ran = test::read_file(test::data_dir() / "ses_errors_ran.PRN");
    // Changing this field from 1 to 2 makes the reader expect a run longer than the printout
    // holds. The end text below names 20 s.
    const std::string one_interval = "     1          1         10.00         0         1 - INITIALIZE ONLY";
    const std::string two_intervals = "     1          2         10.00         0         1 - INITIALIZE ONLY";
    std::string stopped = ran;
    // ASSERT, because replace with a position of npos would throw.
    ASSERT_NE(stopped.find(one_interval), std::string::npos);
    stopped.replace(stopped.find(one_interval), one_interval.size(), two_intervals);
    const std::string last_print = "            10.00\n";
    // Replaces the first such line; the expected times {0, 10} show that the print kept at the
    // error stays at 10 s.
    stopped.replace(stopped.find(last_print), last_print.size(), "            20.00\n");
    std::string cut = stopped;
    // Cuts the text from SES's termination lines to the end, so SES's last words are gone.
    cut.erase(cut.find("         THIS SIMULATION IS TERMINATED"));
    struct Case {
        const char* name;
        std::string text;
        std::vector<double> times;
        size_t warnings;
    } cases[] = {{"stopped by SES", stopped, {0.0, 10.0}, 3}, {"cut", cut, {0.0}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Capture cap;
        const ParseResult r = parse_buffer(c.text, "x.PRN", &cap, Conversion::None);
        std::vector<double> times;
        const Column& t = r.data.at("SSA").level("Time");
        // The Time level repeats for each row of a step, so only changes are kept: 0, 0, 10, 10
        // becomes {0, 10}.
        for (size_t k = 0; k < t.size(); ++k)
            if (times.empty() || times.back() != t.f[k]) times.push_back(t.f[k]);
        EXPECT_EQ(times, c.times);
        size_t warnings = 0, ends = 0;
        for (const auto& l : cap.lines) {
            // Counts status lines that start with the SES warning prefix.
            warnings += l.rfind("WARNING: SES ", 0) == 0;
            // The cast makes the time print as "10" or "0"; std::to_string of a double would give
            // "10.000000".
            ends += l == "Printout x.PRN ends at " + std::to_string(static_cast<int>(c.times.back())) +
                             " s, before the end of the simulation (20 s).";
        }
        EXPECT_EQ(warnings, c.warnings);
        // Exactly one line must say where the printout ends. The whole capture is printed when
        // this fails.
        EXPECT_EQ(ends, 1u) << ::testing::PrintToString(cap.lines);
    }
}

// Every fixture printout: the finder must give the same results whether it reads every line or
// only the lines picked by their first characters.
TEST(SesMessages, EveryFixtureGivesTheSameFindingsByFirstCharacters) {
    // The test is skipped when there is no fixtures directory.
    if (!std::filesystem::exists(test::fixtures_dir())) GTEST_SKIP() << "fixtures missing";
    size_t printouts = 0, messages = 0;
    for (const auto& e : std::filesystem::directory_iterator(test::fixtures_dir())) {
        const std::string ext = e.path().extension().string();
        // Only .PRN and .OUT files are checked.
        if (ext != ".PRN" && ext != ".OUT") continue;
        SCOPED_TRACE(e.path().filename().string());
        const std::string bytes = test::read_file(e.path());
        std::string side, leads;
        const Lines lines = decode_lines(bytes, side, 0, &leads);  // in two halves where it can
        // One first character per line, as the finder needs for its second pass.
        ASSERT_EQ(leads.size(), lines.size());
        const SesMessages all = find_ses_messages(lines), by_leads = find_ses_messages(lines, leads);
        EXPECT_EQ(all.run, by_leads.run);
        EXPECT_EQ(all.errors_reported, by_leads.errors_reported);
        // suppressed_lines must also agree between the two passes.
        EXPECT_EQ(all.suppressed_lines, by_leads.suppressed_lines);
        ASSERT_EQ(all.messages.size(), by_leads.messages.size());
        for (size_t k = 0; k < all.messages.size(); ++k) {
            EXPECT_EQ(all.messages[k].line, by_leads.messages[k].line);
            EXPECT_EQ(all.messages[k].text, by_leads.messages[k].text);
            EXPECT_EQ(all.messages[k].time, by_leads.messages[k].time);
        }
        ++printouts;
        messages += all.messages.size();
    }
    // At least 10 printouts must be checked, so an almost empty directory does not pass unnoticed.
    EXPECT_GE(printouts, 10u);
    EXPECT_GT(messages, 0u);  // the fixtures hold SES messages to find
}

}  // namespace
}  // namespace tw
