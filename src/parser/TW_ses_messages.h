// SES's own messages in a printout: the input errors of its input
// verification, the simulation errors and warnings of its run, and its verdict
// on whether the simulation ran at all.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/TW_parser.h"
#include "table/ResultTable.h"
#include "table/metadata.h"

namespace tw {


// What kind of message SES printed. Check is a finding of the reader's own
// checks of the input data, kept in the same table.
enum class SesMessageKind { InputError, SimulationError, Warning, Check };
// "input error", "simulation error", "warning", "check": the Kind column's texts.
std::string_view kind_text(SesMessageKind kind);

struct SesMessage {
    size_t line = 0;                // 1-based printout line of the message's first line
    SesMessageKind kind = SesMessageKind::InputError;
    std::optional<long> type;       // SES's type number ("*ERROR* TYPE 173")
    std::string text;               // SES's text, its lines trimmed and joined by one blank
    std::optional<double> time;     // simulation time (s), when the printout tells it
};

// How SES ended its input verification.
enum class SesRun {
    Ran,                   // the simulation ran (or the printout holds no verdict)
    StoppedByInputErrors,  // "... HAS BEEN SUPRESSED BY INPUT ERRORS.", or a fatal input error
    VerificationOnly,      // "... HAS BEEN SUPRESSED AT THE USER'S OPTION."
};

struct SesMessages {
    std::vector<SesMessage> messages;   // in printout order
    SesRun run = SesRun::Ran;
    // N of "END OF SES INPUT VERIFICATION. N ERRORS WERE FOUND.", when printed.
    std::optional<long> errors_reported;
    // The lines (0-based) saying SES suppressed the execution, for whoever
    // looks for them after the input verification.
    std::vector<size_t> suppressed_lines;

    // The input errors SES counted: errors_reported, else the input error
    // messages found.
    long input_errors() const;
    // Whether any message is an input or simulation error.
    bool has_errors() const;
};

// Why a line says SES suppressed the execution, if it does:
// "EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATION HAS BEEN SUPRESSED BY
// INPUT ERRORS." or "... AT THE USER'S OPTION." (either spelling of
// SUPPRESSED, any spacing). A suppression without either reason gives
// SesRun::Ran: the caller decides from the errors counted.
std::optional<SesRun> execution_suppressed_by(std::string_view line);

// SES's line when it stops a run after simulation errors: "THIS SIMULATION IS
// TERMINATED BECAUSE THE NUMBER OF ALLOWABLE SIMULATION ERRORS" (after blanks).
bool ses_stopped_the_run(std::string_view line);

// Finds every SES message of a printout and SES's verdict on the run.
// `leads`, when it holds a byte for every line (as decode_lines gives), lets
// the search pass over the lines that cannot begin a message without reading
// them.
SesMessages find_ses_messages(const Lines& lines, std::string_view leads = {});

// The table SES_messages: index Printout_Line, columns Kind, SES_Type (empty
// when SES gives none), Text, Time (seconds, empty when not known). Null
// when there are no messages.
std::shared_ptr<ResultTable> ses_messages_table(const std::vector<SesMessage>& messages);

// Status and failure texts (NAME is the printout's file name).
// "NAME holds input verification only; SES ran no time steps"
std::string verification_only_message(std::string_view name);
// The status line of one message of a printout that SES ran.
std::string ses_message_warning(std::string_view name, const SesMessage& m);
// "SES did not run NAME: N input error(s)" and one line per SES error.
std::string ses_did_not_run_message(std::string_view name, const SesMessages& ses);
// The lines of SES's errors put before the reader's own reason for refusing
// a printout: "SES printed N error(s) in NAME:" and one line per error.
std::string ses_errors_before(std::string_view name, const SesMessages& ses);
// One error as those texts list it: "line 380: input error 173: TEXT".
std::string ses_error_line(const SesMessage& m);


}  // namespace tw
