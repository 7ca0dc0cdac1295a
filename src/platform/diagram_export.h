// Rendering and showing drawings: the outside programs that turn a drawing
// into a PDF and PDF pages into images, and the desktop's handler that shows
// a file.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace tw::platform {

// A conversion, rendering or opening that did not happen; what() says why.
struct DiagramExportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes a PDF of every page of `drawing` at `pdf`, replacing a file there.
// Each call uses a renderer process of its own (with its own profile folder,
// so calls in parallel processes do not meet) and ends it before returning.
void drawing_to_pdf(const std::filesystem::path& drawing, const std::filesystem::path& pdf);

// The same for any document the renderer reads by its suffix (a workbook:
// each visible sheet as the renderer prints it, a chart sheet on a page of
// its own).
void document_to_pdf(const std::filesystem::path& document, const std::filesystem::path& pdf);

// The number of pages of a PDF.
int pdf_page_count(const std::filesystem::path& pdf);

enum class ImageKind { Png, Svg };
// Writes page `page` (1-based) of `pdf` as an image at `image`.
void pdf_page_to_image(const std::filesystem::path& pdf, int page, ImageKind kind,
                       const std::filesystem::path& image);

// Shows a file with the desktop's default handler; returns without waiting
// for it.
void open_document(const std::filesystem::path& path);

}  // namespace tw::platform
