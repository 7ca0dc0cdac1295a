// The names and the kept order of the input tables: the printout's input
// forms as tables of their own, beside the result tables.
#pragma once

#include <string>
#include <vector>

#include "table/ResultTable.h"

namespace tw {

// The names of the input tables in the order they are kept: Input_General,
// Input_Sections, Input_Segments, Input_Perimeters, Input_Subsegments,
// Input_Heat_Sources, Input_Shafts, Input_Shaft_Segments, Input_Nodes,
// Input_Fans, Input_Fan_Curve, Input_Jet_Fans, Input_Routes,
// Input_Track_Sections, Input_Train_Types, Input_Zones, Input_Control_Groups.
const std::vector<std::string>& input_table_names();
// `inputs` in that order (names not in it after them, in their order).
ResultSet in_input_table_order(ResultSet inputs);

}  // namespace tw
