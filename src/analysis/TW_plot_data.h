// What the plots show: the chosen segments, and each chart's lines as points
// taken from the result tables (after the record's conversion, so in the
// results' own units). The plots workbook (TW_plots) writes these charts; the
// choice and the points are made here, without any writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/request.h"
#include "core/status.h"
#include "table/ResultTable.h"
#include "table/metadata.h"

namespace tw {

// Where the chosen segments come from.
enum class PlotSegmentsFrom : uint8_t {
    PlotSegments,    // the record's "plot_segments"
    LookupSegments,  // the record's "segments_2_lookup"
    FireAndFastest,  // the fire segments and the six with the largest peak absolute velocity
};

struct PlotChoice {
    PlotSegmentsFrom from = PlotSegmentsFrom::FireAndFastest;
    std::vector<int64_t> segments;  // in the order chosen
    std::vector<int64_t> fire;      // FireAndFastest: the segments holding a fire
    std::vector<int64_t> missing;   // chosen, but not in the SSA table
};

// The number of segments of largest peak absolute velocity that join the
// fire segments when the record names none.
inline constexpr size_t FASTEST_SEGMENTS = 6;

// The segments a run's plots show: `plot_segments` when not empty, else
// `lookup_segments` when not empty, else the segments holding a fire (form 4
// sources with a flame temperature above zero, which the printout lists only
// when its fire simulation option is on) followed by the FASTEST_SEGMENTS
// other segments of largest peak absolute Air_Velocity in SSA (ties: the
// lower number first). Named segments keep their order; repeats are dropped.
PlotChoice choose_plot_segments(const std::vector<int64_t>& plot_segments,
                                const std::vector<int64_t>& lookup_segments, const ResultSet& data,
                                const OutputMetaData& meta);

// The sentence the About sheet gives for a choice.
std::string choice_reason(const PlotChoice& choice);

// One line of a chart: its points in drawing order.
struct PlotSeries {
    std::string name;
    std::vector<double> x, y;
};

// One chart: its sheet's name (a valid sheet name, unique in its workbook),
// its title and axis titles (the units in brackets) and its lines.
struct PlotChart {
    std::string sheet;
    std::string title;
    std::string x_title, y_title;
    std::vector<PlotSeries> series;
};

// The lines of a plots workbook, with the rows of its About sheet and the
// status lines that say what could not be plotted.
struct PlotBook {
    std::vector<PlotChart> charts;
    std::vector<std::pair<std::string, std::string>> about;  // label, text
    std::vector<std::string> notes;
};

// What a run asks of its plots.
struct PlotRequest {
    std::vector<int64_t> plot_segments;
    std::vector<int64_t> lookup_segments;
    SimTime simtime;  // the profiles' time, as the diagram takes it
};
// The request's keys read (a SettingsError for a key of the wrong kind).
PlotRequest plot_request(const RunRequest& request);

// The axis title of a quantity: "Airflow (kcfm)", "Time (s)". The unit is
// the catalogue's for `column` in the results' unit system.
std::string axis_title(const std::string& label, const std::string& column, bool ip_units);

// The time at which the profiles are drawn: the request's time settled on
// one that SSA holds, as the diagram settles it (its notice to `gui`).
double profile_time(const SimTime& requested, const ResultSet& data, StatusSink* gui);

// The charts of one run: the time histories of the chosen segments (Airflow
// and Air_Velocity from SSA, one line per segment; Air_Temp from SST, one
// line per subsegment), the profiles along each route at `time` (Air_Temp of
// SST at the route's subsegment midpoints, Air_Velocity of SSA at its
// segments' midpoints), train speed against time and the train path (the
// front's location against time, one line per train).
PlotBook plot_book(const ResultSet& data, const OutputMetaData& meta, const PlotRequest& request, StatusSink* gui);

// One run of several: its name (the file's stem) and its results.
struct PlotRun {
    std::string name;
    const ResultSet* data;
    const OutputMetaData* meta;
};
// The charts of several runs, one line per run on each chart: per chosen
// segment (chosen from the first run) its Airflow and Air_Velocity, per
// subsegment its Air_Temp, each run at its own times; the profiles along the
// routes of the first run, each run at its own profile time along its own
// route data (a run without route data has no line on them).
PlotBook plot_book_of_runs(const std::vector<PlotRun>& runs, const PlotRequest& request, StatusSink* gui);

}  // namespace tw
