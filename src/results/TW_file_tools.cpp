// Result file naming, the write-access test and the printout name of an input.
#include "results/TW_file_tools.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <cstdio>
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

// A temporary is stale when the process that made it no longer runs, or when
// it is older than a day (a process of another machine on a shared folder).
void remove_stale_temps(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& e : it) {
        const std::string name = e.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        std::error_code tec;
        const auto written = fs::last_write_time(e.path(), tec);
        const bool old = !tec && now - written > std::chrono::hours(24);
        if (old || !platform::process_running(pid)) {
            std::error_code rec;
            fs::remove(e.path(), rec);
            if (!rec) log::info("Removed the temporary file " + e.path().string() + " of an earlier run");
        }
    }
}

// Makes a new empty temporary file for `target` in `folder`; 0 or an errno value.
int claim_temp(const fs::path& folder, const fs::path& target, fs::path& out) {
    static std::mt19937_64 gen{std::random_device{}()};
    static std::mutex m;
    const std::string prefix = "." + target.filename().string() + std::string(ProductFile::TEMP_MARK);
    remove_stale_temps(folder, prefix);
    for (int attempt = 0; attempt < 16; ++attempt) {
        char buf[24];
        {
            std::lock_guard<std::mutex> lock(m);
            std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
        }
        const fs::path p = folder / (prefix + std::to_string(platform::current_process_id()) + "-" + buf + ".tmp");
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            out = p;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Copies the file `from` over `to` in place (truncating it); throws with the reason.
void copy_over(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot read " + from.string() + ": " + errno_text(errno));
    const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        throw std::runtime_error("cannot write " + to.string() + ": " + errno_text(err));
    }
    std::vector<char> buf(1 << 20);
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            done += w;
        }
        if (err) break;
    }
    ::close(in);
    if (!err && ::fsync(out) != 0 && errno != EINVAL) err = errno;
    if (::close(out) != 0 && !err) err = errno;
    if (err) throw std::runtime_error("cannot write " + to.string() + ": " + errno_text(err));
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

void ProductFile::commit() {
    if (done_) return;
    sync_file(temp_);
    if (in_place_) {
        copy_over(temp_, target_);
        std::error_code ec;
        fs::remove(temp_, ec);
    } else {
        std::error_code ec;
        fs::rename(temp_, target_, ec);
        if (ec) throw std::runtime_error("cannot replace " + target_.string() + ": " + ec.message());
    }
    done_ = true;
}

ProductOutcome save_h5_file(const ResultSet& data, const OutputMetaData& meta, const ProductTarget& target) {
    try {
        h5detail::write_h5_file(data, meta, target);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
    return ProductOutcome::made({target.path(".h5")});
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

}  // namespace tw
