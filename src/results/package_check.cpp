// The read-back check of a finished workbook package: every part present,
// whole (its data inflates to the size and check sum the directory gives) and
// ending its XML.
//
// libzip opens the package and checks that its directory and the parts'
// headers agree. The parts' data are then inflated here (libdeflate, in one
// call per run), on every processor: a large part in runs that each start
// after an empty stored block (the end of a flush, where a streaming
// writer's pieces meet). A run before the last is followed by an empty final
// block of its own: one that inflates on its own, without the data before
// it, to the end of that block ended a block on its last byte, and gives the
// same data the whole stream gives there. The check sum of the part is
// checked over its runs' data together; where a run does not inflate so, the
// part is inflated from its start in one run instead, so only a damaged part
// fails.
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/worker.h"
#include "results/TW_Excel_R01.h"

namespace tw::excel_detail {
namespace fs = std::filesystem;

namespace {

// Compressed bytes a run aims at: a quarter megabyte of a sheet's data
// inflates to a megabyte or two, so each processor's buffers stay small.
constexpr size_t RUN_BYTES = size_t{1} << 18;

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct Part {
    std::string name;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t packed = 0, size = 0;
    uint64_t data = 0;  // offset of its data in the file
};

// What inflating a run of a part gave.
struct RunResult {
    bool ok = false;
    uint32_t crc = 0;
    uint64_t size = 0;
    char last = 0;  // its last character that is not white space, 0 when none
};

char last_non_space(const unsigned char* p, size_t n, char before) {
    for (size_t i = n; i > 0; --i) {
        const char c = static_cast<char>(p[i - 1]);
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
    }
    return before;
}

// A buffer of its own pages, in huge pages where the system gives them and
// mapped in one call: a fresh buffer of megabytes otherwise costs a page
// fault for every 4 kB its first pass touches. Throws std::bad_alloc.
class Pages {
public:
    Pages() = default;
    explicit Pages(size_t n) {
        constexpr size_t HUGE_PAGE = size_t{2} << 20, PAGE = 4096;
        const size_t unit = n >= HUGE_PAGE / 2 ? HUGE_PAGE : PAGE;
        size_ = (std::max<size_t>(n, 1) + unit - 1) / unit * unit;
        void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<unsigned char*>(p);
        if (unit == HUGE_PAGE) ::madvise(p, size_, MADV_HUGEPAGE);
        ::madvise(p, size_, MADV_POPULATE_WRITE);  // where it is not known, faulted in as used
    }
    ~Pages() {
        if (data_) ::munmap(data_, size_);
    }
    Pages(Pages&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    Pages& operator=(Pages&& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        return *this;
    }
    unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// A file's bytes, read at once.
struct FileBytes {
    Pages pages;
    size_t n = 0;
    const unsigned char* data() const { return pages.data(); }
    size_t size() const { return n; }
    const unsigned char& operator[](size_t k) const { return pages.data()[k]; }
};

// An empty final block (fixed codes, end of block at once): closes a run
// that ends a block on its last byte.
constexpr unsigned char CLOSING_BLOCK[2] = {0x03, 0x00};

// One thread's inflater and buffers, kept for all the runs it inflates.
class Inflater {
public:
    Inflater() : d_(libdeflate_alloc_decompressor()) {}
    ~Inflater() {
        if (d_) libdeflate_free_decompressor(d_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates raw deflate data without a preset window, in one call.
    // `closes`: it must end the stream exactly at its end; otherwise it must
    // end a block on its last byte, which an empty final block after it
    // then closes. `guess`: the size it likely inflates to; `limit`: the
    // most it may (the part's size).
    RunResult run(const unsigned char* in, size_t n, bool closes, size_t guess, size_t limit) {
        RunResult r;
        if (!d_) return r;
        if (!closes) {
            if (in_.size() < n + sizeof CLOSING_BLOCK) {
                try {
                    in_ = Pages(n + sizeof CLOSING_BLOCK);
                } catch (const std::bad_alloc&) {
                    return r;
                }
            }
            std::memcpy(in_.data(), in, n);
            std::memcpy(in_.data() + n, CLOSING_BLOCK, sizeof CLOSING_BLOCK);
            in = in_.data();
            n += sizeof CLOSING_BLOCK;
        }
        size_t want = std::min(std::max(guess, size_t{1} << 16), limit);
        for (;;) {
            if (out_.size() < want) {
                out_ = Pages();
                try {
                    out_ = Pages(want);
                } catch (const std::bad_alloc&) {
                    return r;  // a size no part of a workbook has
                }
            }
            size_t used = 0, made = 0;
            const libdeflate_result res =
                libdeflate_deflate_decompress_ex(d_, in, n, out_.data(), std::min(out_.size(), limit), &used, &made);
            if (res == LIBDEFLATE_INSUFFICIENT_SPACE && want < limit) {
                want = want > limit / 2 ? limit : want * 2;
                continue;
            }
            if (res != LIBDEFLATE_SUCCESS || used != n) return r;
            r.ok = true;
            r.size = made;
            r.crc = libdeflate_crc32(0, out_.data(), made);
            r.last = last_non_space(out_.data(), made, 0);
            return r;
        }
    }

private:
    libdeflate_decompressor* d_;
    Pages in_, out_;
};

// Where a part's data may be cut into runs: just after an empty stored block
// (00 00 FF FF), about every RUN_BYTES.
std::vector<size_t> run_starts(const unsigned char* p, size_t n) {
    std::vector<size_t> starts{0};
    if (n < 2 * RUN_BYTES) return starts;
    static const unsigned char mark[4] = {0, 0, 0xFF, 0xFF};
    for (size_t at = RUN_BYTES; at + 4 < n;) {
        const unsigned char* hit = static_cast<const unsigned char*>(memmem(p + at, n - at, mark, 4));
        if (!hit) break;
        const size_t start = static_cast<size_t>(hit - p) + 4;
        if (start >= n) break;
        starts.push_back(start);
        at = start + RUN_BYTES;
    }
    return starts;
}

// What `n` bytes of a part's deflate data likely inflate to (in proportion to
// the whole part, at most 16 times as much: a damaged size is not taken at
// its word), and the most they may: the part's size, at most what deflate
// can expand to (1032 to 1).
size_t likely_size(const Part& p, size_t n) {
    const double share = p.packed ? static_cast<double>(n) / static_cast<double>(p.packed) : 1.0;
    const double likely = share * static_cast<double>(p.size) * 1.125 + 4096;
    return static_cast<size_t>(std::min(likely, 16.0 * static_cast<double>(n) + 65536));
}
size_t most_size(const Part& p, size_t n) { return static_cast<size_t>(std::min<uint64_t>(p.size, 1032 * uint64_t{n} + 1024)); }

// The parts from the central directory, or false where it holds what this
// reader leaves to libzip (zip64 sizes, a split archive).
bool read_directory(const FileBytes& f, std::vector<Part>& parts) {
    const size_t n = f.size();
    if (n < 22) return false;
    size_t eocd = std::string::npos;
    for (size_t i = n - 22 + 1; i-- > 0 && n - i <= 22 + 65535;)
        if (le32(&f[i]) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd == std::string::npos) return false;
    const uint16_t count = le16(&f[eocd + 10]);
    const uint32_t cd_size = le32(&f[eocd + 12]), cd_offset = le32(&f[eocd + 16]);
    if (count == 0xFFFF || cd_offset == 0xFFFFFFFF || static_cast<uint64_t>(cd_offset) + cd_size > n) return false;
    size_t at = cd_offset;
    for (uint16_t k = 0; k < count; ++k) {
        if (at + 46 > n || le32(&f[at]) != 0x02014b50) return false;
        Part p;
        p.method = le16(&f[at + 10]);
        p.crc = le32(&f[at + 16]);
        p.packed = le32(&f[at + 20]);
        p.size = le32(&f[at + 24]);
        const uint16_t name_len = le16(&f[at + 28]), extra_len = le16(&f[at + 30]), comment_len = le16(&f[at + 32]);
        const uint32_t local = le32(&f[at + 42]);
        if (p.packed == 0xFFFFFFFF || p.size == 0xFFFFFFFF || local == 0xFFFFFFFF) return false;
        if (at + 46 + name_len > n) return false;
        p.name.assign(reinterpret_cast<const char*>(&f[at + 46]), name_len);
        if (static_cast<uint64_t>(local) + 30 > n || le32(&f[local]) != 0x04034b50) return false;
        p.data = local + 30 + le16(&f[local + 26]) + le16(&f[local + 28]);
        if (p.data + p.packed > n) return false;
        parts.push_back(std::move(p));
        at += 46 + name_len + extra_len + comment_len;
    }
    return true;
}

bool read_file(const fs::path& path, FileBytes& f) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        try {
            f.pages = Pages(static_cast<size_t>(st.st_size));
            f.n = static_cast<size_t>(st.st_size);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        size_t got = 0;
        while (ok && got < f.n) {
            const ssize_t r = ::read(fd, f.pages.data() + got, f.n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) ok = false;
            else got += static_cast<size_t>(r);
        }
    }
    ::close(fd);
    return ok;
}

// The part's problem as its whole inflation from libzip reports it.
std::string check_with_libzip(zip_t* z, zip_int64_t k, const std::string& name, zip_uint64_t size) {
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(k), 0);
    if (!f) return "the part " + name + " cannot be read: " + zip_strerror(z);
    std::vector<char> buf(1 << 16);
    char last = 0;
    zip_uint64_t total = 0;
    std::string problem;
    for (;;) {
        const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        if (n < 0) {
            problem = "the part " + name + " is damaged: " + zip_file_strerror(f);
            break;
        }
        if (n == 0) break;
        total += static_cast<zip_uint64_t>(n);
        last = last_non_space(reinterpret_cast<const unsigned char*>(buf.data()), static_cast<size_t>(n), last);
    }
    zip_fclose(f);
    if (problem.empty() && total != size) problem = "the part " + name + " is cut short";
    if (problem.empty() && last != '>') problem = "the part " + name + " does not end its XML";
    return problem;
}

// "" when the package holds its content types, its relationships and every
// part its content types name, else which one it lacks.
std::string missing_part(zip_t* z, const std::vector<zip_stat_t>& stats) {
    std::vector<std::string> names;
    for (const zip_stat_t& st : stats) names.emplace_back(st.name ? st.name : "");
    auto holds = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    for (const char* name : {"[Content_Types].xml", "_rels/.rels"})
        if (!holds(name)) return std::string("the part ") + name + " is missing";
    std::string types;
    if (zip_file_t* f = zip_fopen(z, "[Content_Types].xml", 0)) {
        char buf[1 << 14];
        for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) types.append(buf, static_cast<size_t>(n));
        zip_fclose(f);
    }
    static constexpr std::string_view KEY = "PartName=\"";
    for (size_t at = types.find(KEY); at != std::string::npos; at = types.find(KEY, at)) {
        at += KEY.size();
        const size_t end = types.find('"', at);
        if (end == std::string::npos) break;
        std::string_view name = std::string_view(types).substr(at, end - at);
        if (!name.empty() && name.front() == '/') name.remove_prefix(1);
        if (!holds(name)) return "the part " + std::string(name) + " is missing";
    }
    return "";
}

}  // namespace

std::string check_package(const fs::path& book) {
    int zerr = 0;
    zip_t* z = zip_open(book.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, zerr);
        std::string text = std::string("the package cannot be read back: ") + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return text;
    }
    std::string problem;
    const zip_int64_t entries = zip_get_num_entries(z, 0);
    if (entries <= 0) problem = "the package has no parts";
    std::vector<zip_stat_t> stats;
    for (zip_int64_t k = 0; problem.empty() && k < entries; ++k) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, static_cast<zip_uint64_t>(k), 0, &st) != 0) {
            problem = std::string("a part cannot be read: ") + zip_strerror(z);
            break;
        }
        if (st.size == 0) problem = "the part " + std::string(st.name ? st.name : "?") + " is empty";
        stats.push_back(st);
    }
    if (!problem.empty()) {
        zip_discard(z);
        return problem;
    }

    // The parts as this reader sees them; libzip reads the parts itself where
    // the two do not agree on them.
    FileBytes file;
    std::vector<Part> parts;
    const bool own = read_file(book, file) && read_directory(file, parts) && parts.size() == stats.size();
    std::vector<bool> by_libzip(stats.size(), !own);
    if (own)
        for (size_t k = 0; k < parts.size(); ++k) {
            const Part& p = parts[k];
            const zip_stat_t& st = stats[k];
            if (!st.name || p.name != st.name || p.size != st.size || p.packed != st.comp_size || p.crc != st.crc ||
                (p.method != 8 && p.method != 0) || (p.method == 0 && p.packed != p.size))
                by_libzip[k] = true;
        }

    // Runs of every part read here, largest first, on every processor.
    struct Run {
        size_t part;
        size_t begin, end;
        bool closes;
        RunResult result;
    };
    std::vector<Run> runs;
    std::vector<std::vector<size_t>> runs_of(parts.size());
    for (size_t k = 0; own && k < parts.size(); ++k) {
        if (by_libzip[k] || parts[k].method != 8) continue;
        const unsigned char* data = file.data() + parts[k].data;
        const std::vector<size_t> starts = run_starts(data, parts[k].packed);
        for (size_t s = 0; s < starts.size(); ++s) {
            const size_t end = s + 1 < starts.size() ? starts[s + 1] : parts[k].packed;
            runs_of[k].push_back(runs.size());
            runs.push_back(Run{k, starts[s], end, s + 1 == starts.size(), {}});
        }
    }
    std::vector<size_t> order(runs.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return runs[a].end - runs[a].begin > runs[b].end - runs[b].begin; });
    std::atomic<size_t> next{0};
    auto work = [&] {
        Inflater inflater;
        for (size_t j; (j = next.fetch_add(1)) < order.size();) {
            Run& r = runs[order[j]];
            const Part& p = parts[r.part];
            const size_t n = r.end - r.begin;
            r.result = inflater.run(file.data() + p.data + r.begin, n, r.closes, likely_size(p, n), most_size(p, n));
        }
    };
    {
        const size_t threads = std::min<size_t>(platform::processor_count(), runs.size());
        std::vector<std::jthread> pool;
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
    }

    for (size_t k = 0; problem.empty() && k < stats.size(); ++k) {
        const std::string name = stats[k].name ? stats[k].name : "?";
        if (by_libzip[k]) {
            problem = check_with_libzip(z, static_cast<zip_int64_t>(k), name, stats[k].size);
            continue;
        }
        const Part& p = parts[k];
        RunResult whole;
        if (p.method == 0) {
            const unsigned char* data = file.data() + p.data;
            whole.ok = true;
            whole.size = p.packed;
            whole.crc = libdeflate_crc32(0, data, p.packed);
            whole.last = last_non_space(data, p.packed, 0);
        } else {
            whole.ok = true;
            whole.crc = 0;  // of no bytes
            for (size_t j : runs_of[k]) {
                const RunResult& r = runs[j].result;
                if (!r.ok) {
                    whole.ok = false;
                    break;
                }
                whole.crc = static_cast<uint32_t>(crc32_combine(whole.crc, r.crc, static_cast<z_off_t>(r.size)));
                whole.size += r.size;
                if (r.last) whole.last = r.last;
            }
            if (!whole.ok && runs_of[k].size() > 1) {  // cut where the pieces do not meet: inflate it in one run
                Inflater inflater;
                whole = inflater.run(file.data() + p.data, p.packed, true, likely_size(p, p.packed),
                                     most_size(p, p.packed));
            }
        }
        if (!whole.ok || whole.crc != p.crc) {
            // libzip words what is wrong with it.
            problem = check_with_libzip(z, static_cast<zip_int64_t>(k), name, stats[k].size);
            if (problem.empty()) problem = "the part " + name + " is damaged";
            continue;
        }
        if (whole.size != p.size) problem = "the part " + name + " is cut short";
        else if (whole.last != '>') problem = "the part " + name + " does not end its XML";
    }
    if (problem.empty()) problem = missing_part(z, stats);
    zip_discard(z);
    return problem;
}

}  // namespace tw::excel_detail
