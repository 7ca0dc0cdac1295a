// The H5 result file: a ResultSet and its output_meta_data in one HDF5 file.
// The node layout is described in docs/h5-format.md.
#include "results/TW_h5.h"

#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <initializer_list>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "core/path_text.h"
#include "core/status.h"
#include "platform/contained.h"
#include "platform/installed_program.h"
#include "platform/log.h"
#include "results/h5_handles.h"
#include "results/h5_json.h"
#include "results/h5_table.h"
#include "table/input_tables.h"

namespace tw {
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

constexpr int FORMAT_VERSION = 2;

using h5detail::check_status;
using h5detail::child_names;
using h5detail::file_h;
using h5detail::group_h;
using h5detail::Handle;
using h5detail::has_attr;
using h5detail::has_link;
using h5detail::hdf5_layer;
using h5detail::plist_h;
using h5detail::prepare_hdf5;
using h5detail::read_int_attr;
using h5detail::read_table;
using h5detail::read_text_attr;
using h5detail::ReadContext;
using h5detail::require_blosc;
using h5detail::take_error_stack;
using h5detail::write_int_attr;
using h5detail::write_text_attr;

// Passes status lines on to standard output and keeps their text.
struct KeepingSink final : StatusSink {
    std::string text;
    void gui_text(std::string_view s) override {
        run_msg(nullptr, s);
        if (!text.empty()) text += ' ';
        text += s;
    }
};

}  // namespace

namespace {

// The creation and access lists of a result file. The file format of HDF5
// 1.8: its metadata carries check sums, so damage is found when the file is
// read, and an attribute may be larger than 64 KB. The file is made in
// memory and written whole once complete, in one write instead of one per
// chunk and piece of metadata; the chunks' B-trees are made for few chunks
// (a dataset has one chunk per 512 KiB of values, most only one).
struct FileLists {
    Handle create;
    Handle access;
};
FileLists file_lists() {
    FileLists l;
    l.create = plist_h(H5Pcreate(H5P_FILE_CREATE), "cannot make a file creation list");
    check_status(H5Pset_istore_k(l.create, 1), "cannot choose the chunks' B-trees");
    l.access = plist_h(H5Pcreate(H5P_FILE_ACCESS), "cannot make a file access list");
    check_status(H5Pset_libver_bounds(l.access, H5F_LIBVER_V18, H5F_LIBVER_LATEST), "cannot choose the file format");
    check_status(H5Pset_fapl_core(l.access, 1 << 20, 0), "cannot choose the file driver");
    return l;
}

// A new result file in memory, with the attributes of its root group.
Handle memory_file() {
    // The name only tells the files open in memory apart.
    static std::atomic<unsigned> count{0};
    const std::string name = "tarnwick-result-" + std::to_string(++count) + ".h5";
    const FileLists lists = file_lists();
    Handle f = file_h(H5Fcreate(name.c_str(), H5F_ACC_TRUNC, lists.create, lists.access),
                      "cannot create the file in memory");
    write_text_attr(f, "tw_format", "Tarnwick result file");
    write_int_attr(f, "tw_format_version", FORMAT_VERSION);
    return f;
}

// The bytes of a complete file in memory, as the file is to be stored.
std::string file_image(hid_t f) {
    check_status(H5Fflush(f, H5F_SCOPE_LOCAL), "cannot complete the file");
    const ssize_t size = H5Fget_file_image(f, nullptr, 0);
    if (size < 0) check_status(-1, "cannot complete the file");
    std::string image(static_cast<size_t>(size), '\0');
    if (H5Fget_file_image(f, image.data(), image.size()) != size) check_status(-1, "cannot complete the file");
    // The library clears the superblock's status flags in the copy it hands
    // over (the flags of a file open for writing) but leaves the check sum
    // made with them: the check sum is made again over the bytes as handed.
    // The superblock of versions 2 and 3: the signature, the version, the
    // sizes of offsets and lengths, the flags, four addresses (8 bytes each
    // here), then the check sum.
    constexpr size_t SUM_AT = 8 + 4 + 4 * 8;
    const auto* b = reinterpret_cast<const unsigned char*>(image.data());
    if (image.size() < SUM_AT + 4 || image.compare(0, 8, "\x89HDF\r\n\x1a\n") != 0 || (b[8] != 2 && b[8] != 3) ||
        b[9] != 8)
        throw std::runtime_error("the library made a file with a superblock of another version (" +
                                 std::to_string(image.size() > 8 ? b[8] : 0) + ")");
    const uint32_t sum = h5detail::metadata_checksum(b, SUM_AT);
    for (size_t k = 0; k < 4; ++k) image[SUM_AT + k] = static_cast<char>(sum >> (8 * k) & 0xff);
    return image;
}

// A table and the name of its node.
struct Named {
    std::string node;
    const ResultTable* table;
};

bool node_name_ok(const std::string& n) { return !(n.empty() || n.find('/') != std::string::npos || n == "." || n == ".."); }

// The input tables with rows, in their order; throws for a name that cannot name a node.
std::vector<Named> named_inputs(const ResultSet& inputs) {
    std::vector<Named> out;
    for (const auto& [code, table] : inputs) {
        if (!node_name_ok(code)) throw std::runtime_error("the input table name '" + code + "' cannot name a node");
        if (table.rows() > 0) out.push_back({code, &table});
    }
    return out;
}

std::vector<const ResultTable*> tables_of(std::initializer_list<const std::vector<Named>*> groups) {
    std::vector<const ResultTable*> order;
    for (const auto* group : groups)
        for (const Named& n : *group) order.push_back(n.table);
    return order;
}

// Writes the group `name` of `f` with a node per table, the chunks made by
// `chunks` (given the tables in this order from `next` on); the metadata's
// text, when given, as an attribute of the group SSA.
void write_group(hid_t f, const char* name, const std::vector<Named>& tables, h5detail::ChunkMaker& chunks,
                 size_t next, const std::string& meta_text = std::string()) {
    Handle g = group_h(H5Gcreate2(f, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                       std::string("cannot create group ") + name);
    for (const Named& n : tables) chunks.write_table(next++, g, n.node);
    if (!meta_text.empty()) {
        Handle ssa = group_h(H5Gopen2(g, "SSA", H5P_DEFAULT), "cannot open group " + std::string(name) + "/SSA");
        write_text_attr(ssa, "metadata", meta_text);
        ssa.close("cannot close group " + std::string(name) + "/SSA");
    }
    g.close(std::string("cannot close group ") + name);
}

// The end of the work of the latest thread that writes a file's start
// (H5FileStart). HDF5 is used by one thread at a time: a save or a read
// waits for it first, as does a copy of the process.
std::shared_future<void> g_started;

void wait_for_started() {
    if (g_started.valid()) g_started.wait();
}

// True when the two columns hold the same name, type and cells (reals
// compared bit for bit, so that empty cells compare equal).
bool same_column(const Column& a, const Column& b) {
    return a.name == b.name && a.type == b.type && a.f.size() == b.f.size() &&
           (a.f.empty() || std::memcmp(a.f.data(), b.f.data(), a.f.size() * sizeof(double)) == 0) && a.i == b.i &&
           a.s == b.s && a.s_null == b.s_null;
}

bool same_columns(const std::vector<Column>& a, const std::vector<Column>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_column);
}

bool same_table(const Named& a, const Named& b) {
    return a.node == b.node && a.table->name == b.table->name && same_columns(a.table->index, b.table->index) &&
           same_columns(a.table->columns, b.table->columns);
}

}  // namespace

// A result file in memory holding the input tables `inputs` (the group
// /inputs when any has rows): the start's own copy of the tables it was
// given, so that its thread never reads the caller's.
struct H5FileStart::Begun {
    std::shared_ptr<const ResultSet> inputs;
    Handle file;
    // True when it holds the tables `given`: the same names and cells.
    bool holds(const std::vector<Named>& given) const {
        if (file.get() < 0 || !inputs) return false;
        const std::vector<Named> held = named_inputs(*inputs);
        return std::equal(held.begin(), held.end(), given.begin(), given.end(), same_table);
    }
};

namespace {

// Writes the file; throws std::runtime_error with the reason.
void write_h5_file(const ResultSet& data, const OutputMetaData& meta, const ProductTarget& target,
                   const ResultSet& inputs, H5FileStart* start) {
    const fs::path path = target.path(".h5");
    const std::string layer = hdf5_layer();
    {
        KeepingSink refusal;
        if (!can_write_product(path, target, &refusal))
            throw std::runtime_error("Failed to save H5 file to " + shown_path(path.native()) + " with " + layer + ": " +
                                     (refusal.text.empty() ? std::string("the file cannot be written") : refusal.text));
    }
    try {
        // The tables in the order they are written, their names checked first.
        std::vector<Named> results, stored_meta;
        for (const auto& [code, table] : data) {
            if (!node_name_ok(code)) throw std::runtime_error("the table code '" + code + "' cannot name a node");
            if (table.rows() > 0) results.push_back({code, &table});
        }
        for (const auto& [key, value] : meta) {
            const auto* t = std::get_if<std::shared_ptr<ResultTable>>(&value);
            if (!t || !*t) continue;
            if (!node_name_ok(key)) throw std::runtime_error("the metadata key '" + key + "' cannot name a node");
            if ((*t)->rows() > 0) stored_meta.push_back({key, t->get()});
        }
        const std::string meta_text = h5detail::metadata_attribute_text(meta);
        if (!meta_text.empty() &&
            std::none_of(results.begin(), results.end(), [](const Named& n) { return n.node == "SSA"; }))
            throw std::runtime_error("the metadata needs the table data/SSA, which the results lack");
        const std::vector<Named> input_tables = named_inputs(inputs);
        // The file in memory with these input tables, when they were written
        // while the printout was parsed.
        Handle f;
        if (start) {
            H5FileStart::Begun* begun = start->finished();
            if (begun && begun->holds(input_tables)) f = std::move(begun->file);
        }
        wait_for_started();
        prepare_hdf5();
        require_blosc();
        const bool inputs_written = f.get() >= 0;
        // The chunks are made on a thread of their own from here on.
        h5detail::ChunkMaker chunks(inputs_written ? tables_of({&results, &stored_meta})
                                                   : tables_of({&results, &stored_meta, &input_tables}));
        ProductFile product(path);
        if (!inputs_written) f = memory_file();
        write_group(f, "data", results, chunks, 0, meta_text);
        write_group(f, "metadata", stored_meta, chunks, results.size());
        // The input tables, in a group of their own; none without any.
        if (!inputs_written && !input_tables.empty())
            write_group(f, "inputs", input_tables, chunks, results.size() + stored_meta.size());
        chunks.finish();
        const std::string image = file_image(f);
        f.close("cannot close the file in memory");
        product.write(image);
        product.commit();
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to save H5 file to " + path.string() + " with " + layer + ": " + e.what());
    }
    log::info("Created H5 file " + path.string() + " with " + layer);
}

}  // namespace

ProductOutcome save_h5_file(const ResultSet& data, const OutputMetaData& meta, const ProductTarget& target,
                            const ResultSet& inputs, H5FileStart* start) {
    try {
        write_h5_file(data, meta, target, inputs, start);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
    return ProductOutcome::made({target.path(".h5")});
}

H5FileStart::H5FileStart() : begun_(std::make_unique<Begun>()) {}

void H5FileStart::inputs_read(const ResultSet& inputs) {
    if (thread_.joinable() || begun_->file.get() >= 0) return;  // once
    // The thread writes a copy of its own (the tables are small), so that the
    // caller's tables may go at any time, a failed parse's among them.
    std::shared_ptr<const ResultSet> copy;
    std::vector<Named> tables;
    try {
        copy = std::make_shared<const ResultSet>(inputs);
        tables = named_inputs(*copy);
    } catch (const std::exception&) {
        return;  // the save refuses them with the reason
    }
    // After any earlier use of the library.
    std::shared_future<void> before = g_started;
    std::packaged_task<void()> task([this, copy, tables = std::move(tables), before] {
        if (before.valid()) before.wait();
        // Any failure here is met again by the save, which then writes the
        // whole file itself and says why it fails.
        try {
            prepare_hdf5();
            require_blosc();
            h5detail::ChunkMaker chunks(tables_of({&tables}));
            Handle f = memory_file();
            if (!tables.empty()) write_group(f, "inputs", tables, chunks, 0);
            chunks.finish();
            begun_->file = std::move(f);
            begun_->inputs = copy;
        } catch (const std::exception&) {
        }
        take_error_stack();
    });
    std::shared_future<void> done = task.get_future().share();
    try {
        thread_ = std::thread(std::move(task));
        g_started = done;
    } catch (const std::system_error&) {
        // No thread: the save writes them.
    }
}

H5FileStart::Begun* H5FileStart::finished() {
    if (thread_.joinable()) thread_.join();
    return begun_.get();
}

H5FileStart::~H5FileStart() {
    finished();
    begun_->file.reset();
}

ProductOutcome save_h5_file(const ResultSet& data, const OutputMetaData& meta) {
    ProductTarget target;
    try {
        target = products_beside_printout(meta);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
    return save_h5_file(data, meta, target);
}


namespace {

// The H5 file beside file_path. Throws when there is none, with the legacy
// warning when a .tw file of earlier versions is there instead.
fs::path existing_h5_file(const fs::path& file_path) {
    const fs::path h5 = get_file_path_with_suffix(file_path, ".h5");
    const fs::path tw = get_file_path_with_suffix(file_path, ".tw");
    std::error_code ec;
    if (!fs::exists(h5, ec)) {
        if (fs::exists(tw, ec)) {
            log::warning("Reading legacy .tw file format. Consider converting to .h5");
            throw std::runtime_error("Cannot read the legacy result file " + tw.string() +
                                     ": it holds objects of the program's former runtime, which this version "
                                     "cannot read. Parse the printout again to make an .h5 result file.");
        }
        throw std::runtime_error("Neither " + h5.string() + " nor " + tw.string() + " found");
    }
    return h5;
}

}  // namespace

std::pair<ResultSet, OutputMetaData> read_h5_file_in_process(const fs::path& file_path) {
    H5Contents c = read_h5_contents_in_process(file_path);
    return {std::move(c.data), std::move(c.meta)};
}

H5Contents read_h5_contents_in_process(const fs::path& file_path) {
    wait_for_started();
    const fs::path h5 = existing_h5_file(file_path);
    const std::string layer = hdf5_layer();
    H5Contents out;
    try {
        prepare_hdf5();
        require_blosc();
        Handle f = file_h(H5Fopen(h5.string().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), "cannot open " + h5.string());
        ReadContext cx;
        {
            hsize_t size = 0;
            check_status(H5Fget_filesize(f, &size), "cannot read the size of " + h5.string());
            cx.file_size = size;
        }
        cx.variable_texts = has_attr(f, "tw_format_version") && read_int_attr(f, "tw_format_version") == 1;
        cx.labelled = has_attr(f, "tw_format");
        ResultSet& rs = out.data;
        OutputMetaData& meta = out.meta;
        if (has_link(f, "data")) {
            Handle g = group_h(H5Gopen2(f, "data", H5P_DEFAULT), "cannot open group data");
            for (const auto& code : child_names(g)) {
                ResultTable t = read_table(g, code, cx);
                t.name = code;
                rs.set(code, std::move(t));
            }
        }
        if (has_link(f, "metadata")) {
            Handle g = group_h(H5Gopen2(f, "metadata", H5P_DEFAULT), "cannot open group metadata");
            for (const auto& key : child_names(g))
                meta.set(key, std::make_shared<ResultTable>(read_table(g, key, cx)));
        }
        if (has_link(f, "inputs")) {
            Handle g = group_h(H5Gopen2(f, "inputs", H5P_DEFAULT), "cannot open group inputs");
            for (const auto& code : child_names(g)) {
                ResultTable t = read_table(g, code, cx);
                t.name = code;
                out.inputs.set(code, std::move(t));
            }
            out.inputs = in_input_table_order(std::move(out.inputs));
        }
        if (has_link(f, "data/SSA")) {
            try {
                Handle ssa = group_h(H5Gopen2(f, "data/SSA", H5P_DEFAULT), "cannot open group data/SSA");
                if (has_attr(ssa, "metadata")) {
                    const std::string text = read_text_attr(ssa, "metadata", cx.variable_texts);
                    h5detail::parse_top_mapping(text, [&](std::string key, json value) {
                        if (meta.contains(key)) return;
                        meta.set(key, h5detail::restore_value(key, value));
                    });
                }
            } catch (const h5detail::JsonDepthError&) {
                throw;
            } catch (const std::exception& e) {
                take_error_stack();
                log::warning(std::string("Could not read metadata from 'data/SSA': ") + e.what());
            }
        }
        if (auto* fp = meta.find("file_path")) {
            if (const auto* s = std::get_if<std::string>(fp)) *fp = fs::path(*s);
        }
        f.close("cannot close " + h5.string());
    } catch (const std::exception& e) {
        throw std::runtime_error("Failed to read H5 file with " + layer + ": " + e.what());
    }
    return out;
}

std::pair<ResultSet, OutputMetaData> read_h5_file(const fs::path& file_path) {
    H5Contents c = read_h5_contents(file_path);
    return {std::move(c.data), std::move(c.meta)};
}

H5Contents read_h5_contents(const fs::path& file_path) {
    // A damaged file can crash the HDF5 library itself before any check of
    // ours sees it: the file is read first in a process of its own, and read
    // here only when that process read it whole. The reading program
    // (tarnwick-read-h5) starts fresh, which costs far less than a copy of
    // this process, whose memory may be large; without it a copy reads. A
    // missing file is told here. No copy of this process is made while a
    // file's start is written on a thread.
    wait_for_started();
    const fs::path h5 = existing_h5_file(file_path);
    const fs::path reader = platform::installed_program(H5_READER_PROGRAM);
    const platform::ContainedResult trial =
        reader.empty() ? platform::run_contained([&] { (void)read_h5_contents_in_process(file_path); })
                       : platform::run_contained_program({reader.string(), h5.string()});
    switch (trial.kind) {
        case platform::ContainedResult::Kind::Finished:
            return read_h5_contents_in_process(file_path);
        case platform::ContainedResult::Kind::Failed:
            throw std::runtime_error(trial.text);
        case platform::ContainedResult::Kind::Crashed:
        case platform::ContainedResult::Kind::Died:
            break;
    }
    const std::string what = trial.kind == platform::ContainedResult::Kind::Crashed
                                 ? "the HDF5 library crashed (" + trial.text + ") reading "
                                 : "the reading ended abnormally (" + trial.text + ") in ";
    throw std::runtime_error("Failed to read H5 file with " + hdf5_layer() + ": " + what + h5.string() +
                             "; the file is damaged");
}

}  // namespace tw
