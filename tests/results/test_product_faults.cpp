// The product steps of tw-dump under the faults of a real machine: a folder
// where a product should go, read-only and full disks, a full temporary
// folder, a folder that takes no new file, and a product named like its
// printout. Each case checks the exact status lines, the exit status, and
// that the printout and every earlier product are unchanged unless a new
// product replaced them completely.
//
// Disks are made with mounts (a small tmpfs, a read-only bind mount); a case
// that cannot mount here is skipped.
#include <hdf5.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"
#include "results_support.h"
#include "test_support.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// A mount that is undone (lazily, so a busy mount goes too) when the object goes.
class Mount {
public:
    // "" on success, else why not.
    static std::string tmpfs(const fs::path& at, const std::string& options, std::unique_ptr<Mount>& out) {
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return "cannot mount a tmpfs at " + at.string() + ": " + std::strerror(errno);
        out.reset(new Mount(at));
        return "";
    }
    static std::string read_only_bind(const fs::path& folder, std::unique_ptr<Mount>& out) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "cannot bind-mount " + folder.string() + ": " + std::strerror(errno);
        out.reset(new Mount(folder));
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return "cannot make " + folder.string() + " read-only: " + std::strerror(errno);
        return "";
    }
    ~Mount() { ::umount2(at_.c_str(), MNT_DETACH); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

private:
    explicit Mount(fs::path at) : at_(std::move(at)) {}
    fs::path at_;
};

// Fills the file system of `folder` to the last byte.
void fill_up(const fs::path& folder) {
    std::ofstream out(folder / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    out.close();
    // Whatever bytes are left in partly used pages.
    std::ofstream tail(folder / "filler.tail", std::ios::binary);
    while (tail.put('t')) tail.flush();
}

// Every file below `root` with its content, and every folder.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? std::string("<folder>") : read_file(e.path());
    }
    return out;
}

std::vector<std::string> keys_of(const std::map<std::string, std::string>& m) {
    std::vector<std::string> k;
    for (const auto& [name, v] : m) k.push_back(name);
    return k;
}

std::string hdf5_layer() {
    unsigned maj, min, rel;
    H5get_libversion(&maj, &min, &rel);
    return "HDF5 " + std::to_string(maj) + "." + std::to_string(min) + "." + std::to_string(rel);
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// The status lines of a run: the "Run msg: " lines and the workbook's own
// line on standard output.
std::vector<std::string> status_lines(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t nl = out.find('\n', start);
        if (nl == std::string::npos) nl = out.size();
        std::string line = out.substr(start, nl - start);
        if (line.rfind("Run msg: ", 0) == 0) lines.push_back(line.substr(9));
        else if (line.rfind("Error writing ", 0) == 0) lines.push_back("(stdout) " + line);
        start = nl + 1;
    }
    return lines;
}

// What a case needs before tw-dump runs.
enum class Disk { Plain, ReadOnly, Full };

struct FaultCase {
    const char* name = "";
    const char* printout = "";  // file name of the printout in the case folder
    Disk disk = Disk::Plain;
    bool earlier = false;        // earlier products (H5 file and workbook) lie beside the printout
    bool folders_at_targets = false;
    bool full_temp = false;      // the temporary folder has no byte left
    bool locked_folder = false;  // the case folder takes no new file (run as an unprivileged user)
    // Expected status lines: {D} the case folder, {LAYER} the HDF5 layer; a
    // line ending in {REASON} ends in the system's own words.
    std::vector<std::string> lines;
    int exit_status = 0;
    std::vector<std::string> made;  // products that must be new and complete
};

FaultCase make_case(const char* name, const char* printout, Disk disk = Disk::Plain) {
    FaultCase f;
    f.name = name;
    f.printout = printout;
    f.disk = disk;
    return f;
}

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

std::vector<std::string> with_parse(const char* printout, std::vector<std::string> rest) {
    std::vector<std::string> out = {std::string("Parsing data from ") + printout + ".",
                                    std::string("Finished importing data from ") + printout + "."};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

const std::string kH5Failed = "ERROR creating H5 File for case.PRN: Failed to save H5 file to {D}/case.h5 with {LAYER}: ";
const std::string kBookFailed = "ERROR writing Excel file case.xlsx. Try closing file and process again.";
// The workbook's own line names the printout with its suffix, then the real workbook.
const std::string kBookStdout =
    "(stdout) Error writing case.PRN.xlsx. Try closing file and trying again. (the workbook is {D}/case.xlsx)";

std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> c;
    {
        FaultCase f = make_case("FolderAtTheTargetNames", "case.PRN");
        f.folders_at_targets = true;
        f.lines = with_parse("case.PRN", {"Error: Cannot access {D}/case.h5. Is a directory",
                                          kH5Failed + "Error: Cannot access {D}/case.h5. Is a directory",
                                          "Error: Cannot access {D}/case.xlsx. Is a directory",
                                          "The file {D}/case.xlsx cannot be written. Try closing the file."});
        f.exit_status = 1;
        c.push_back(f);
    }
    {
        FaultCase f = make_case("ReadOnlyFolderWithoutEarlierProducts", "case.PRN", Disk::ReadOnly);
        f.lines = with_parse("case.PRN", {kH5Failed + "cannot create a file in {D}: Read-only file system",
                                          "Creating Excel file case.xlsx", kBookFailed});
        f.exit_status = 1;
        c.push_back(f);
    }
    {
        FaultCase f = make_case("ReadOnlyFolderWithEarlierProducts", "case.PRN", Disk::ReadOnly);
        f.earlier = true;
        f.lines = with_parse("case.PRN", {"Error: Cannot access {D}/case.h5. Read-only file system",
                                          kH5Failed + "Error: Cannot access {D}/case.h5. Read-only file system",
                                          "Error: Cannot access {D}/case.xlsx. Read-only file system",
                                          "The file {D}/case.xlsx cannot be written. Try closing the file."});
        f.exit_status = 1;
        c.push_back(f);
    }
    {
        FaultCase f = make_case("FullDiskWithEarlierProducts", "case.PRN", Disk::Full);
        f.earlier = true;
        f.lines = with_parse("case.PRN", {kH5Failed + "{REASON}", "Creating Excel file case.xlsx", kBookStdout,
                                          kBookFailed});
        f.exit_status = 1;
        c.push_back(f);
    }
    {
        FaultCase f = make_case("FullDiskWithoutEarlierProducts", "case.PRN", Disk::Full);
        f.lines = with_parse("case.PRN", {kH5Failed + "{REASON}", "Creating Excel file case.xlsx", kBookStdout,
                                          kBookFailed});
        f.exit_status = 1;
        c.push_back(f);
    }
    {
        FaultCase f = make_case("FullTemporaryFolder", "case.PRN");
        f.earlier = true;
        f.full_temp = true;
        f.lines = with_parse("case.PRN", {"Created H5 File for case.PRN.", "Creating Excel file case.xlsx",
                                          "Created Excel file case.xlsx"});
        f.made = {"case.h5", "case.xlsx"};
        c.push_back(f);
    }
    {
        FaultCase f = make_case("FolderTakesNoNewFileProductsWrittenInPlace", "case.PRN");
        f.earlier = true;
        f.locked_folder = true;
        f.lines = with_parse("case.PRN", {"Created H5 File for case.PRN.", "Creating Excel file case.xlsx",
                                          "Created Excel file case.xlsx"});
        f.made = {"case.h5", "case.xlsx"};
        c.push_back(f);
    }
    {
        FaultCase f = make_case("FolderTakesNoNewFileAndFullTemporaryFolder", "case.PRN");
        f.earlier = true;
        f.locked_folder = true;
        f.full_temp = true;
        f.lines = with_parse("case.PRN", {kH5Failed + "{REASON}", "Creating Excel file case.xlsx", kBookStdout,
                                          kBookFailed});
        f.exit_status = 1;
        c.push_back(f);
    }
    {
        // The products are written in place on a full disk: the room for
        // the new content is not there, so the earlier products stay as
        // they were.
        FaultCase f = make_case("FolderTakesNoNewFileOnAFullDisk", "case.PRN", Disk::Full);
        f.earlier = true;
        f.locked_folder = true;
        f.lines = with_parse("case.PRN", {kH5Failed + "no room for the {REASON}", "Creating Excel file case.xlsx",
                                          kBookStdout, kBookFailed});
        f.exit_status = 1;
        c.push_back(f);
    }
    {
        FaultCase f = make_case("PrintoutNamedLikeTheWorkbook", "case.xlsx");
        f.lines = with_parse("case.xlsx", {"Created H5 File for case.xlsx.",
                                           "Error: {D}/case.xlsx is the file the results were read from; it is not written over.",
                                           "The file {D}/case.xlsx cannot be written. Try closing the file."});
        f.exit_status = 1;
        f.made = {"case.h5"};
        c.push_back(f);
    }
    return c;
}

class ProductFaults : public ::testing::TestWithParam<FaultCase> {};

// A product that tw-dump made must be complete: the H5 file reads back with
// the printout's tables, the workbook's package is whole.
void expect_complete(const fs::path& product, const fs::path& printout) {
    if (product.extension() == ".h5") {
        ParseResult parsed = parse_file(printout, nullptr, Conversion::None);
        auto [data, meta] = read_h5_file(product);
        EXPECT_EQ(data.codes().size(), parsed.data.codes().size()) << product;
        for (const auto& code : data.codes()) expect_tables_equal(parsed.data.at(code), data.at(code), code);
    } else {
        EXPECT_EQ(excel_detail::check_package(product), "") << product;
        // One worksheet per table, each with its rows.
        std::string out;
        if (python_has("openpyxl")) {
            ASSERT_EQ(run_python("xlsx_dump.py", {product.string()}, &out), 0) << out;
            EXPECT_NE(out.find("\"SSA\""), std::string::npos);
            EXPECT_NE(out.find("Second-by-second Aerodynamic Data (SSA)"), std::string::npos);
        }
    }
}

TEST_P(ProductFaults, StatusLinesExitStatusAndFiles) {
    const FaultCase& c = GetParam();
    const bool root = ::geteuid() == 0;
    if ((c.disk != Disk::Plain || c.full_temp) && !root) GTEST_SKIP() << "mounting needs root";
    if (c.locked_folder && !root) GTEST_SKIP() << "running as another user needs root";

    TempDir dir;
    fs::permissions(dir.path, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    const fs::path folder = dir / "case";
    fs::create_directory(folder);
    std::unique_ptr<Mount> disk, temp_disk;
    if (c.disk == Disk::Full) {
        const std::string why = Mount::tmpfs(folder, "size=256k,mode=0755", disk);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const fs::path printout = folder / c.printout;
    fs::copy_file(data_dir() / "si_walls.PRN", printout);
    if (c.earlier) {
        write_file(folder / "case.h5", "earlier H5 result");
        write_file(folder / "case.xlsx", "earlier workbook");
    }
    if (c.folders_at_targets) {
        fs::create_directory(folder / "case.h5");
        write_file(folder / "case.h5" / "inside", "kept");
        fs::create_directory(folder / "case.xlsx");
    }
    if (c.disk == Disk::Full) fill_up(folder);

    const fs::path temp = dir / "temp";
    fs::create_directory(temp);
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
    if (c.full_temp) {
        const std::string why = Mount::tmpfs(temp, "size=64k,mode=1777", temp_disk);
        if (!why.empty()) GTEST_SKIP() << why;
        fill_up(temp);
    }
    std::string user;
    if (c.locked_folder) {
        // The folder belongs to root and takes no new file from another user;
        // the earlier products are writable by everybody.
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
        for (const char* p : {"case.h5", "case.xlsx"})
            fs::permissions(folder / p,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                            fs::perm_options::replace);
        if (run_command("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
        user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    if (c.disk == Disk::ReadOnly) {
        const std::string why = Mount::read_only_bind(folder, disk);
        if (!why.empty()) GTEST_SKIP() << why;
    }

    struct stat before_h5{};
    const bool had_h5 = ::stat((folder / "case.h5").c_str(), &before_h5) == 0;
    const auto before = snapshot(folder);

    std::string out;
    const int status = run_command("TMPDIR=" + shell_quote(temp.string()) + " " + user +
                                       shell_quote((binary_dir() / "tw-dump").string()) + " " +
                                       shell_quote(printout.string()) + " --h5 --xlsx 2>/dev/null",
                                   &out);
    EXPECT_EQ(status, c.exit_status) << out;

    // The status lines, exactly.
    const std::vector<std::string> got = status_lines(out);
    ASSERT_EQ(got.size(), c.lines.size()) << ::testing::PrintToString(got);
    for (size_t k = 0; k < got.size(); ++k) {
        std::string want = c.lines[k];
        replace_all(want, "{D}", folder.string());
        replace_all(want, "{LAYER}", hdf5_layer());
        const std::string reason = "{REASON}";
        if (want.size() > reason.size() && want.compare(want.size() - reason.size(), reason.size(), reason) == 0) {
            want.resize(want.size() - reason.size());
            EXPECT_EQ(got[k].rfind(want, 0), 0u) << got[k];
            EXPECT_GT(got[k].size(), want.size()) << got[k];
        } else {
            EXPECT_EQ(got[k], want);
        }
    }

    // The printout and every earlier file unchanged, nothing left behind;
    // only the products made are new.
    auto after = snapshot(folder);
    for (const auto& p : c.made) {
        ASSERT_TRUE(after.count(p)) << p;
        expect_complete(folder / p, printout);
        after.erase(p);
    }
    auto expected = before;
    for (const auto& p : c.made) expected.erase(p);
    EXPECT_EQ(keys_of(after), keys_of(expected));
    for (const auto& [name, content] : expected) {
        if (after.count(name)) {
            EXPECT_TRUE(after.at(name) == content) << name << " changed";
        }
    }
    if (c.locked_folder && !c.made.empty() && had_h5) {
        // Written in place: the same file, new content.
        struct stat now{};
        ASSERT_EQ(::stat((folder / "case.h5").c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, before_h5.st_ino);
    }
    // No temporary file of a product anywhere, nor a kept previous content.
    if (fs::exists(temp)) {
        for (const auto& e : fs::directory_iterator(temp)) {
            EXPECT_EQ(e.path().filename().string().find(std::string(ProductFile::TEMP_MARK)), std::string::npos)
                << e.path();
            EXPECT_EQ(e.path().filename().string().find(std::string(ProductFile::PREVIOUS_MARK)), std::string::npos)
                << e.path();
        }
    }
    disk.reset();
    temp_disk.reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, ProductFaults, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
