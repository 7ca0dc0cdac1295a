/*
 * Exports a written drawing and shows it. The page list comes from the drawing's own pages part
 * and tells foreground pages from background pages. The drawing is turned into a PDF through the
 * platform layer, and PNG or SVG files are rendered per foreground page from that PDF, or from a
 * scratch PDF when no PDF was asked for. The files are named by export_names. Opening goes through
 * a replaceable opener kept in a mutex-guarded slot, with the platform's handler as fallback. Both
 * public operations catch exceptions, log the detail, send a general failure line and return a
 * reported failure.
 */
#include "diagram/TW_visio_export.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <unistd.h>

#include "diagram/TW_visio_package.h"
#include "diagram/TW_visio_xml.h"
#include "platform/diagram_export.h"
#include "platform/log.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// The mutex guards the function-local static slot; set_drawing_opener and open_visio both take it
// before touching the slot.
std::mutex opener_mutex;
DrawingOpener& opener_slot() {
    static DrawingOpener slot;
    return slot;
}

// A character that a file name cannot hold on the systems the drawings go to.
bool bad_in_name(unsigned char c) {
    // Control characters below 0x20, DEL and the nine listed characters are refused; for example
    // "A/B:1" becomes "A_B_1" in clean_name.
    return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

std::string clean_name(std::string name) {
    for (char& c : name)
        if (bad_in_name(static_cast<unsigned char>(c))) c = '_';
    // A name of points alone would name a folder.
    if (!name.empty() && name.find_first_not_of('.') == std::string::npos) std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

std::string lower(std::string s) {
    // Lowers through std::tolower in the current C locale; export_names uses it to compare file
    // names without regard to case.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<DrawingPage> drawing_pages(const fs::path& drawing) {
    OrderedMap<std::string, std::string> parts = get_visXML(drawing);
    const std::string* pages = parts.find(std::string("visio/pages/pages.xml"));
    if (!pages) throw std::runtime_error("the drawing has no pages part");
    PageTree tree = parse_page_part(*pages);
    std::vector<DrawingPage> out;
    for (pugi::xml_node p : tree->document_element().children("Page")) {
        DrawingPage page;
        // Name is preferred and NameU is used only when Name is absent; with neither, the name is
        // an empty string.
        page.name = p.attribute("Name") ? p.attribute("Name").value() : p.attribute("NameU").value();
        const std::string_view bg = p.attribute("Background").value();
        // Only "1", "-1" or "true" mark a background page; a missing or other value means
        // foreground.
        page.background = bg == "1" || bg == "-1" || bg == "true";
        out.push_back(std::move(page));
    }
    return out;
}

std::vector<fs::path> export_names(const fs::path& drawing, const std::vector<DrawingPage>& pages,
                                   const std::string& suffix) {
    // The vector is sized to all pages, so out[k] belongs to pages[k], and background pages keep
    // an empty path.
    std::vector<fs::path> out(pages.size());
    if (pages.size() == 1) {
        // With a single page there is nothing to tell apart, e.g. plant-120.vsdx gives
        // plant-120.png; a sole background page gets no file.
        if (!pages[0].background) out[0] = fs::path(drawing).replace_extension(suffix);
        return out;
    }
    const fs::path folder = drawing.parent_path();
    const std::string stem = drawing.stem().string();
    std::vector<std::string> used;
    auto taken = [&](const std::string& n) { return std::find(used.begin(), used.end(), lower(n)) != used.end(); };
    for (size_t k = 0; k < pages.size(); ++k) {
        if (pages[k].background) continue;
        const std::string& name = pages[k].name;
        const size_t point = name.rfind('.');
        // The text after the last point is dropped: pages "Fans.A" and "Fans.B" both first try
        // "stem-Fans.png".
        std::string file = stem + "-" + clean_name(point == std::string::npos ? name : name.substr(0, point)) + suffix;
        if (taken(file)) {
            std::string whole = name;
            // The later one then takes its whole name, giving "stem-Fans_B.png".
            std::replace(whole.begin(), whole.end(), '.', '_');
            file = stem + "-" + clean_name(whole) + suffix;
        }
        // Two pages of one name: the later ones are numbered.
        const std::string base = file.substr(0, file.size() - suffix.size());
        // A name still taken is numbered from 2, e.g. "stem-Fans_B-2.png"; comparisons are
        // lowercased, so "Main" and "main" also collide.
        for (int n = 2; taken(file); ++n) file = base + "-" + std::to_string(n) + suffix;
        used.push_back(lower(file));
        out[k] = folder / file;
    }
    return out;
}

ProductOutcome convert_visio(const fs::path& new_visio, const DiagramExports& exports, StatusSink* gui) {
    const std::string name = new_visio.filename().string();
    const bool pdf = exports.pdf, png = exports.png, svg = exports.svg;
    ProductOutcome made = ProductOutcome::made();
    try {
        // The kept PDF lies beside the drawing; when no PDF is asked for, pdf_path is pointed at
        // the scratch file instead.
        fs::path pdf_path = fs::path(new_visio).replace_extension(".pdf");
        fs::path scratch_pdf;
        if (pdf) {
            run_msg(gui, "Creating PDF of " + name);
            platform::drawing_to_pdf(new_visio, pdf_path);
            made.add_file(pdf_path);
            run_done(gui, "Created PDF of " + name);
        }
        if (png || svg) {
            if (!pdf) {
                // The pages are rendered from a PDF that is not kept.
                scratch_pdf = fs::temp_directory_path() /
                              ("tw-pages-" + std::to_string(::getpid()) + "-" + new_visio.stem().string() + ".pdf");
                platform::drawing_to_pdf(new_visio, scratch_pdf);
                pdf_path = scratch_pdf;
            }
            // The destructor removes the scratch PDF at scope end, also when rendering throws. An
            // empty path, meaning the kept PDF, removes nothing, and removal errors are ignored
            // through the error_code.
            struct Cleanup {
                fs::path p;
                ~Cleanup() {
                    std::error_code ec;
                    if (!p.empty()) fs::remove(p, ec);
                }
            } cleanup{scratch_pdf};
            const std::vector<DrawingPage> pages = drawing_pages(new_visio);
            const int rendered = platform::pdf_page_count(pdf_path);
            size_t foreground = 0;
            for (const auto& p : pages) foreground += !p.background;
            // The PDF holds the foreground pages in document order (some
            // renderers also print the background pages, in their places).
            const bool with_backgrounds = static_cast<size_t>(rendered) == pages.size() && foreground != pages.size();
            // A PDF with more pages than the foreground, but not one per page, still uses the
            // foreground count; only a PDF with too few pages is refused.
            if (!with_backgrounds && static_cast<size_t>(rendered) < foreground)
                throw std::runtime_error("the PDF of " + name + " has " + std::to_string(rendered) +
                                         " pages for " + std::to_string(foreground) + " foreground pages");
            const std::vector<fs::path> png_names = export_names(new_visio, pages, ".png");
            const std::vector<fs::path> svg_names = export_names(new_visio, pages, ".svg");
            int fg = 0;
            for (size_t k = 0; k < pages.size(); ++k) {
                if (pages[k].background) continue;
                ++fg;
                const int pdf_page = with_backgrounds ? static_cast<int>(k) + 1 : fg;
                if (png) {
                    platform::pdf_page_to_image(pdf_path, pdf_page, platform::ImageKind::Png, png_names[k]);
                    made.add_file(png_names[k]);
                }
                if (svg) {
                    platform::pdf_page_to_image(pdf_path, pdf_page, platform::ImageKind::Svg, svg_names[k]);
                    made.add_file(svg_names[k]);
                }
            }
            run_done(gui, "Created png or svg or both of " + name);
        }
    } catch (const std::exception& e) {
        // The first failure stops all remaining exports. The files already made stay in the
        // outcome, the log gets the detail, and the user gets only the general line.
        log::error("Export of " + new_visio.string() + ": " + e.what());
        const std::string failed = "Error creating PDF or PNG for " + new_visio.string();
        run_failed(gui, failed);
        made.add_failure(failed, true);
    }
    return made;
}

DrawingOpener set_drawing_opener(DrawingOpener opener) {
    std::lock_guard<std::mutex> lock(opener_mutex);
    // The swap happens under the lock; returning the previous opener lets a test put it back
    // afterwards.
    DrawingOpener previous = std::move(opener_slot());
    opener_slot() = std::move(opener);
    return previous;
}

ProductOutcome open_visio(const fs::path& new_visio, StatusSink* gui) {
    run_msg(gui, "Opening " + new_visio.filename().string() + " in Visio.");
    try {
        DrawingOpener opener;
        {
            std::lock_guard<std::mutex> lock(opener_mutex);
            // Only the copy is taken under the lock. The opener runs without it, so a concurrent
            // set_drawing_opener does not wait for the drawing to be shown.
            opener = opener_slot();
        }
        // An empty function, the slot's initial state or one restored by set_drawing_opener({}),
        // falls back to the platform handler.
        if (opener) opener(new_visio);
        else platform::open_document(new_visio);
    } catch (const std::exception& e) {
        log::error("Opening " + new_visio.string() + ": " + e.what());
        const std::string failed = "Error Openning " + new_visio.string();
        run_failed(gui, failed);
        return ProductOutcome::failed(failed, true);
    }
    return ProductOutcome::made();
}

}  // namespace tw
