// Train supplementary output: the second line per train that IP printouts with
// supplementary output option 2 to 5 add to each time step (operating mode,
// power and heat figures), and its columns in TRA.
#include <cmath>
#include <map>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "parser/scan_util.h"

namespace tw {

using scan::Cur;
using scan::is_blank;
using sv = std::string_view;

const std::array<const char*, 14> TRAIN_SUP_FIELDS = {
    "Train_Number",        "Route_Number",      "Train_Type_Number", "Mode",       "Auxilaries",
    "Propulsion_3rd_Rail", "Regenerated_3rd_Rail", "From_Flywheel_TRA", "Accel_Grid", "Decel_Grid",
    "Mech",                "Propul_Sens",       "Aux_Sens",          "Aux_Latent"};

namespace {

// After the route and type numbers: blanks, the mode, blanks, four powers
// written "digits." and six decimals, the line end right after the last.
//
// SES prints negative zero and small negative heat values in the six decimal
// columns ("-0.000" under PROPUL SENS), so those take an optional "-".
bool train_sup_rest(Cur c, TrainSupFields& f) {
    if (!c.blanks() || !c.digits(f[3])) return false;
    for (size_t k = 4; k < 8; ++k) {
        if (!c.blanks()) return false;
        const char* s = c.p;
        if (!c.digits() || !c.ch('.')) return false;
        f[k] = sv(s, static_cast<size_t>(c.p - s));
    }
    for (size_t k = 8; k < 14; ++k)
        if (!c.blanks() || !c.decimal(f[k], true)) return false;
    return c.line_end();
}

}  // namespace

bool match_train_sup(sv line, TrainSupFields& f) {
    Cur c(line);
    c.blanks(0);
    if (!c.digits(f[0]) || !c.blanks()) return false;
    return match_route_type_then(c, f, train_sup_rest);
}

namespace {

Column& real_col(ResultTable& t, std::string_view name) {
    Column& c = t.col(name);
    if (!c.is_real()) c.to_real();
    return c;
}

}  // namespace

ResultTable add_train_sup(ResultTable tra, const Records& train_sup, const OutputMetaData& meta,
                          size_t first_line) {
    // 1. The supplementary table, without the numbers TRA already has.
    ResultTable sup = to_result_table(train_sup, {"Train_Number", "Route_Number", "Train_Type_Number"},
                                      {"Time", "Train_Number"});
    sup.drop_columns({"Route_Number", "Train_Type_Number"});

    // 2. IP printouts give watts per train; the table holds kilowatts.
    if (meta.ses_version().state() == UnitState::IP)
        for (const char* name : {"Auxilaries", "Propulsion_3rd_Rail", "Regenerated_3rd_Rail", "From_Flywheel_TRA"})
            for (double& v : real_col(sup, name).f) v /= 1000.0;

    // 3. Every train row of either table remains.
    ResultTable out = std::move(tra).outer_join(sup);

    // 4. Train lengths of Form 9A by train type.
    const ResultTable* f9 = meta.table("form9_df");
    const std::string name = meta.file_path().filename().string();
    if (!f9)
        throw ParseError(ParseErrorKind::MissingFormData,
                         "Train supplementary lines need the train lengths of Form 9A, which " + name +
                             " does not provide",
                         first_line, "train supplementary line",
                         "expected the train lengths of Form 9A, found no Form 9A data");
    const Column* type_col = nullptr;
    if (f9->index.size() == 1 && f9->index[0].name == "train_type") type_col = &f9->index[0];
    else if (f9->level_pos("train_type") != npos) type_col = &f9->level("train_type");
    else if (f9->has_col("train_type")) type_col = &f9->col("train_type");
    if (!type_col || !f9->has_col("train_length"))
        throw ParseError(ParseErrorKind::MissingFormData, "Form 9A data of " + name + " has no train lengths",
                         first_line, "train supplementary line",
                         "expected the train lengths of Form 9A, found Form 9A data without them");
    const Column& len_col = f9->col("train_length");
    std::map<double, double> lengths;
    for (size_t r = 0; r < f9->rows(); ++r) {
        double k = type_col->as_double(r);
        if (!std::isnan(k)) lengths[k] = len_col.as_double(r);
    }
    const size_t n = out.rows();
    const Column& type = out.col("Train_Type_Number");
    std::vector<double> length(n, NaN);
    for (size_t r = 0; r < n; ++r) {
        const double k = type.as_double(r);
        if (std::isnan(k)) continue;  // a NaN key would compare equal to any key
        auto it = lengths.find(k);
        if (it != lengths.end()) length[r] = it->second;
    }

    // 5. Heat per unit length times the train length.
    std::vector<Column> per_train;
    for (const char* name : {"Propul_Sens", "Aux_Sens", "Aux_Latent"}) {
        const Column& c = out.col(name);
        std::vector<double> v(n);
        for (size_t r = 0; r < n; ++r) v[r] = c.as_double(r) * length[r];
        per_train.push_back(Column::real(std::string(name) + "_per_Train_TW", std::move(v)));
    }
    // 6. The energy that reaches the air as propulsion heat.
    std::vector<double> energy(n);
    {
        const Column& accel = out.col("Accel_Grid");
        const Column& mech = out.col("Mech");
        for (size_t r = 0; r < n; ++r)
            energy[r] = per_train[0].f[r] - accel.as_double(r) - mech.as_double(r);
    }
    out.add_column(Column::real("Train_Length_TW", std::move(length)));
    for (auto& c : per_train) out.add_column(std::move(c));
    out.add_column(Column::real("Calculated_Energy_TW", std::move(energy)));
    out.name = tra.name;
    return out;
}

}  // namespace tw
