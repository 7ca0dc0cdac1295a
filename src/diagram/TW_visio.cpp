/*
 * Makes the diagram of one simulation time. It settles the requested time on one the SSA table
 * holds and names the drawing after the target and the whole seconds. It refuses a template that
 * is the output itself, parses and rewrites each page part of the template against the results,
 * and writes the drawing. It then runs the exports and the opening. create_visio wraps
 * write_diagram so that every exception becomes a failed outcome. A failed export or opening is
 * added to the made outcome rather than replacing it.
 */
#include "diagram/TW_visio.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/numtext.h"
#include "core/path_text.h"
#include "diagram/TW_visio_export.h"
#include "diagram/TW_visio_package.h"
#include "diagram/TW_visio_shapes.h"
#include "diagram/TW_visio_xml.h"
#include "results/TW_file_tools.h"
#include "results/valid_simtime.h"

namespace tw {

namespace fs = std::filesystem;

double diagram_time(const SimTime& requested, const ResultSet& data, StatusSink* gui) {
    const ResultTable& ssa = data.at("SSA");
    // A requested text goes to the text overload of valid_simtime, so its parsing and status line
    // apply; otherwise the number is used.
    return requested.text ? valid_simtime(*requested.text, ssa, gui) : valid_simtime(requested.number, ssa, gui);
}

fs::path diagram_path(const ProductTarget& target, double time) {
    // std::trunc drops the fraction toward zero, so 12.2 and 12.7 both give "-12.vsdx" and share
    // one file name.
    const long long seconds = static_cast<long long>(std::trunc(time));
    return target.path("-" + std::to_string(seconds) + ".vsdx");
}

namespace {

ProductOutcome write_diagram(const ProductTarget& target, const ResultSet& data, const OutputMetaData& output_meta_data,
                             const DiagramOptions& options, StatusSink* gui) {
    // 1-2. The time and the drawing's name.
    const double time = options.time;
    const fs::path new_visio = diagram_path(target, time);
    const fs::path& visio_template = options.visio_template;

    // 3. The write test; an earlier drawing chosen as template is never
    // written over while it is read.
    if (same_file(visio_template, new_visio)) {
        run_failed(gui, "Error: the template " + shown_path(visio_template.native()) +
                            " is the diagram to be written. Choose another template or another simulation time.");
        // true marks the outcome as reported, since run_failed has already sent the line.
        return ProductOutcome::failed("the template is the diagram to be written", true);
    }
    if (!can_write_product(new_visio, target, gui))
        return ProductOutcome::failed("the diagram " + new_visio.string() + " cannot be written");

    // 4-6. The page parts, updated.
    run_msg(gui, "Creating Visio diagram " + new_visio.filename().string() + " for simulation time " +
                     shortest_real(time) + ".");
    // A template that cannot be used is refused with its reason before
    // anything is written.
    OrderedMap<std::string, PageTree> trees;
    try {
        // A template that cannot be opened throws a plain exception here, not TemplateRefused, so
        // it passes this catch and reaches create_visio unreported.
        OrderedMap<std::string, std::string> parts = get_visXML(visio_template);
        const std::string stem = output_meta_data.file_path().stem().string();
        for (auto& [name, bytes] : parts) {
            try {
                // Each page part is parsed and rewritten with the results, and its tree is kept
                // under the part's name in template order.
                trees.set(name, emod_visXML(bytes, data, stem, time, output_meta_data, gui));
            } catch (const TemplateRefused& e) {
                // The part's name is put in front of the reason, so the failure line says which
                // page refused.
                throw TemplateRefused(name + ": " + e.what());
            }
            // Swapping with an empty string releases the raw bytes once the tree holds them, so
            // the parts and the trees are not both kept in memory.
            std::string().swap(bytes);
        }
    } catch (const TemplateRefused& e) {
        run_failed(gui, "Error: the template " + shown_path(visio_template.native()) + " cannot be used: " +
                            e.what() + ".");
        return ProductOutcome::failed("the template cannot be used: " + std::string(e.what()), true);
    }

    // 7. The drawing (its failure is sent as a line first).
    write_visio(trees, visio_template, new_visio, gui);
    // Reaching this line means the drawing exists, because write_visio throws a ReportedFailure
    // otherwise.
    ProductOutcome made = ProductOutcome::made({new_visio});

    // 8-9. Exports and showing it.
    if (options.exports.any()) {
        const ProductOutcome exported = convert_visio(new_visio, options.exports, gui);
        // Files an export did make are kept even when it failed partway.
        for (const fs::path& f : exported.files()) made.add_file(f);
        if (!exported.ok()) made.add_failure(exported.reason(), exported.reported());
    }
    if (options.open) {
        const ProductOutcome shown = open_visio(new_visio, gui);
        if (!shown.ok()) made.add_failure(shown.reason(), shown.reported());
    }
    return made;
}

}  // namespace

ProductOutcome create_visio(const ProductTarget& target, const ResultSet& data, const OutputMetaData& output_meta_data,
                            const DiagramOptions& options, StatusSink* gui) {
    try {
        return write_diagram(target, data, output_meta_data, options, gui);
    } catch (const ReportedFailure& e) {
        // A ReportedFailure has already sent its line, so the outcome is marked reported. Any
        // other exception, such as a missing SSA table or an unreadable template, fails
        // unreported, and the caller still has to tell the user.
        return ProductOutcome::failed(e.what(), true);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
}

}  // namespace tw
