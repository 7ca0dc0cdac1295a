#include "results/h5_table.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "results/h5_blosc.h"
#include "results/h5_handles.h"

namespace tw::h5detail {

// 16-bit words, the first byte the high one, an odd last byte as the high
// byte of a word.
uint32_t fletcher32(const unsigned char* data, size_t n) {
    uint32_t sum1 = 0, sum2 = 0;
    size_t words = n / 2;
    while (words) {
        size_t block = std::min<size_t>(words, 360);
        words -= block;
        do {
            sum1 += static_cast<uint32_t>(data[0]) << 8 | data[1];
            data += 2;
            sum2 += sum1;
        } while (--block);
        sum1 = (sum1 & 0xffff) + (sum1 >> 16);
        sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    }
    if (n % 2) {
        sum1 += static_cast<uint32_t>(*data) << 8;
        sum2 += sum1;
        sum1 = (sum1 & 0xffff) + (sum1 >> 16);
        sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    }
    sum1 = (sum1 & 0xffff) + (sum1 >> 16);
    sum2 = (sum2 & 0xffff) + (sum2 >> 16);
    return sum2 << 16 | sum1;
}

namespace {

constexpr uint32_t rotate(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

uint32_t word_at(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t metadata_checksum(const unsigned char* data, size_t n) {
    uint32_t a = 0xdeadbeefu + static_cast<uint32_t>(n), b = a, c = a;
    for (; n > 12; n -= 12, data += 12) {
        a += word_at(data);
        b += word_at(data + 4);
        c += word_at(data + 8);
        a -= c; a ^= rotate(c, 4);  c += b;
        b -= a; b ^= rotate(a, 6);  a += c;
        c -= b; c ^= rotate(b, 8);  b += a;
        a -= c; a ^= rotate(c, 16); c += b;
        b -= a; b ^= rotate(a, 19); a += c;
        c -= b; c ^= rotate(b, 4);  b += a;
    }
    if (n == 0) return c;
    // The last 1 to 12 bytes, the rest of the block taken as zeros.
    unsigned char tail[12] = {};
    std::copy(data, data + n, tail);
    a += word_at(tail);
    b += word_at(tail + 4);
    c += word_at(tail + 8);
    c ^= b; c -= rotate(b, 14);
    a ^= c; a -= rotate(c, 11);
    b ^= a; b -= rotate(a, 25);
    c ^= b; c -= rotate(b, 16);
    a ^= c; a -= rotate(c, 4);
    b ^= a; b -= rotate(a, 14);
    c ^= b; c -= rotate(b, 24);
    return c;
}

namespace {

// Appends the check sum of `bytes` to them, little-endian, as HDF5's
// Fletcher-32 filter stores a chunk.
void append_fletcher32(std::vector<unsigned char>& bytes) {
    const uint32_t sum = fletcher32(bytes.data(), bytes.size());
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(sum >> (8 * k)));
}

constexpr unsigned BLOSC_LEVEL = 3;
constexpr unsigned BLOSC_SHUFFLE = 1;      // byte shuffle
constexpr unsigned BLOSC_COMPRESSOR = 0;   // blosclz
constexpr size_t CHUNK_BYTES = 512 * 1024; // target size of one chunk before compression

// Bounds of the datasets a result file can hold, checked before anything is read.
constexpr size_t MAX_CHUNK_BYTES = 64u << 20;        // bytes of one chunk before compression
// How much larger than its stored bytes a dataset may be once decompressed.
// Blosc stays well below this even for columns of one repeated value.
constexpr uint64_t MAX_EXPANSION = 4096;
constexpr uint64_t SMALL_DATASET_BYTES = 1 << 16;    // allowed whatever the stored size

hsize_t chunk_rows(size_t elem_size, size_t nrows) {
    size_t per = std::max<size_t>(1, CHUNK_BYTES / std::max<size_t>(1, elem_size));
    return static_cast<hsize_t>(std::max<size_t>(1, std::min(per, nrows)));
}

// One dataset of a table: an index level or column (`mask`: the mask of the
// empty cells of a text column) and how its values are stored.
struct DatasetPlan {
    std::string dname;
    const Column* column = nullptr;
    bool mask = false;
    size_t elem_size = 0;  // bytes of one stored value (a text column: its width)
    size_t nrows = 0;
    hsize_t chunk = 0;     // values in one chunk
};

std::vector<DatasetPlan> plan_table(const ResultTable& t) {
    const size_t nrows = t.rows();
    std::vector<DatasetPlan> out;
    auto add = [&](const std::string& dname, const Column& c) {
        if (c.size() != nrows)
            throw std::runtime_error("column " + c.name + " has " + std::to_string(c.size()) + " cells for " +
                                     std::to_string(nrows) + " rows");
        DatasetPlan d;
        d.dname = dname;
        d.column = &c;
        d.nrows = nrows;
        switch (c.type) {
            case ColType::F64: d.elem_size = 8; break;
            case ColType::I8: d.elem_size = 1; break;
            case ColType::I16: d.elem_size = 2; break;
            case ColType::I32: d.elem_size = 4; break;
            case ColType::I64: d.elem_size = 8; break;
            case ColType::Text:
                // Fixed-length UTF-8 texts, padded with NUL bytes: they
                // compress with the rest of the table, which variable-length
                // texts (kept in the file's uncompressed heap) would not.
                d.elem_size = 1;
                for (const auto& v : c.s) d.elem_size = std::max(d.elem_size, v.size());
                break;
            default: throw std::runtime_error("column " + c.name + " has an unknown type");
        }
        d.chunk = chunk_rows(d.elem_size, nrows);
        out.push_back(d);
        if (c.type == ColType::Text) {
            d.dname = dname + "_empty";
            d.mask = true;
            d.elem_size = 1;
            d.chunk = chunk_rows(1, nrows);
            out.push_back(d);
        }
    };
    for (size_t k = 0; k < t.index.size(); ++k) add("level_" + std::to_string(k), t.index[k]);
    for (size_t k = 0; k < t.columns.size(); ++k) add("column_" + std::to_string(k), t.columns[k]);
    return out;
}

}  // namespace

// Room for one chunk's values and their compression, kept by a thread from
// chunk to chunk.
struct Scratch {
    std::unique_ptr<unsigned char[]> raw, packed;
    size_t size = 0;
    void fit(size_t n) {
        if (n <= size) return;
        raw.reset(new unsigned char[n]);
        packed.reset(new unsigned char[n + BLOSC_OVERHEAD]);
        size = n;
    }
};

namespace {

// The values of `count` rows from `from` of a dataset as the file stores
// them, in a whole chunk of `bytes` bytes: the values past the last row are
// 0 bytes, as HDF5 fills the rest of a dataset's last chunk. Whole chunks of
// 8-byte values are the column's own memory; others are made in `scratch`.
const unsigned char* chunk_values(const DatasetPlan& d, size_t from, size_t count, size_t bytes, Scratch& scratch) {
    const Column& c = *d.column;
    if (!d.mask && count == d.chunk) {
        if (c.type == ColType::F64) return reinterpret_cast<const unsigned char*>(c.f.data() + from);
        if (c.type == ColType::I64) return reinterpret_cast<const unsigned char*>(c.i.data() + from);
    }
    unsigned char* out = scratch.raw.get();
    const size_t used = d.mask || c.type == ColType::Text ? 0 : count * d.elem_size;
    std::memset(out + used, 0, bytes - used);  // texts are padded with NUL bytes
    if (d.mask) {
        for (size_t r = 0; r < count && from + r < c.s_null.size(); ++r) out[r] = c.s_null[from + r] ? 1 : 0;
        return out;
    }
    switch (c.type) {
        case ColType::F64: std::memcpy(out, c.f.data() + from, count * 8); break;
        case ColType::I64: std::memcpy(out, c.i.data() + from, count * 8); break;
        case ColType::I8:
            for (size_t r = 0; r < count; ++r) out[r] = static_cast<unsigned char>(static_cast<int8_t>(c.i[from + r]));
            break;
        case ColType::I16:
            for (size_t r = 0; r < count; ++r) {
                const int16_t v = static_cast<int16_t>(c.i[from + r]);
                std::memcpy(out + 2 * r, &v, 2);
            }
            break;
        case ColType::I32:
            for (size_t r = 0; r < count; ++r) {
                const int32_t v = static_cast<int32_t>(c.i[from + r]);
                std::memcpy(out + 4 * r, &v, 4);
            }
            break;
        case ColType::Text:
            for (size_t r = 0; r < count; ++r) {
                const std::string& v = c.s[from + r];
                if (!v.empty()) std::memcpy(out + r * d.elem_size, v.data(), v.size());
            }
            break;
    }
    return out;
}

// The stored chunks of one dataset, in order: compressed by Blosc with the
// parameters the dataset's filter gets, then HDF5's Fletcher-32 check sum
// of those bytes appended, as the dataset's filters store a chunk.
std::vector<StoredChunk> store_dataset(const DatasetPlan& d, Scratch& scratch) {
    const size_t bytes = d.elem_size * static_cast<size_t>(d.chunk);
    // As the filter's set_local fills them in (the two versions aside, which
    // the compression does not read).
    const unsigned params[7] = {0,
                                0,
                                static_cast<unsigned>(blosc_value_size(d.elem_size)),
                                static_cast<unsigned>(bytes),
                                BLOSC_LEVEL,
                                BLOSC_SHUFFLE,
                                BLOSC_COMPRESSOR};
    scratch.fit(bytes);
    std::vector<StoredChunk> out;
    for (size_t from = 0; from < d.nrows; from += d.chunk) {
        const unsigned char* values = chunk_values(d, from, std::min<size_t>(d.chunk, d.nrows - from), bytes, scratch);
        StoredChunk c;
        c.offset = from;
        const size_t packed = blosc_compress(params, values, bytes, scratch.packed.get());
        const unsigned char* stored = packed ? scratch.packed.get() : values;
        const size_t size = packed ? packed : bytes;
        if (!packed) c.filter_mask = 1u;  // the Blosc filter, first of the pipeline, left it as it was
        c.bytes.reserve(size + 4);
        c.bytes.assign(stored, stored + size);
        append_fletcher32(c.bytes);
        out.push_back(std::move(c));
    }
    return out;
}

Handle compressed_dcpl(hsize_t chunk) {
    Handle p = plist_h(H5Pcreate(H5P_DATASET_CREATE), "cannot make a dataset property list");
    check_status(H5Pset_chunk(p, 1, &chunk), "cannot set the chunk size");
    const unsigned cd[7] = {0, 0, 0, 0, BLOSC_LEVEL, BLOSC_SHUFFLE, BLOSC_COMPRESSOR};
    // Optional in HDF5's sense: Blosc declines a chunk that it cannot make
    // smaller (a few bytes of incompressible data), which HDF5 then keeps as
    // is. The filter's presence is checked before the file is made.
    check_status(H5Pset_filter(p, BLOSC_FILTER, H5Z_FLAG_OPTIONAL, 7, cd), "cannot set the Blosc filter");
    // After compression, so that the check sum covers the stored bytes and a
    // damaged chunk is refused before it is decompressed.
    check_status(H5Pset_fletcher32(p), "cannot set the Fletcher-32 check sum");
    return p;
}

}  // namespace

// Each slot is filled once (by the thread, or by the writer rather than
// wait), then taken by the writer.
struct ChunkMaker::Slot {
    std::vector<StoredChunk> chunks;
    std::exception_ptr failure;
    bool ready = false;
};

struct ChunkMaker::Plan {
    std::vector<const ResultTable*> tables;
    std::vector<size_t> first;  // the first dataset of each table, then the number of datasets
    std::vector<DatasetPlan> datasets;
};

// A dataset made whose chunks are not written yet.
struct ChunkMaker::Pending {
    size_t dataset;
    Handle handle;
};

// What the datasets share: their creation property lists (by chunk size),
// spaces (by length) and text types (by width), each made once.
struct ChunkMaker::Shared {
    std::map<hsize_t, Handle> dcpls;
    std::map<hsize_t, Handle> spaces;
    std::map<size_t, Handle> texts;
    TextAttrWriter attrs;

    hid_t dcpl(hsize_t chunk) {
        Handle& h = dcpls[chunk];
        if (h.get() < 0) h = compressed_dcpl(chunk);
        return h;
    }
    hid_t space(hsize_t n) {
        Handle& h = spaces[n];
        if (h.get() < 0) h = space_h(H5Screate_simple(1, &n, nullptr), "cannot make a space");
        return h;
    }
    hid_t type(const DatasetPlan& d) {
        if (d.mask) return H5T_STD_U8LE;
        switch (d.column->type) {
            case ColType::F64: return H5T_IEEE_F64LE;
            case ColType::I8: return H5T_STD_I8LE;
            case ColType::I16: return H5T_STD_I16LE;
            case ColType::I32: return H5T_STD_I32LE;
            case ColType::I64: return H5T_STD_I64LE;
            case ColType::Text: {
                Handle& h = texts[d.elem_size];
                if (h.get() < 0) h = utf8_fixed_type(d.elem_size);
                return h;
            }
        }
        throw std::runtime_error("column " + d.column->name + " has an unknown type");
    }
};

ChunkMaker::ChunkMaker(const std::vector<const ResultTable*>& tables)
    : plan_(std::make_unique<Plan>()), shared_(std::make_unique<Shared>()), scratch_(std::make_unique<Scratch>()) {
    plan_->tables = tables;
    for (const ResultTable* t : tables) {
        plan_->first.push_back(plan_->datasets.size());
        for (auto& d : plan_table(*t)) plan_->datasets.push_back(std::move(d));
    }
    plan_->first.push_back(plan_->datasets.size());
    slots_ = std::make_unique<Slot[]>(plan_->datasets.size());
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        run();  // no thread to be had: every chunk is made first
    }
}

ChunkMaker::~ChunkMaker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

size_t ChunkMaker::claim() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_ ? plan_->datasets.size() : next_++;
}

void ChunkMaker::make(size_t k, Scratch& scratch) {
    std::vector<StoredChunk> chunks;
    std::exception_ptr failure;
    try {
        chunks = store_dataset(plan_->datasets[k], scratch);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[k].chunks = std::move(chunks);
        slots_[k].failure = failure;
        slots_[k].ready = true;
    }
    ready_.notify_one();
}

void ChunkMaker::run() {
    Scratch scratch;
    for (size_t k = claim(); k < plan_->datasets.size(); k = claim()) make(k, scratch);
}

bool ChunkMaker::write_chunks(bool wait) {
    while (!pending_.empty()) {
        Pending& p = pending_.front();
        std::vector<StoredChunk> chunks;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            Slot& slot = slots_[p.dataset];
            if (!slot.ready) {
                if (!wait) return false;
                if (next_ < plan_->datasets.size()) {
                    // Rather than wait, make chunks not begun yet here.
                    const size_t k = next_++;
                    lock.unlock();
                    make(k, *scratch_);
                    continue;
                }
                ready_.wait(lock, [&] { return slot.ready; });
            }
            if (slot.failure) std::rethrow_exception(slot.failure);
            chunks = std::move(slot.chunks);
        }
        const std::string& dname = plan_->datasets[p.dataset].dname;
        for (const StoredChunk& c : chunks) {
            const hsize_t offset[1] = {c.offset};
            check_status(H5Dwrite_chunk(p.handle, H5P_DEFAULT, c.filter_mask, offset, c.bytes.size(), c.bytes.data()),
                         "cannot write dataset " + dname);
        }
        p.handle.close("cannot write dataset " + dname);
        pending_.pop_front();
    }
    return true;
}

void ChunkMaker::write_table(size_t table, hid_t parent, const std::string& node) {
    const ResultTable& t = *plan_->tables.at(table);
    const size_t nrows = t.rows();
    Handle g = group_h(H5Gcreate2(parent, node.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                       "cannot create group " + node);
    shared_->attrs.write(g, "name", t.name);
    write_int_attr(g, "nrows", static_cast<int64_t>(nrows));
    std::vector<std::string> levels, cols;
    for (const auto& l : t.index) levels.push_back(l.name);
    for (const auto& c : t.columns) cols.push_back(c.name);
    write_text_list_attr(g, "index_names", levels);
    write_text_list_attr(g, "column_names", cols);
    for (size_t k = plan_->first[table]; k < plan_->first[table + 1]; ++k) {
        const DatasetPlan& d = plan_->datasets[k];
        Handle ds = dset_h(H5Dcreate2(g, d.dname.c_str(), shared_->type(d), shared_->space(d.nrows), H5P_DEFAULT,
                                      shared_->dcpl(d.chunk), H5P_DEFAULT),
                           "cannot create dataset " + d.dname);
        shared_->attrs.write(ds, "name", d.column->name);
        shared_->attrs.write(ds, "kind", d.mask ? "empty_mask" : coltype_name(d.column->type));
        pending_.push_back({k, std::move(ds)});
        // The chunks made by now, without waiting for the others.
        write_chunks(false);
    }
    g.close("cannot close group " + node);
}

void ChunkMaker::finish() { write_chunks(true); }

namespace {

// The filters a stored dataset passes its values through: the Blosc filter,
// then the Fletcher-32 check sum (files written before the check sum have
// Blosc alone); their places in the pipeline, -1 when absent.
struct Pipeline {
    int blosc = -1;
    int fletcher = -1;
};

Pipeline read_pipeline(hid_t dcpl, const std::string& what) {
    const int n = H5Pget_nfilters(dcpl);
    if (n < 0) fail("cannot read the filters of " + what);
    Pipeline p;
    for (int k = 0; k < n; ++k) {
        unsigned flags = 0, config = 0;
        unsigned cd[16];
        size_t ncd = 16;
        char name[64];
        const H5Z_filter_t id = H5Pget_filter2(dcpl, static_cast<unsigned>(k), &flags, &ncd, cd, sizeof name, name, &config);
        if (id < 0) fail("cannot read the filters of " + what);
        if (id == BLOSC_FILTER && p.blosc < 0 && p.fletcher < 0) p.blosc = k;
        else if (id == H5Z_FILTER_FLETCHER32 && p.fletcher < 0) p.fletcher = k;
        else
            throw std::runtime_error(what + " passes its values through HDF5 filter " + std::to_string(id) +
                                     " at place " + std::to_string(k + 1) + ", which a result file does not do");
    }
    return p;
}

// Every stored chunk of a dataset must give back exactly `full` bytes: a
// chunk the Blosc filter declined holds them as they are; a chunk through the
// filter names them in its header (bytes 4 to 7, little-endian), and its
// compressed size (bytes 12 to 15) is at most what is stored. A chunk with a
// check sum (its last 4 bytes, little-endian) must match it before anything
// else in it is believed; HDF5 tests it again when the values are read.
void check_chunks(hid_t d, hid_t space, const std::string& what, uint64_t full, const Pipeline& pipe) {
    hsize_t count = 0;
    check_status(H5Dget_num_chunks(d, space, &count), "cannot count the chunks of " + what);
    std::vector<unsigned char> raw;
    for (hsize_t k = 0; k < count; ++k) {
        hsize_t offset[1] = {0};
        unsigned mask = 0;
        haddr_t addr = 0;
        hsize_t size = 0;
        check_status(H5Dget_chunk_info(d, space, k, offset, &mask, &addr, &size),
                     "cannot read the chunks of " + what);
        const std::string bad = what + " has a chunk of " + std::to_string(size) + " stored bytes for " +
                                std::to_string(full) + " bytes of values";
        const bool summed = pipe.fletcher >= 0 && !(mask & (1u << pipe.fletcher));
        const bool compressed = pipe.blosc >= 0 && !(mask & (1u << pipe.blosc));
        const uint64_t trailer = summed ? 4 : 0;
        if (!compressed && !summed) {
            if (size != full) throw std::runtime_error(bad);
            continue;
        }
        if (size < trailer + (compressed ? 16 : full) || size > MAX_CHUNK_BYTES + trailer) throw std::runtime_error(bad);
        raw.resize(static_cast<size_t>(size));
        uint32_t read_mask = 0;
        check_status(H5Dread_chunk(d, H5P_DEFAULT, offset, &read_mask, raw.data()), "cannot read the chunks of " + what);
        auto u32 = [&](size_t at) {
            return static_cast<uint32_t>(raw[at]) | static_cast<uint32_t>(raw[at + 1]) << 8 |
                   static_cast<uint32_t>(raw[at + 2]) << 16 | static_cast<uint32_t>(raw[at + 3]) << 24;
        };
        if (summed) {
            const size_t body = raw.size() - 4;
            const uint32_t stored = u32(body);
            const uint32_t sum = fletcher32(raw.data(), body);
            // HDF5 also takes the sum with the bytes of each half swapped,
            // as some of its early versions wrote it.
            const uint32_t swapped = (sum & 0x00ff00ffu) << 8 | (sum & 0xff00ff00u) >> 8;
            if (stored != sum && stored != swapped)
                throw std::runtime_error(what + " has a damaged chunk (at value " + std::to_string(offset[0]) +
                                         "): its Fletcher-32 check sum does not match");
        }
        if (!compressed) {
            if (size != full + trailer) throw std::runtime_error(bad);
            continue;
        }
        if (u32(4) != full || u32(12) > size - trailer) throw std::runtime_error(bad);
    }
}

void check_dataset(hid_t d, hid_t space, const std::string& dname, size_t nrows, size_t elem_bytes,
                   const ReadContext& cx) {
    const std::string what = "dataset " + dname;
    const hsize_t n = one_dim_extent(space, what);
    if (n != nrows)
        throw std::runtime_error(what + " has " + std::to_string(n) + " values for " + std::to_string(nrows) + " rows");
    Handle dcpl = plist_h(H5Dget_create_plist(d), "cannot read the layout of " + what);
    const H5D_layout_t layout = H5Pget_layout(dcpl);
    if (layout < 0) fail("cannot read the layout of " + what);
    // HDF5 copies stored data by the sizes the file names without comparing
    // them with what the dataset needs: every stored piece is measured first.
    Handle ft = type_h(H5Dget_type(d), "cannot read the type of " + what);
    const size_t file_elem = H5Tget_size(ft);
    if (file_elem == 0) fail("cannot read the type of " + what);
    const uint64_t stored = H5Dget_storage_size(d);
    if (layout == H5D_CHUNKED) {
        hsize_t chunk[2] = {0, 0};
        const int crank = H5Pget_chunk(dcpl, 2, chunk);
        if (crank != 1 || chunk[0] == 0) throw std::runtime_error(what + " has chunks of a wrong shape");
        if (chunk[0] > MAX_CHUNK_BYTES / std::max<size_t>(1, std::max(elem_bytes, file_elem)))
            throw std::runtime_error(what + " has chunks of " + std::to_string(chunk[0]) + " values, more than a result file holds");
        check_chunks(d, space, what, static_cast<uint64_t>(chunk[0]) * file_elem, read_pipeline(dcpl, what));
    } else if (nrows > 0 && stored != static_cast<uint64_t>(nrows) * file_elem) {
        throw std::runtime_error(what + " stores " + std::to_string(stored) + " bytes for " + std::to_string(nrows) +
                                 " values of " + std::to_string(file_elem) + " bytes");
    }
    if (stored > cx.file_size)
        throw std::runtime_error(what + " claims " + std::to_string(stored) + " stored bytes in a file of " +
                                 std::to_string(cx.file_size) + " bytes");
    const uint64_t limit = std::max<uint64_t>(stored, 1) * MAX_EXPANSION + SMALL_DATASET_BYTES;
    if (nrows > 0 && static_cast<uint64_t>(nrows) > limit / std::max<size_t>(1, elem_bytes))
        throw std::runtime_error(what + " claims " + std::to_string(nrows) + " values, more than its " +
                                 std::to_string(stored) + " stored bytes can hold");
}

// The attributes `name` and `kind` a dataset carries must be those the
// table's layout gives it: the name its table lists for it, the kind of what
// it holds (`holds` says that in words). Required in a file of this
// program's writer, checked where present in others.
void check_label(hid_t d, const std::string& dname, const std::string& name, const std::string& kind,
                 const std::string& holds, const ReadContext& cx) {
    const bool has_name = has_attr(d, "name"), has_kind = has_attr(d, "kind");
    if (cx.labelled && !(has_name && has_kind))
        throw std::runtime_error("dataset " + dname + " lacks its attribute " + (has_name ? "kind" : "name"));
    if (has_name) {
        const std::string stored = read_text_attr(d, "name", cx.variable_texts);
        if (stored != name)
            throw std::runtime_error("dataset " + dname + " is named '" + stored + "', but its table names it '" +
                                     name + "'");
    }
    if (has_kind) {
        const std::string stored = read_text_attr(d, "kind", cx.variable_texts);
        if (stored != kind)
            throw std::runtime_error("dataset " + dname + " holds " + holds + ", but its kind is '" + stored + "'");
    }
}

Column read_column(hid_t g, const std::string& dname, const std::string& name, size_t nrows, const ReadContext& cx) {
    Handle d = dset_h(H5Dopen2(g, dname.c_str(), H5P_DEFAULT), "cannot open dataset " + dname);
    Handle sp = space_h(H5Dget_space(d), "cannot read dataset " + dname);
    Handle ft = type_h(H5Dget_type(d), "cannot read the type of " + dname);
    const H5T_class_t cls = H5Tget_class(ft);
    const size_t size = H5Tget_size(ft);
    const std::string what = "cannot read dataset " + dname;
    auto wrong_type = [&](const std::string& why) {
        return std::runtime_error("dataset " + dname + " " + why);
    };
    if (cls == H5T_FLOAT) {
        if (size != 8) throw wrong_type("holds reals of " + std::to_string(size) + " bytes, not 8");
        check_label(d, dname, name, coltype_name(ColType::F64), "reals", cx);
        check_dataset(d, sp, dname, nrows, 8, cx);
        std::vector<double> v(nrows);
        if (nrows) check_status(H5Dread(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()), what);
        return Column::real(name, std::move(v));
    }
    if (cls == H5T_INTEGER) {
        const H5T_sign_t sign = H5Tget_sign(ft);
        if (sign == H5T_SGN_ERROR) fail(what);
        const bool is_signed = sign == H5T_SGN_2;
        if (!(size == 1 || size == 2 || size == 4 || (size == 8 && is_signed)))
            throw wrong_type("holds integers of " + std::to_string(size) + " bytes" + (is_signed ? "" : " without sign"));
        const std::string bits = std::to_string(size * 8);
        check_label(d, dname, name, (is_signed ? "int" : "uint") + bits,
                    (is_signed ? "integers of " : "integers without sign of ") + bits + " bits", cx);
        check_dataset(d, sp, dname, nrows, 8, cx);
        ColType type = ColType::I64;
        if (is_signed && size == 1) type = ColType::I8;
        else if ((is_signed && size == 2) || (!is_signed && size == 1)) type = ColType::I16;
        else if ((is_signed && size == 4) || (!is_signed && size == 2)) type = ColType::I32;
        std::vector<int64_t> v(nrows);
        if (nrows) check_status(H5Dread(d, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()), what);
        return Column::integer(name, std::move(v), type);
    }
    if (cls == H5T_STRING) {
        const htri_t variable = H5Tis_variable_str(ft);
        if (variable < 0) fail(what);
        if (variable > 0) throw wrong_type("holds texts of variable length, which a result file does not store");
        if (size == 0 || size > MAX_TEXT_WIDTH)
            throw wrong_type("holds texts of " + std::to_string(size) + " bytes, more than a result file holds");
        check_label(d, dname, name, coltype_name(ColType::Text), "texts", cx);
        check_dataset(d, sp, dname, nrows, size + sizeof(std::string), cx);
        std::vector<std::string> s(nrows);
        {
            std::vector<char> buf(size * nrows);
            Handle mt = type_h(H5Tcopy(ft), "cannot copy a type");
            if (nrows) check_status(H5Dread(d, mt, H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.data()), what);
            for (size_t r = 0; r < nrows; ++r) {
                const char* p = buf.data() + r * size;
                s[r].assign(p, strnlen(p, size));
            }
        }
        std::vector<uint8_t> nulls(nrows, 0);
        const std::string mname = dname + "_empty";
        if (has_link(g, mname)) {
            Handle md = dset_h(H5Dopen2(g, mname.c_str(), H5P_DEFAULT), "cannot open dataset " + mname);
            Handle msp = space_h(H5Dget_space(md), "cannot read dataset " + mname);
            Handle mft = type_h(H5Dget_type(md), "cannot read the type of " + mname);
            if (H5Tget_class(mft) != H5T_INTEGER || H5Tget_size(mft) != 1)
                throw std::runtime_error("dataset " + mname + " is not a mask of bytes");
            check_label(md, mname, name, "empty_mask", "a mask of bytes", cx);
            check_dataset(md, msp, mname, nrows, 1, cx);
            if (nrows)
                check_status(H5Dread(md, H5T_NATIVE_UINT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, nulls.data()),
                             "cannot read dataset " + mname);
        }
        return Column::text(name, std::move(s), std::move(nulls));
    }
    throw std::runtime_error("dataset " + dname + " has a type that a table cannot hold");
}

}  // namespace

ResultTable read_table(hid_t parent, const std::string& node, const ReadContext& cx) {
    Handle g = group_h(H5Gopen2(parent, node.c_str(), H5P_DEFAULT), "cannot open group " + node);
    ResultTable t;
    if (has_attr(g, "name")) t.name = read_text_attr(g, "name", cx.variable_texts);
    int64_t nrows = 0;
    {
        const std::string what = "attribute nrows of " + node;
        Handle a = attr_h(H5Aopen(g, "nrows", H5P_DEFAULT), "cannot open " + what);
        Handle ft = type_h(H5Aget_type(a), "cannot read " + what);
        Handle sp = space_h(H5Aget_space(a), "cannot read " + what);
        if (H5Tget_class(ft) != H5T_INTEGER || H5Tget_size(ft) > 8 || H5Tget_size(ft) == 0)
            throw std::runtime_error(what + " is not an integer");
        if (H5Sget_simple_extent_npoints(sp) != 1) throw std::runtime_error(what + " is not one number");
        check_status(H5Aread(a, H5T_NATIVE_INT64, &nrows), "cannot read " + what);
    }
    if (nrows < 0) throw std::runtime_error("table " + node + " has a negative row count");
    if (static_cast<uint64_t>(nrows) > std::max<uint64_t>(cx.file_size, 1) * MAX_EXPANSION)
        throw std::runtime_error("table " + node + " claims " + std::to_string(nrows) + " rows, more than a file of " +
                                 std::to_string(cx.file_size) + " bytes can hold");
    const auto levels = read_text_attr_list(g, "index_names", cx.variable_texts);
    const auto cols = read_text_attr_list(g, "column_names", cx.variable_texts);
    for (size_t k = 0; k < levels.size(); ++k)
        t.index.push_back(read_column(g, "level_" + std::to_string(k), levels[k], static_cast<size_t>(nrows), cx));
    for (size_t k = 0; k < cols.size(); ++k)
        t.columns.push_back(read_column(g, "column_" + std::to_string(k), cols[k], static_cast<size_t>(nrows), cx));
    return t;
}

}  // namespace tw::h5detail
