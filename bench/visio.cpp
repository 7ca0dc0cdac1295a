// bench_visio PRINTOUT [N]
//
// Parses the printout once, writes a one-page template of 200 marked shapes
// (airflow, velocity, temperature, tunnel-segment, damper, fan, jet-fan and
// pressure shapes over the printout's segments, 25 of each), then times
// create_visio without exports at the last time as the median of N runs
// (default 5). Prints the median, the fastest run and the drawing's size.
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "diagram/TW_visio.h"
#include "parser/TW_parser.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::bench;

namespace {

std::string cell(const std::string& n, const std::string& v) { return "<Cell N='" + n + "' V='" + v + "'/>"; }

// Every call to shape, nested members included, takes the next number from this counter. Members
// are built before the call that holds them, so a group's members get lower IDs than the group
// itself, and IDs keep rising across the whole page.
int next_id = 1;
// Each shape gets the same size and colour cells, then `inner`, then optional text. When `members`
// is not empty, the shape becomes a Group and its members are written in a nested Shapes list.
std::string shape(const std::string& name, const std::string& inner, const std::vector<std::string>& members = {},
                  const std::string& text = "") {
    std::string s = "<Shape ID='" + std::to_string(next_id++) + "' Name='" + name + "' Type='" +
                    (members.empty() ? "Shape" : "Group") + "'>" + cell("PinX", "1") + cell("PinY", "1") +
                    cell("Width", "1") + cell("Height", "0.5") + cell("LineColor", "#000000") +
                    cell("FillForegnd", "#d0d0d0") + cell("FillPattern", "1") + cell("BeginArrow", "0") +
                    cell("EndArrow", "0") + inner;
    if (!text.empty()) s += "<Text>" + text + "</Text>";
    if (!members.empty()) {
        s += "<Shapes>";
        for (const auto& m : members) s += m;
        s += "</Shapes>";
    }
    return s + "</Shape>";
}

// The property row is named after the shape's kind, and its Value holds the segment number the
// shape stands for.
std::string marker(const std::string& row, long long seg) {
    return "<Section N='Property'><Row N='" + row + "'><Cell N='Value' V='" + std::to_string(seg) +
           "'/></Row></Section>";
}

// The loop runs k from 0 to 199 over eight kinds, so each kind gets 25 shapes. Segments are taken
// modulo their count, so they repeat when there are fewer than 200. With 100 segments, for
// example, k = 150 uses segments[50].
std::string page(const std::vector<long long>& segments) {
    std::string shapes;
    const std::string kinds[] = {"Airflow_PK02", "Velocity_PK02", "Temperature_seg_PK02", "Tunnel_Segment_PK01",
                                 "Damper_Segment", "Fan_Segment", "Jet_Fan_Segment", "Pressure_Segment"};
    for (int k = 0; k < 200; ++k) {
        const std::string& kind = kinds[k % 8];
        const long long seg = segments[static_cast<size_t>(k) % segments.size()];
        std::string inner = marker(kind, seg);
        std::vector<std::string> members;
        // These three kinds share the same five members: an arrow, two "?" text shapes, Fire and
        // Train. The temperature kind also gets a second property row with sub 1.
        if (kind == "Airflow_PK02" || kind == "Tunnel_Segment_PK01" || kind == "Temperature_seg_PK02")
            members = {shape("Arrow_PK02", ""), shape("airflow_text_PK02", "", {}, "?"), shape("Fire", ""),
                       shape("Train", ""), shape("air_temp_text_PK02", "", {}, "?")};
        if (kind == "Temperature_seg_PK02") inner += marker("temperature_sub_PK02", 1);
        if (kind == "Velocity_PK02") members = {shape("Arrow_PK02", ""), shape("velocity_text_PK02", "", {}, "?")};
        if (kind == "Damper_Segment")
            members = {shape("PK01_Damper_Position", "", {}, "?"),
                       shape("Damper_Closed_Lines", "", {shape("l", ""), shape("l", "")})};
        if (kind == "Fan_Segment")
            members = {shape("Fan_Blades", "", {shape("b", ""), shape("b", "")}), shape("Fan_center_line", "")};
        if (kind == "Jet_Fan_Segment")
            members = {shape("jet_fan_outter_shell", ""), shape("Arrow_positive", ""), shape("Arrow_negative", "")};
        shapes += shape("S" + std::to_string(k), inner, members, kind == "Pressure_Segment" ? "?" : "");
    }
    // These two text shapes stand outside the loop, so they carry no segment marker.
    shapes += shape("PK01_SimNam", "", {}, "?") + shape("PK01_SimTime", "", {}, "?");
    return "<?xml version='1.0' encoding='utf-8' ?>\n<PageContents "
           "xmlns='http://schemas.microsoft.com/office/visio/2012/main' "
           "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships' "
           "xml:space='preserve'><Shapes>" +
           shapes + "</Shapes></PageContents>";
}

// The package holds four entries: content types, document, page list and the page itself.
// ZIP_TRUNCATE replaces any existing file. With libzip, the buffers are only read when zip_close
// writes the archive, so `entries` and `page1` must outlive that call.
void write_template(const fs::path& path, const std::string& page1) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml", "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'/>"},
        {"visio/document.xml", "<VisioDocument xmlns='http://schemas.microsoft.com/office/visio/2012/main'/>"},
        {"visio/pages/pages.xml",
         "<Pages xmlns='http://schemas.microsoft.com/office/visio/2012/main'><Page ID='0' Name='Page-1'/></Pages>"},
        {"visio/pages/page1.xml", page1}};
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, content] : entries)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, content.data(), content.size(), 0), 0);
    zip_close(z);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_visio PRINTOUT [N]\n");
        return 2;
    }
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // The process id in the folder name keeps runs that happen at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("tw-bench-visio-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The parse and the products placed beside the printout both work on this copy, so the user's
    // folder is left as it was.
    const fs::path copy = dir / fs::path(argv[1]).filename();
    fs::copy_file(argv[1], copy, fs::copy_options::overwrite_existing);
    Quiet quiet;
    ParseResult parsed = parse_file(copy, &quiet, Conversion::None);
    const ResultTable& ssa = parsed.data.at("SSA");
    std::vector<long long> segments;
    // This collects up to 100 distinct segment numbers from the second index level of SSA, in the
    // order they first appear, truncated to whole numbers. `at` throws when the printout has no
    // SSA table.
    for (size_t r = 0; r < ssa.rows() && segments.size() < 100; ++r) {
        const long long s = static_cast<long long>(ssa.index[1].as_double(r));
        if (std::find(segments.begin(), segments.end(), s) == segments.end()) segments.push_back(s);
    }
    const fs::path templ = dir / "template.vsdx";
    write_template(templ, page(segments));
    std::printf("printout %s: SSA %zu rows, %zu segments used; template %.1f kB, 200 marked shapes\n",
                copy.filename().c_str(), ssa.rows(), segments.size(), fs::file_size(templ) / 1024.0);

    std::vector<double> times;
    fs::path drawing;
    // The target and options are built fresh each run. diagram_time sits inside the timed lambda,
    // so picking the time counts in every run.
    for (int k = 0; k < reps; ++k) {
        const ProductTarget target = products_beside_printout(parsed.meta);
        DiagramOptions options;
        options.visio_template = templ;
        times.push_back(seconds([&] {
            options.time = diagram_time(SimTime{}, parsed.data, &quiet);
            if (!create_visio(target, parsed.data, parsed.meta, options, &quiet).ok())
                std::fprintf(stderr, "diagram not made\n");
        }));
        // Only the last run's drawing path is kept, and its size is what gets printed.
        drawing = diagram_path(target, options.time);
    }
    // min_element always has a run to point at, because reps is at least 1.
    std::printf("create_visio (no export): median %.3f s, fastest %.3f s over %d runs; drawing %.1f kB\n",
                median(times), *std::min_element(times.begin(), times.end()), reps,
                fs::file_size(drawing) / 1024.0);
    // The error_code overload lets the cleanup fail without throwing, so the results printed above
    // still stand.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
