// Exports of a written drawing (PDF of all pages, PNG or SVG per foreground
// page) and showing it on screen.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/product_outcome.h"
#include "core/status.h"

namespace tw {

// A page of a drawing as its pages part lists it.
struct DrawingPage {
    std::string name;
    bool background = false;
};

// The pages of a written drawing, in document order. Throws when the drawing
// or its pages part cannot be read.
std::vector<DrawingPage> drawing_pages(const std::filesystem::path& drawing);

// The PNG or SVG file of each foreground page (`suffix` ".png" or ".svg"), in
// document order; background pages get an empty path. One page in all: the
// drawing's path with the suffix. Several: stem + "-" + the page's name with
// the text after its last point replaced by the suffix; characters that file
// names cannot hold become "_", and a page whose name would repeat an earlier
// one's takes its whole name (its points as "_").
std::vector<std::filesystem::path> export_names(const std::filesystem::path& drawing,
                                                const std::vector<DrawingPage>& pages, const std::string& suffix);

// The exports of a drawing that a run asks for (the output items
// "visio_2_pdf", "visio_2_png" and "visio_2_svg").
struct DiagramExports {
    bool pdf = false, png = false, svg = false;
    bool any() const { return pdf || png || svg; }
};

// Makes the exports asked for. Reports through run_msg; never throws. Made:
// the exported files; failed (reported) with the failure line's text.
ProductOutcome convert_visio(const std::filesystem::path& new_visio, const DiagramExports& exports, StatusSink* gui);

// Shows the drawing with the desktop's handler. Reports through run_msg;
// never throws. Failed (reported) with the failure line's text.
ProductOutcome open_visio(const std::filesystem::path& new_visio, StatusSink* gui);

// Replaces what open_visio calls to show a file (tests); an empty function
// restores the desktop's handler. Returns the previous one.
using DrawingOpener = std::function<void(const std::filesystem::path&)>;
DrawingOpener set_drawing_opener(DrawingOpener opener);

}  // namespace tw
