// The request of one run: the settings record read once into types.
//
// The record (core/settings.h) stays what the user writes and what travels:
// the --settings literal, the main window's settings file and the pool
// workers' tasks. Everything that runs reads this typed request instead:
// which files and of what kind, the set of products, the conversion, the
// simulation time, the template, the executable and the summary options.
// The names below are the texts stored records use; they are the only place
// these texts are spelled.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings.h"

namespace tw {

// What the paths of a run are ("file_type").
enum class FileKind : uint8_t { InputFile, OutputFile, H5File };

// The unit conversion applied while a printout is parsed ("conversion").
enum class Conversion : uint8_t { None, IpToSi, SiToIp };

// The items of "output": the products in the order the main window adds
// them, the exports and opening of a diagram, the items only a command line
// gives, and the blank item that stands for an option left off.
enum class Product : uint8_t {
    Excel,
    Visio,
    Summary,
    Route,
    Compare,
    Average,
    Envelope,
    H5File,
    VisioToPdf,
    VisioToPng,
    VisioToSvg,
    VisioOpen,
    Plots,
    PlotsToPdf,
    PlotsToPng,
    TwFile,           // the command line's name for H5File (validation adds H5File)
    TestOutputFiles,  // the output-file test harness instead of processing
    Blank,
};

template <class E>
struct StoredName {
    E value;
    std::string_view name;
};

inline constexpr std::array<StoredName<Product>, 18> PRODUCT_NAMES = {{
    {Product::Excel, "Excel"},
    {Product::Visio, "Visio"},
    {Product::Summary, "Summary"},
    {Product::Route, "Route"},
    {Product::Compare, "Compare"},
    {Product::Average, "Average"},
    {Product::Envelope, "Envelope"},
    {Product::H5File, "H5_file"},
    {Product::VisioToPdf, "visio_2_pdf"},
    {Product::VisioToPng, "visio_2_png"},
    {Product::VisioToSvg, "visio_2_svg"},
    {Product::VisioOpen, "visio_open"},
    {Product::Plots, "Plots"},
    {Product::PlotsToPdf, "plots_2_pdf"},
    {Product::PlotsToPng, "plots_2_png"},
    {Product::TwFile, "tw_file"},
    {Product::TestOutputFiles, "test_output_files"},
    {Product::Blank, ""},
}};

inline constexpr std::array<StoredName<FileKind>, 3> FILE_KIND_NAMES = {{
    {FileKind::InputFile, "input_file"},
    {FileKind::OutputFile, "output_file"},
    {FileKind::H5File, "H5_file"},
}};

inline constexpr std::array<StoredName<Conversion>, 3> CONVERSION_NAMES = {{
    {Conversion::None, ""},
    {Conversion::IpToSi, "IP_TO_SI"},
    {Conversion::SiToIp, "SI_TO_IP"},
}};

std::string_view product_name(Product product) noexcept;
std::string_view file_kind_name(FileKind kind) noexcept;
std::string_view conversion_name(Conversion conversion) noexcept;
// The value a stored name names, compared exactly (letter case included).
std::optional<Product> product_from_name(std::string_view name) noexcept;
std::optional<FileKind> file_kind_from_name(std::string_view name) noexcept;
std::optional<Conversion> conversion_from_name(std::string_view name) noexcept;

// A set of products.
class ProductSet {
public:
    ProductSet() = default;
    ProductSet(std::initializer_list<Product> products) {
        for (Product p : products) add(p);
    }
    bool has(Product p) const noexcept { return (bits_ & bit(p)) != 0; }
    void add(Product p) noexcept { bits_ |= bit(p); }
    void remove(Product p) noexcept { bits_ &= ~bit(p); }
    // No item asks for anything: no items, or only blank ones.
    bool asks_nothing() const noexcept { return (bits_ & ~bit(Product::Blank)) == 0; }
    bool operator==(const ProductSet&) const = default;

private:
    static constexpr uint32_t bit(Product p) noexcept { return uint32_t{1} << static_cast<unsigned>(p); }
    uint32_t bits_ = 0;
};

// A value of the record that only some steps read, or why it could not be
// read (its key missing or of the wrong kind). The step that reads it gets
// the reason as a SettingsError at the point where it reads the value, so a
// fault in a key the run never reads stops nothing.
template <class T>
class Checked {
public:
    Checked() = default;
    Checked(T value) : value_(std::move(value)) {}
    static Checked refused(std::string reason) {
        Checked c;
        c.reason_ = std::move(reason);
        return c;
    }
    // The value; throws SettingsError with the reason when it could not be read.
    const T& get() const {
        if (reason_) throw SettingsError(*reason_);
        return value_;
    }
    bool readable() const noexcept { return !reason_.has_value(); }

private:
    T value_{};
    std::optional<std::string> reason_;
};

// The simulation time a diagram shows, as the record gives it: a number (-1
// for the last reported time) or, from the main window, a text of digits.
struct SimTime {
    double number = -1;
    std::optional<std::string> text;
};

// What the summary workbook is asked for ("segments_2_lookup",
// "lookup_fire_data", "sim_time").
struct SummaryOptions {
    bool segments_given = false;             // the key is present (an empty sequence too)
    Checked<std::vector<int64_t>> segments;  // the segment numbers; none when the key is absent
    Checked<bool> fire;                      // false when the key is absent
    Checked<double> sim_time = -1.0;         // -1 (the last time) when the key is absent
};

// One limit of the envelope ("criteria"): the largest absolute value a
// column may take, in the results' output units.
struct Criterion {
    std::string column;
    double limit = 0;
    bool operator==(const Criterion&) const = default;
};

// What the envelope is asked for ("criteria", "criteria_segments"): the
// limits (none when the key is absent) and the segments they apply to (all
// when the key is absent or empty).
struct EnvelopeOptions {
    std::vector<Criterion> criteria;
    std::vector<int64_t> segments;
};

// The envelope options of a record; throws SettingsError naming the key when
// "criteria" is not a sequence of [column name, number] pairs or
// "criteria_segments" not a sequence of whole numbers.
EnvelopeOptions envelope_options_of(const Settings& record);

// One run as the program carries it.
struct RunRequest {
    std::vector<std::string> paths;  // "ses_output_str", in processing order
    FileKind file_kind = FileKind::OutputFile;
    ProductSet products;
    Conversion conversion = Conversion::None;
    Checked<std::string> path_exe;        // read to run SES
    Checked<std::string> visio_template;  // read to make a diagram
    Checked<SimTime> simtime;             // read to make a diagram
    SummaryOptions summary;
    Checked<EnvelopeOptions> envelope;  // read to make the envelope
    // The segments the plots show ("plot_segments"; empty when the key is absent).
    Checked<std::vector<int64_t>> plot_segments;
    // Set by the diagram step of the single-file pipeline: the drawing's
    // path ("" until a time was settled).
    std::string new_visio;

    bool asks(Product p) const noexcept { return products.has(p); }
    // Throws SettingsError when there is no path.
    const std::string& first_path() const;
    void set_first_path(std::string path);

    // Writes what the run changed into the record it was read from: the
    // paths, the file kind, and once a diagram time was settled that time
    // ("simtime") and the drawing ("new_visio").
    void store_changes(Settings& record) const;
};

// The record read into a request. Names that no record may hold (an output
// item, a file_type, a conversion) are refused: one line each (no line end)
// and no request. Throws SettingsError when a key every run reads
// ("file_type", "output", "ses_output_str") is missing or of the wrong kind.
struct RequestReading {
    std::optional<RunRequest> request;
    std::vector<std::string> refusals;
};
RequestReading read_request(const Settings& record);

// For a record that has been validated: the request, or a SettingsError that
// names the refusals (joined by "; ") or the missing key.
RunRequest request_from_record(const Settings& record);

// The refusal line of a name that no record may hold:
// "Unknown output 'Exel'; known: Excel, Visio, ...".
std::string unknown_output_line(std::string_view item);
std::string unknown_file_kind_line(std::string_view file_type);
inline constexpr const char* UNKNOWN_CONVERSION_LINE = "Conversion must be IP_TO_SI, SI_TO_IP or empty.";

}  // namespace tw
