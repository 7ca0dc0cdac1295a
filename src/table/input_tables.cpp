/*
 * Fixes the order in which input tables are kept: a static list of names, and a reordering of a
 * ResultSet that puts the listed tables first in list order, then every other table in its
 * original order.
 */
#include "table/input_tables.h"

namespace tw {

const std::vector<std::string>& input_table_names() {
    static const std::vector<std::string> names = {
        "Input_General",   "Input_Sections",       "Input_Segments",    "Input_Perimeters",
        "Input_Subsegments", "Input_Heat_Sources", "Input_Shafts",      "Input_Shaft_Segments",
        "Input_Nodes",     "Input_Fans",           "Input_Fan_Curve",   "Input_Jet_Fans",
        "Input_Routes",    "Input_Track_Sections", "Input_Train_Types", "Input_Zones",
        "Input_Control_Groups"};
    return names;
}

// `inputs` is taken by value and its tables are moved out, so a caller that moves its set in
// avoids any copy.
ResultSet in_input_table_order(ResultSet inputs) {
    ResultSet out;
    for (const std::string& name : input_table_names())
        if (ResultTable* t = inputs.find(name)) out.set(name, std::move(*t));
    // Listed names still have their moved-from entries in `inputs`; the contains check skips them.
    for (auto& [name, table] : inputs)
        if (!out.contains(name)) out.set(name, std::move(table));
    return out;
}

}  // namespace tw
