// Pieces shared by the cross-file analyses.
#pragma once

#include <filesystem>
#include <string>

#include "core/units.h"
#include "table/metadata.h"

namespace tw {

// "IP" or "SI": the unit system the results of a unit state are held in.
inline const char* unit_system(const SesVersion& v) { return v.holds_ip_units() ? "IP" : "SI"; }

// A unit state as a status line names it: its text, and the system when the
// text does not say it ("SI from IP", "IP", "metric (SI)").
inline std::string unit_system_text(const SesVersion& v) {
    const std::string sys = unit_system(v);
    if (v.text() == sys || v.text().rfind(sys, 0) == 0) return v.text();
    return v.text().empty() ? sys : v.text() + " (" + sys + ")";
}

// One input of a workbook made from several results, as its document
// properties list it: the result file read, then the printout whose results
// it holds and that printout's file time, where the result names them.
inline std::string input_file_line(const std::filesystem::path& result_file, const OutputMetaData& meta) {
    std::string line = result_file.string();
    const bool printout = meta.has_file_path(), time = meta.contains("file_time");
    if (printout || time) line += ":";
    if (printout) line += " results of " + meta.file_path().string();
    if (printout && time) line += ",";
    if (time) line += " file time " + meta.file_time();
    return line;
}

}  // namespace tw
