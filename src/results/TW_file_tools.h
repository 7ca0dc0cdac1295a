// Result file naming, the write test and the write-then-rename of product files.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/product_outcome.h"
#include "core/status.h"
#include "table/metadata.h"
#include "table/ResultTable.h"

namespace tw {

bool can_write_file(const std::filesystem::path& file_path, StatusSink* gui) noexcept;
std::filesystem::path output_from_input(const std::filesystem::path& input, std::string_view path_exe);
std::filesystem::path get_results_path2(const OutputMetaData& meta, std::string_view suffix);
std::filesystem::path get_file_path_with_suffix(const std::filesystem::path& file_path,
                                                std::string_view suffix = ".h5");

// Where the products of one result go: a folder and the stem their names
// start with, and the files the results were read from, which no product may
// replace.
struct ProductTarget {
    std::filesystem::path folder;
    std::string stem;
    std::vector<std::filesystem::path> inputs;
    // folder / (stem + suffix)
    std::filesystem::path path(std::string_view suffix) const;
};

// The products of a printout: its folder and stem (the names of
// get_results_path2); the printout is the input.
ProductTarget products_beside_printout(const OutputMetaData& meta);
// The products of a stored result: the H5 file's own folder and the stem of
// the stored printout (the H5 file's stem when none is stored); the H5 file
// and the stored printout are the inputs.
ProductTarget products_beside_h5(const std::filesystem::path& h5_file, const OutputMetaData& meta);

// True when the two paths name the same file as the system resolves them
// (links followed, a path cut at a NUL byte as the system cuts it).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;


// The write test of a product: refuses (with a message through run_msg) a path
// that names one of the target's inputs or holds a NUL byte, then
// can_write_file.
bool can_write_product(const std::filesystem::path& product, const ProductTarget& target, StatusSink* gui) noexcept;

// A product whose file failed the write test: "The file PATH cannot be
// written. Try closing the file." through run_failed, and the failed outcome
// that has told it.
ProductOutcome refuse_unwritable(const std::filesystem::path& product, StatusSink* gui);

// A product file on its way into place. The content is written to a
// temporary file beside the product and renamed over it once complete, so a
// failed write leaves the previous product as it was. Where the folder takes
// no new file but the existing product can be written, the temporary lies in
// the system's temporary folder and its content is copied over the product
// in place: only once the room for it is reserved, with the previous content
// kept in the temporary folder until the new one is read back, and written
// back when anything fails. Temporary files left by a killed run of the same
// product are removed when the next write of that product starts: those of
// this host (and process id namespace) whose process is gone, those of
// another only when older than a day.
class ProductFile {
public:
    // Claims the temporary file; throws std::runtime_error with the reason
    // when none can be made.
    explicit ProductFile(std::filesystem::path target);
    ~ProductFile();  // removes the temporary unless committed
    ProductFile(const ProductFile&) = delete;
    ProductFile& operator=(const ProductFile&) = delete;

    const std::filesystem::path& temp() const { return temp_; }
    const std::filesystem::path& target() const { return target_; }
    bool in_place() const { return in_place_; }
    // Writes `bytes` as the whole content of the temporary file; throws
    // std::runtime_error with the reason.
    void write(std::string_view bytes);
    // Puts the complete temporary file in place; throws std::runtime_error
    // with the reason. The previous product stays or is put back; the reason
    // says where its content is kept when even that fails.
    void commit();

    // Marker in the names of temporary product files:
    // ".<product file name>.tw-part-<host>-<namespace>-<process id>-<random>.tmp".
    static constexpr std::string_view TEMP_MARK = ".tw-part-";
    // Marker in the names of the previous content of a product written in
    // place, kept in the system's temporary folder while the new content goes in.
    static constexpr std::string_view PREVIOUS_MARK = ".tw-previous-";

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    bool in_place_ = false;
    bool done_ = false;
};

}  // namespace tw
