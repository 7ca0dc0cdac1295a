// The checks of a --settings record before anything is run, shared by the
// command-line window and the batch runner. The verdict comes back as data: the
// window shows the dialog, the batch runner writes it to standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/path_text.h"
#include "core/request.h"
#include "core/settings.h"

namespace tw {

// An information dialog: a title (may be empty) and a message.
struct Dialog {
    std::string title;
    std::string text;
    bool operator==(const Dialog& o) const { return title == o.title && text == o.text; }
};

struct SettingsVerdict {
    bool valid = false;
    // The collected lines of the failed checks, each ending with a line end.
    std::string lines;
    // What to show the user; none when the record is valid.
    std::optional<Dialog> dialog;
    // Why the checks could not be made (a missing key, a value of the wrong
    // kind, a record that is not a mapping); empty when they could.
    std::string reason;
    // The record read into its request; present when the record is valid.
    std::optional<RunRequest> request;
};

// Checks the record and reads it into its request. Output items, file kinds
// and conversions that no record may hold are refused, one line each, naming
// the known ones. Appends "H5_file" to the outputs when "tw_file" is among
// them (the only change made to the record). Never throws for any record.
SettingsVerdict validate_settings(Settings& settings);


}  // namespace tw
