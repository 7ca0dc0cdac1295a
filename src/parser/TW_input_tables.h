// The input-verification forms of a printout as tables of their own: one row
// per item (the general data, each line segment, shaft, node, fan, impulse fan,
// route, train type, heat source, zone, ...) with the printout line it starts
// at, in the printout's units. They are kept apart from the result tables
// (comparisons and averages never see them) and from the metadata; their
// columns are in the column catalogue, so the workbook's unit row and the
// unit conversion treat them as the result tables.
//
// The reader's checks of the input look at these tables for inputs that SES
// accepts but then silently computes otherwise; each finding is a message of
// the kind "check" with the printout line and what to change.
#pragma once

#include <string>
#include <vector>

#include "parser/TW_parser.h"
#include "parser/TW_ses_messages.h"
#include "table/ResultTable.h"
#include "table/input_tables.h"

namespace tw {

// The table names, in the order they are kept: Input_General, Input_Sections,
// Input_Segments, Input_Perimeters, Input_Subsegments, Input_Heat_Sources,
// Input_Shafts, Input_Shaft_Segments, Input_Nodes, Input_Fans,
// Input_Fan_Curve, Input_Jet_Fans, Input_Routes, Input_Track_Sections,
// Input_Train_Types, Input_Zones, Input_Control_Groups.
// Every table has the column Printout_Line (1-based).
//
// Reads the forms in lines [0, end) (end: the first time-step line, or the
// end of the printout). Tables without rows are left out.
ResultSet read_input_tables(const Lines& lines, size_t end);

// The checks of the input, in printout order: each a message of kind Check
// whose text says what SES does with the input and what to change.
std::vector<SesMessage> check_input_tables(const ResultSet& inputs);

// The printout line of the first time-step line (0-based index), or the
// number of lines when there is none.
size_t first_time_line(const Lines& lines);

}  // namespace tw
