/*
 * Helpers for the test executables: temporary folders, whole-file reads and writes, shell and
 * Python commands with captured output, process liveness checks, whole-text PCRE2 matching, line
 * splitting, and reading workbooks and zip entries. A namespace-scope TestDataHome makes its own
 * temporary folder during static initialization and points XDG_DATA_HOME at it, so every test and
 * every command it starts inherits that folder; it is removed when the object is destroyed at
 * exit. dump_workbook, sheet and cell work as a chain: the JSON printed by the Python dump is
 * searched for a sheet by name, then for a cell by reference.
 */
#include "test_support.h"

// Must be defined before pcre2.h is included; width 8 maps the unsuffixed pcre2_* names to the
// 8-bit library, which matches the bytes of std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <signal.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdlib.h>
#include <sstream>
#include <sys/wait.h>

namespace tw::test {

namespace {

// Every test process (and every program it starts) keeps its log files in a
// data folder of its own, never in the user's: XDG_DATA_HOME points to a
// temporary folder made before any test runs and removed at exit.
struct TestDataHome {
    TempDir dir;
    // Overwrite flag 1 replaces any XDG_DATA_HOME inherited from the caller's environment.
    TestDataHome() { ::setenv("XDG_DATA_HOME", dir.path.c_str(), 1); }
};
const TestDataHome g_data_home;

}  // namespace

std::filesystem::path test_data_home() { return g_data_home.dir.path; }

std::filesystem::path fixtures_dir() { return TW_FIXTURES_DIR; }
std::filesystem::path data_dir() { return TW_TEST_DATA_DIR; }
std::filesystem::path binary_dir() { return TW_BINARY_DIR; }

TempDir::TempDir() {
    std::random_device rd;
    std::mt19937_64 g(rd());
    // create_directory returns false when the name already exists, so the loop draws another
    // random number until it makes a new folder; other failures throw.
    for (;;) {
        path = std::filesystem::temp_directory_path() / ("tw-test-" + std::to_string(g()));
        if (std::filesystem::create_directory(path)) break;
    }
}
TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are added back first so remove_all can enter folders a test made
    // read-only; the error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
}

// popen runs the line through the shell and captures stdout only; stderr passes through. Returns
// -1 when popen fails or the command did not exit normally, for example when killed by a signal.
int run_command(const std::string& cmd, std::string* out) {
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    std::array<char, 4096> buf;
    size_t n;
    // Reading to end of file drains the pipe before pclose waits for the child.
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0)
        if (out) out->append(buf.data(), n);
    int st = pclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool process_alive(long pid) {
    // Signal 0 only tests that the pid exists; a zombie still passes, so its state letter in
    // /proc/PID/stat is checked.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may itself contain ')', so the last one is taken; the state
    // follows after ") ". Example "42 (a) b) Z 1": state 'Z' gives false. An unreadable stat gives
    // an empty line and counts as alive.
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // A quote closes the quoted text, adds an escaped quote and reopens: it's becomes
        // 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

int run_python(const std::string& script, const std::vector<std::string>& args, std::string* out) {
    std::string cmd = "/usr/bin/python3 " + shell_quote((std::filesystem::path(TW_SOURCE_DIR) / "tests/results" / script).string());
    // Each argument is quoted on its own, so one with spaces reaches Python as a single argument.
    for (const auto& a : args) cmd += " " + shell_quote(a);
    return run_command(cmd, out);
}

bool python_has(const std::string& module) {
    if (!std::filesystem::exists("/usr/bin/python3")) return false;
    // Stderr is discarded so a failed import prints nothing; exit status 0 means the import
    // worked.
    return run_command("/usr/bin/python3 -c 'import " + module + "' 2>/dev/null") == 0;
}

nlohmann::json dump_workbook(const std::filesystem::path& book) {
    std::string out;
    const int st = run_python("xlsx_dump.py", {book.string()}, &out);
    // EXPECT_EQ records a failure with the script's output but lets the test continue; the null
    // result then flows to the caller.
    EXPECT_EQ(st, 0) << out;
    return st == 0 ? nlohmann::json::parse(out) : nlohmann::json();
}

const nlohmann::json& sheet(const nlohmann::json& book, const std::string& name) {
    for (const auto& s : book["sheets"])
        if (s["name"] == name) return s;
    // A static null is returned by reference when no sheet matches, after a nonfatal failure, so
    // callers can still index it.
    static const nlohmann::json none;
    ADD_FAILURE() << "no worksheet " << name;
    return none;
}

nlohmann::json cell(const nlohmann::json& sheet, const std::string& ref) {
    auto it = sheet["cells"].find(ref);
    // Each cell entry is an array whose first element is the value; a reference not present gives
    // null.
    return it == sheet["cells"].end() ? nlohmann::json() : (*it)[0];
}

std::string read_zip_entry(const std::filesystem::path& archive, const std::string& name) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) throw std::runtime_error("cannot open " + archive.string() + " (libzip error " + std::to_string(err) + ")");
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    if (!f) {
        // zip_discard closes the archive without writing anything back; every path out after a
        // successful open calls it.
        zip_discard(z);
        throw std::runtime_error("no entry " + name + " in " + archive.string());
    }
    std::string out;
    char buf[1 << 16];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    // zip_fread returns 0 at the end of the entry and -1 on an error, so n == 0 after the loop
    // means the whole entry was read.
    const bool read_whole = n == 0;
    // The error text must be taken before zip_fclose releases the file handle.
    const std::string why = read_whole ? "" : zip_file_strerror(f);
    const bool sum_ok = zip_fclose(f) == 0;  // the check sum is tested on closing
    zip_discard(z);
    // A read error is reported ahead of a check sum mismatch.
    if (!read_whole) throw std::runtime_error("cannot read " + name + ": " + why);
    if (!sum_ok) throw std::runtime_error("the check sum of " + name + " does not match");
    return out;
}

bool matches_whole(const std::string& pattern, const std::string& text, std::vector<std::string>* groups) {
    int err = 0;
    PCRE2_SIZE off = 0;
    // ANCHORED plus ENDANCHORED force the match to start at offset 0 and end at the text's end.
    // The pattern is passed with its length, so it may contain NUL bytes.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_ANCHORED | PCRE2_ENDANCHORED, &err, &off, nullptr);
    if (!code) {
        ADD_FAILURE() << "bad pattern " << pattern;
        return false;
    }
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    // rc is one more than the highest group that was set, or negative when there is no match;
    // groups is left untouched then.
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, nullptr);
    if (rc > 0 && groups) {
        groups->clear();
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        // Only groups up to rc-1 are pushed: "(x)?(a)" on "a" gives rc 3 and groups {"", "a"},
        // while "(a)(b)?" on "a" gives rc 2 and only {"a"}.
        for (int g = 1; g < rc; ++g)
            groups->push_back(ov[2 * g] == PCRE2_UNSET ? std::string() : text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    }
    pcre2_match_data_free(md);
    pcre2_code_free(code);
    return rc > 0;
}

// Example: "a\n\nb\n" gives {"a", "", "b"}; "" gives no lines. A '\r' before '\n' stays in the
// line.
std::vector<std::string> split_lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

}  // namespace tw::test
