// Result file naming, the write-access test and the printout name of an input.
#include "results/TW_file_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/path_text.h"
#include "platform/log.h"
#include "platform/process_id.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_permission_error(int e) { return e == EACCES || e == EPERM; }

}  // namespace

bool can_write_file(const fs::path& file_path, StatusSink* gui) noexcept {
    try {
        std::error_code ec;
        const bool exists = fs::exists(file_path, ec);
        if (ec) {
            run_msg(gui, "Error: Cannot access " + file_path.string() + ". " + ec.message());
            return false;
        }
        if (exists) {
            // Open for reading and writing without truncating, then close at
            // once: the content and the time stamp stay as they are.
            errno = 0;
            std::FILE* f = std::fopen(file_path.string().c_str(), "r+b");
            if (f) {
                std::fclose(f);
                return true;
            }
            const int err = errno;
            if (is_permission_error(err)) {
                run_msg(gui, "Error: Cannot write to " + file_path.string() +
                                 ". File may be open in another program. Please close it and try again.");
            } else {
                std::string text = err ? std::error_code(err, std::generic_category()).message()
                                       : std::string("the file could not be opened");
                run_msg(gui, "Error: Cannot access " + file_path.string() + ". " + text);
            }
            return false;
        }
        try {
            fs::path folder = file_path.parent_path();
            if (folder.empty()) folder = fs::current_path();
            std::error_code fec;
            const fs::file_status st = fs::status(folder, fec);
            if (fec && fec != std::errc::no_such_file_or_directory && fec != std::errc::not_a_directory)
                throw fs::filesystem_error("cannot test the folder", folder, fec);
            if (!fs::exists(st)) {
                run_msg(gui, "Error: Directory " + folder.string() + " does not exist.");
                return false;
            }
            if (!fs::is_directory(st)) {
                run_msg(gui, "Error: " + folder.string() + " is not a directory.");
                return false;
            }
            return true;
        } catch (const std::exception& e) {
            run_msg(gui, "Error: Cannot access directory for " + file_path.string() + ". " + e.what());
            return false;
        }
    } catch (...) {
        return false;
    }
}

fs::path output_from_input(const fs::path& input, std::string_view path_exe) {
    if (path_exe.empty() || !input.has_filename() || input.filename() == "." || input.filename() == "..") {
        log::debug("Error in 'output_from_input' when converting file strings");
        return input;
    }
    const bool ses41 = lower(path_exe).find("ses41.exe") != std::string::npos;
    fs::path out = input;
    out.replace_extension(ses41 ? ".PRN" : ".OUT");
    return out;
}

fs::path get_results_path2(const OutputMetaData& meta, std::string_view suffix) {
    const fs::path printout = meta.file_path();
    fs::path name = printout.stem();
    name += std::string(suffix);
    return printout.parent_path() / name;
}

fs::path get_file_path_with_suffix(const fs::path& file_path, std::string_view suffix) {
    if (!file_path.has_filename() || file_path.filename() == "." || file_path.filename() == "..")
        throw std::invalid_argument("The path " + file_path.string() + " has no file name");
    std::string s(suffix);
    if (!s.empty() && s.front() != '.') s.insert(s.begin(), '.');
    fs::path out = file_path;
    out.replace_extension(s);
    return out;
}

fs::path ProductTarget::path(std::string_view suffix) const {
    return folder / (stem + std::string(suffix));
}

ProductTarget products_beside_printout(const OutputMetaData& meta) {
    const fs::path printout = meta.file_path();
    return ProductTarget{printout.parent_path(), printout.stem().string(), {printout}};
}

ProductTarget products_beside_h5(const fs::path& h5_file, const OutputMetaData& meta) {
    const fs::path h5 = get_file_path_with_suffix(h5_file, ".h5");
    ProductTarget t{h5.parent_path(), h5.stem().string(), {h5}};
    if (meta.has_file_path()) {
        const fs::path stored = meta.file_path();
        if (!stored.stem().empty()) t.stem = stored.stem().string();
        t.inputs.push_back(stored);
    }
    return t;
}

namespace {

// The path the system opens for `p`: its text up to a NUL byte.
fs::path system_view(const fs::path& p) {
    const auto& s = p.native();
    const size_t nul = s.find('\0');
    return nul == std::string::npos ? p : fs::path(s.substr(0, nul));
}

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    fs::path c = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : c;
}

}  // namespace

bool same_file(const fs::path& a, const fs::path& b) noexcept {
    try {
        const fs::path x = system_view(a), y = system_view(b);
        if (x.empty() || y.empty()) return false;
        std::error_code ex, ey, eq;
        if (fs::exists(x, ex) && fs::exists(y, ey)) {
            const bool same = fs::equivalent(x, y, eq);
            if (!eq) return same;
        }
        return resolved(x) == resolved(y);
    } catch (...) {
        return false;
    }
}

ProductOutcome refuse_unwritable(const std::filesystem::path& product, StatusSink* gui) {
    const std::string refused = "The file " + shown_path(product.native()) + " cannot be written. Try closing the file.";
    run_failed(gui, refused);
    return ProductOutcome::failed(refused, true);
}

bool can_write_product(const fs::path& product, const ProductTarget& target, StatusSink* gui) noexcept {
    try {
        if (product.native().find('\0') != std::string::npos) {
            run_msg(gui, "Error: Cannot access " + shown_path(product.native()) + ". The path holds a NUL character.");
            return false;
        }
        for (const auto& input : target.inputs) {
            if (same_file(product, input)) {
                run_msg(gui, "Error: " + product.string() +
                                 " is the file the results were read from; it is not written over.");
                return false;
            }
        }
        return can_write_file(product, gui);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Product files.

namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The owner of a temporary file, from its name after the product's prefix:
// "<place>-<process id>-<16 hex digits>.tmp", the place that of
// platform::process_place. False for a name of another form (written by an
// earlier version, whose names held no place).
bool temp_owner(std::string_view rest, std::string& place, long& pid) {
    constexpr std::string_view tail = ".tmp";
    if (rest.size() <= tail.size() || rest.substr(rest.size() - tail.size()) != tail) return false;
    rest.remove_suffix(tail.size());
    const size_t r = rest.rfind('-');
    if (r == std::string_view::npos || rest.size() - r - 1 != 16) return false;
    const size_t p = rest.rfind('-', r - 1);
    if (p == std::string_view::npos || p == 0 || p + 1 == r) return false;
    const std::string_view digits = rest.substr(p + 1, r - p - 1);
    if (digits.size() > 9) return false;
    pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        pid = pid * 10 + (c - '0');
    }
    place.assign(rest.substr(0, p));
    return true;
}

// Removes the temporary files of the product named by `prefix` that are
// surely stale: one of this place (host and process id namespace) whose
// process no longer runs, and any other (another machine or namespace sharing
// the folder, whose processes cannot be seen from here) only when it is older
// than a day.
void remove_stale_temps(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    const std::string here = platform::process_place();
    for (const auto& e : it) {
        const std::string name = e.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
        std::string place;
        long pid = 0;
        bool stale = false;
        if (temp_owner(std::string_view(name).substr(prefix.size()), place, pid) && place == here) {
            stale = !platform::process_running(pid);
        } else {
            std::error_code tec;
            const auto written = fs::last_write_time(e.path(), tec);
            stale = !tec && now - written > std::chrono::hours(24);
        }
        if (stale) {
            std::error_code rec;
            fs::remove(e.path(), rec);
            if (!rec) log::info("Removed the temporary file " + e.path().string() + " of an earlier run");
        }
    }
}

// A new name "<prefix><place>-<process id>-<16 hex digits><suffix>".
std::string unique_name(const std::string& prefix, std::string_view suffix) {
    static std::mt19937_64 gen{std::random_device{}()};
    static std::mutex m;
    char buf[24];
    {
        std::lock_guard<std::mutex> lock(m);
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    }
    return prefix + platform::process_place() + "-" + std::to_string(platform::current_process_id()) + "-" + buf +
           std::string(suffix);
}

// Makes a new empty file `folder`/`prefix`...`suffix`; 0 or an errno value.
int claim_file(const fs::path& folder, const std::string& prefix, std::string_view suffix, fs::path& out) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path p = folder / unique_name(prefix, suffix);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            out = p;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Makes a new empty temporary file for `target` in `folder`; 0 or an errno value.
int claim_temp(const fs::path& folder, const fs::path& target, fs::path& out) {
    const std::string prefix = "." + target.filename().string() + std::string(ProductFile::TEMP_MARK);
    remove_stale_temps(folder, prefix);
    return claim_file(folder, prefix, ".tmp", out);
}

// An open file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes and reports a failure (0 or an errno value).
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }
private:
    int fd_;
};

Fd open_or_throw(const fs::path& p, int flags, const char* what) {
    Fd fd(::open(p.c_str(), flags | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw std::runtime_error(std::string("cannot ") + what + " " + p.string() + ": " + errno_text(errno));
    return fd;
}

std::runtime_error write_failed(const fs::path& to, int err) {
    return std::runtime_error("cannot write " + to.string() + ": " + errno_text(err));
}

// Writes all of `bytes` into `out` (the file `to`) at `at`; throws with the reason.
void write_all_at(const Fd& out, const fs::path& to, std::string_view bytes, off_t at) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t w = ::pwrite(out.get(), bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            throw write_failed(to, errno);
        }
        done += static_cast<size_t>(w);
    }
}

// Writes the content of `from` over `to` from its first byte, without
// truncating it first, then cuts `to` to that length and flushes it to its
// disk. Throws with the reason; `to` then holds part of each content.
void write_over(const fs::path& from, const fs::path& to) {
    Fd in = open_or_throw(from, O_RDONLY, "read");
    Fd out = open_or_throw(to, O_WRONLY, "write");
    std::vector<char> buf(1 << 20);
    off_t at = 0;
    auto failed = [&](int err) { return write_failed(to, err); };
    for (;;) {
        const ssize_t n = ::read(in.get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("cannot read " + from.string() + ": " + errno_text(errno));
        }
        if (n == 0) break;
        write_all_at(out, to, std::string_view(buf.data(), static_cast<size_t>(n)), at);
        at += n;
    }
    if (::ftruncate(out.get(), at) != 0) throw failed(errno);
    if (::fsync(out.get()) != 0 && errno != EINVAL) throw failed(errno);
    if (const int err = out.close()) throw failed(err);
}

// True when the two files hold the same bytes.
bool same_content(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> bx(1 << 16), by(1 << 16);
    for (;;) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount()) return false;
        if (x.gcount() == 0) return x.eof() && y.eof();
        if (std::memcmp(bx.data(), by.data(), static_cast<size_t>(x.gcount())) != 0) return false;
    }
}

// Makes sure the disk of `product` holds `bytes` bytes for it before anything
// in it changes: the blocks are reserved without changing its length or
// content, or, where the file system reserves nothing, its free space and the
// product's own blocks are compared with the need. Throws with the reason.
void reserve_room(const fs::path& product, uint64_t bytes) {
    Fd fd = open_or_throw(product, O_WRONLY, "write");
    if (bytes == 0) return;
#ifdef FALLOC_FL_KEEP_SIZE
    if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return;
    const int why = errno;
#else
    const int why = EOPNOTSUPP;
#endif
    if (why != EOPNOTSUPP && why != ENOSYS)
        throw std::runtime_error("no room for the " + std::to_string(bytes) + " bytes of the new content of " +
                                 product.string() + ": " + errno_text(why));
    struct statvfs disk{};
    struct stat st{};
    if (::fstatvfs(fd.get(), &disk) != 0 || ::fstat(fd.get(), &st) != 0)
        throw std::runtime_error("cannot tell the free space for " + product.string() + ": " + errno_text(errno));
    const uint64_t free_bytes = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    const uint64_t own = static_cast<uint64_t>(st.st_blocks) * 512;
    if (free_bytes + own < bytes)
        throw std::runtime_error("no room for the " + std::to_string(bytes) + " bytes of the new content of " +
                                 product.string() + ": " + std::to_string(free_bytes + own) + " bytes are free for it");
}

// Flushes a finished file to its disk, so that a full or failing disk shows
// before the file is put in place.
void sync_file(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot reopen " + p.string() + ": " + errno_text(errno));
    int err = 0;
    if (::fsync(fd) != 0 && errno != EINVAL) err = errno;
    ::close(fd);
    if (err) throw std::runtime_error("cannot write " + p.string() + ": " + errno_text(err));
}

// Puts the complete file `temp` over `product` in place, keeping the
// product's previous content in `scratch` until the new content is read back
// from the product; on any failure the previous content is written back.
// Throws with the reason, which says where the previous content is when
// even that failed.
void replace_in_place(const fs::path& temp, const fs::path& product, const fs::path& scratch) {
    const std::string prefix = "." + product.filename().string() + std::string(ProductFile::PREVIOUS_MARK);
    fs::path previous;
    if (const int err = claim_file(scratch, prefix, "", previous))
        throw std::runtime_error("cannot keep the previous content of " + product.string() + " in " + scratch.string() +
                                 ": " + errno_text(err));
    auto drop_previous = [&] {
        std::error_code ec;
        fs::remove(previous, ec);
    };
    try {
        write_over(product, previous);
        if (!same_content(product, previous)) throw std::runtime_error("the copy in " + previous.string() + " differs");
    } catch (const std::exception& e) {
        drop_previous();
        throw std::runtime_error("cannot keep the previous content of " + product.string() + ": " + e.what());
    }
    try {
        std::error_code ec;
        reserve_room(product, fs::file_size(temp, ec));
        if (ec) throw std::runtime_error("cannot read " + temp.string() + ": " + ec.message());
    } catch (...) {
        drop_previous();  // nothing in the product changed
        throw;
    }
    log::info("The previous content of " + product.string() + " is kept in " + previous.string() +
              " until the new content is in place");
    try {
        write_over(temp, product);
        if (!same_content(temp, product)) throw std::runtime_error("the content read back from " + product.string() + " differs");
    } catch (const std::exception& e) {
        const std::string failure = e.what();
        try {
            write_over(previous, product);
            if (!same_content(previous, product)) throw std::runtime_error("the content read back differs");
        } catch (const std::exception& r) {
            throw std::runtime_error(failure + "; the previous content could not be put back (" + r.what() +
                                     ") and is kept in " + previous.string());
        }
        drop_previous();
        throw std::runtime_error(failure + "; the previous content was put back");
    }
    drop_previous();
}

}  // namespace

ProductFile::ProductFile(fs::path target) : target_(std::move(target)) {
    const fs::path folder = target_.parent_path();
    const int err = claim_temp(folder, target_, temp_);
    if (err == 0) return;
    // The folder takes no new file: write the existing product in place.
    std::error_code ec;
    if (fs::is_regular_file(target_, ec)) {
        const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            const fs::path scratch = fs::temp_directory_path(ec);
            if (ec) throw std::runtime_error("cannot create a file in " + (folder.empty() ? std::string(".") : folder.string()) +
                                             " (" + errno_text(err) + ") nor find the temporary folder: " + ec.message());
            const int terr = claim_temp(scratch, target_, temp_);
            if (terr != 0)
                throw std::runtime_error("cannot create a file in " + (folder.empty() ? std::string(".") : folder.string()) +
                                         " (" + errno_text(err) + ") nor in " + scratch.string() + " (" +
                                         errno_text(terr) + ")");
            in_place_ = true;
            return;
        }
    }
    throw std::runtime_error("cannot create a file in " + (folder.empty() ? std::string(".") : folder.string()) + ": " +
                             errno_text(err));
}

ProductFile::~ProductFile() {
    if (done_ || temp_.empty()) return;
    std::error_code ec;
    fs::remove(temp_, ec);
}

void ProductFile::write(std::string_view bytes) {
    Fd out = open_or_throw(temp_, O_WRONLY | O_TRUNC, "write");
    write_all_at(out, temp_, bytes, 0);
    if (const int err = out.close()) throw write_failed(temp_, err);
}

void ProductFile::commit() {
    if (done_) return;
    sync_file(temp_);
    if (in_place_) {
        replace_in_place(temp_, target_, temp_.parent_path());
        std::error_code ec;
        fs::remove(temp_, ec);
    } else {
        std::error_code ec;
        fs::rename(temp_, target_, ec);
        if (ec) throw std::runtime_error("cannot replace " + target_.string() + ": " + ec.message());
    }
    done_ = true;
}

}  // namespace tw
