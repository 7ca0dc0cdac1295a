// The messages between a pool worker and its service thread: one line of
// fields separated by tabs, with backslash, tab, line feed and carriage
// return escaped inside a field (docs/pool.md).
#pragma once

#include <string>
#include <vector>

#include "run/TW_process_settings.h"

namespace tw {

// The fields of one message line, and the line of fields.
std::vector<std::string> split_fields(const std::string& line);
std::string join_fields(const std::vector<std::string>& fields);

// The steps of a plan as five characters 0/1, and back.
std::string steps_field(const ProcessSettings& ps);
ProcessSettings steps_from_field(const std::string& f);

}  // namespace tw
