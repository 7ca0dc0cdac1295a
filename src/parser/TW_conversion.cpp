// Unit conversion of a parsed ResultSet between SI and IP. The unit of every
// column comes from the column catalogue; only columns whose SI and IP unit
// texts differ are converted. Index levels, ID, Title and the tables kept in
// output_meta_data are never touched.
#include "parser/TW_conversion.h"

#include <cmath>
#include <optional>
#include <string>

#include "table/TW_constants.h"
#include "table/unit_factors.h"

namespace tw {

namespace {

// Any exception from file_path gives an empty name, so the messages are still sent.
std::string file_name(const OutputMetaData& meta) {
    try {
        return meta.file_path().filename().string();
    } catch (const std::exception&) {
        return std::string();
    }
}

const std::string DEG_F = std::string(DEGREE_SYMBOL) + "F";
const std::string DEG_C = std::string(DEGREE_SYMBOL) + "C";

// Makes the column real, then applies `f` to each value that is not NaN; empty cells stay NaN.
template <class F>
void apply(Column& c, F&& f) {
    if (!c.is_real()) c.to_real();
    for (double& v : c.f)
        if (!std::isnan(v)) v = f(v);
}

}  // namespace

// Needs a SES version in the metadata. Only an IP file converts to SI and only an SI file to IP,
// so data already marked SIFromIP or IPFromSI is refused.
bool conversion_is_possible(Conversion conversion, const OutputMetaData& meta) {
    const std::optional<SesVersion> v = meta.find_ses_version();
    if (!v) return false;
    return (conversion == Conversion::IpToSi && v->state() == UnitState::IP) ||
           (conversion == Conversion::SiToIp && v->state() == UnitState::SI);
}

// For ST, keeps each average where the matching SA row's airflow is non-zero, multiplies it by
// zero where the airflow is zero (NaN stays NaN) and sets it to NaN where there is no matching
// row. The positive dry bulb pairs with the positive airflow; any other column pairs with the
// negative airflow.
void average_to_zero(ResultSet& data, ResultTable& st, std::string_view column) {
    if (!st.has_col(column)) return;
    const char* airflow = column == "Average_Positive_Dry_Bulb" ? "Average_Positive_Airflow"
                                                                  : "Average_Negative_Airflow";
    Column& c = st.col(column);
    if (!c.is_real()) c.to_real();
    const ResultTable* sa = data.find("SA");
    const size_t n = st.rows();
    if (!sa || sa->empty() || !sa->has_col(airflow)) {
        // No segment row for any sub-segment: every cell is empty.
        for (double& v : c.f) v = NaN;
        return;
    }
    // One entry per ST row: the index of the matching SA row, or npos.
    std::vector<size_t> rows = st.align_rows(*sa);
    const Column& flow = sa->col(airflow);
    for (size_t r = 0; r < n; ++r) {
        if (rows[r] == npos) {
            c.f[r] = NaN;
        } else {
            double a = flow.as_double(rows[r]);
            c.f[r] *= (a != 0.0) ? 1.0 : 0.0;
        }
    }
}

namespace {

// Every catalogued column whose units differ; `averages`: the average dry-bulb
// temperatures of ST are made empty where their airflow is zero.
void convert_columns(bool to_si, ResultSet& data, bool averages) {
    for (auto& [code, table] : data) {
        for (size_t k = 0; k < table.columns.size(); ++k) {
            Column& c = table.columns[k];
            const ColumnUnit* u = column_unit(c.name);
            // Columns not in the catalogue, or with the same unit text in both systems, are left
            // alone.
            if (!u || u->si == u->ip) continue;
            const bool average =
                averages && (c.name == "Average_Positive_Dry_Bulb" || c.name == "Average_Negative_Dry_Bulb");
            if (to_si) {
                // Temperatures need an offset, not a factor; for example, 68 °F gives (68 - 32) /
                // 1.8 = 20. The zeroing runs after the conversion, so the zeros it writes stay
                // zero.
                if (u->ip == DEG_F) {
                    apply(c, [](double v) { return (v - 32.0) / 1.8; });
                    if (average) average_to_zero(data, table, c.name);
                } else if (const double* f = unit_factor(u->ip, u->si)) {
                    // Both directions use the IP-to-SI factor, multiplied here and divided below.
                    // A unit pair without a factor leaves the column unchanged.
                    const double m = *f;
                    apply(c, [m](double v) { return v * m; });
                }
            } else {
                if (u->si == DEG_C) {
                    apply(c, [](double v) { return v * 1.8 + 32.0; });
                    if (average) average_to_zero(data, table, c.name);
                } else if (const double* f = unit_factor(u->ip, u->si)) {
                    const double m = *f;
                    apply(c, [m](double v) { return v / m; });
                }
            }
        }
    }
}

}  // namespace

void convert_output_units(Conversion conversion, ResultSet& data, OutputMetaData& meta, StatusSink* gui) {
    const std::string name = file_name(meta);
    if (!conversion_is_possible(conversion, meta)) {
        run_msg(gui, "Cannot convert file " + name + " because it is already in that unit.");
        return;
    }
    const bool to_si = conversion == Conversion::IpToSi;
    run_msg(gui, "Converting data from " + name + (to_si ? " to SI" : " to IP"));
    convert_columns(to_si, data, true);
    // The new state makes conversion_is_possible refuse a second conversion of the same data, so a
    // repeated call only reports.
    meta.set_ses_version(to_si ? UnitState::SIFromIP : UnitState::IPFromSI);
}

// The inputs follow the output metadata's unit state; no message is sent, and the averages are not
// zeroed.
void convert_input_units(Conversion conversion, const OutputMetaData& meta, ResultSet& inputs) {
    if (conversion_is_possible(conversion, meta)) convert_columns(conversion == Conversion::IpToSi, inputs, false);
}

}  // namespace tw
