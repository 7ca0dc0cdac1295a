// Drawings through LibreOffice (headless) and poppler's pdftocairo and
// pdfinfo; opening through xdg-open.
#include "platform/diagram_export.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

// Longest wait for one outside program; it is ended after that.
constexpr auto CONVERT_LIMIT = std::chrono::minutes(5);

// A temporary folder of this process, removed with the object.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "tw-diagram-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw DiagramExportError("cannot make a temporary folder: " + std::string(std::strerror(errno)));
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Runs a program found on PATH in a process group of its own, its output to
// `output` (or nowhere), and waits up to CONVERT_LIMIT; the whole group is
// ended after that. Returns the exit status; throws when it cannot start,
// ends by a signal or takes too long.
int run_quiet(const std::vector<std::string>& argv, const fs::path& output = {}) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = output.empty() ? std::string("/dev/null") : output.string();
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw DiagramExportError(argv[0] + " cannot be started: " + std::strerror(rc));

    const auto deadline = std::chrono::steady_clock::now() + CONVERT_LIMIT;
    auto pause = std::chrono::milliseconds(5);
    int status = 0;
    for (;;) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) throw DiagramExportError(argv[0] + ": " + std::strerror(errno));
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            throw DiagramExportError(argv[0] + " did not finish in time and was ended");
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(100)) pause *= 2;
    }
    // Helpers it left behind in its group end with it.
    kill(-pid, SIGKILL);
    if (WIFSIGNALED(status)) throw DiagramExportError(argv[0] + " ended by signal " + std::to_string(WTERMSIG(status)));
    return WEXITSTATUS(status);
}

std::string file_uri(const fs::path& folder) {
    std::string out = "file://";
    for (unsigned char c : folder.string()) {
        if (std::isalnum(c) || std::strchr("/-_.~", c)) out.push_back(static_cast<char>(c));
        else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Moves a finished file into place (copies where a rename cannot).
void put_in_place(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) throw DiagramExportError("cannot write " + to.string() + ": " + ec.message());
}

// Writes the PDF of `drawing`, which the renderer reads as a file with `suffix`.
void document_to_pdf_as(const fs::path& drawing, const std::string& suffix, const fs::path& pdf);

}  // namespace

void drawing_to_pdf(const fs::path& drawing, const fs::path& pdf) {
    // The renderer reads a drawing by its suffix.
    document_to_pdf_as(drawing, ".vsdx", pdf);
}

void document_to_pdf(const fs::path& document, const fs::path& pdf) {
    document_to_pdf_as(document, document.extension().string(), pdf);
}

namespace {

void document_to_pdf_as(const fs::path& drawing, const std::string& suffix, const fs::path& pdf) {
    ScratchFolder scratch;
    const fs::path profile = scratch.path / "profile";
    const fs::path out = scratch.path / "out";
    fs::create_directories(out);
    // The document goes under a plain name, so the PDF's name is known.
    const fs::path input = scratch.path / ("drawing" + suffix);
    std::error_code ec;
    fs::copy_file(drawing, input, ec);
    if (ec) throw DiagramExportError("cannot read " + drawing.string() + ": " + ec.message());
    const int status = run_quiet({"soffice", "-env:UserInstallation=" + file_uri(profile), "--headless",
                                  "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
                                  "--convert-to", "pdf", "--outdir", out.string(), input.string()});
    const fs::path made = out / "drawing.pdf";
    if (status != 0 || !fs::exists(made) || fs::file_size(made, ec) == 0)
        throw DiagramExportError("LibreOffice made no PDF of " + drawing.string() + " (exit status " +
                                 std::to_string(status) + ")");
    put_in_place(made, pdf);
}

}  // namespace

int pdf_page_count(const fs::path& pdf) {
    ScratchFolder scratch;
    const fs::path info = scratch.path / "info.txt";
    if (run_quiet({"pdfinfo", pdf.string()}, info) != 0) throw DiagramExportError("cannot read " + pdf.string());
    std::ifstream in(info);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pages:", 0) == 0) return std::atoi(line.c_str() + 6);
    throw DiagramExportError("no page count in " + pdf.string());
}

void pdf_page_to_image(const fs::path& pdf, int page, ImageKind kind, const fs::path& image) {
    ScratchFolder scratch;
    const std::string p = std::to_string(page);
    fs::path made;
    std::vector<std::string> argv;
    if (kind == ImageKind::Png) {
        made = scratch.path / "page.png";
        argv = {"pdftocairo", "-png", "-singlefile", "-f", p, "-l", p, pdf.string(), (scratch.path / "page").string()};
    } else {
        made = scratch.path / "page.svg";
        argv = {"pdftocairo", "-svg", "-f", p, "-l", p, pdf.string(), made.string()};
    }
    const int status = run_quiet(argv);
    if (status != 0 || !fs::exists(made))
        throw DiagramExportError("cannot render page " + p + " of " + pdf.string() + " (exit status " +
                                 std::to_string(status) + ")");
    put_in_place(made, image);
}

void open_document(const fs::path& path) {
    bool found = false;
    const char* env = std::getenv("PATH");
    std::string dirs = env ? env : "/usr/bin:/bin";
    for (size_t start = 0; !found;) {
        const size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        found = access(((dir.empty() ? std::string(".") : dir) + "/xdg-open").c_str(), X_OK) == 0;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (!found) throw DiagramExportError("xdg-open is not installed");
    // xdg-open hands the file to the desktop's handler; a second child
    // detaches it, so the handler outlives nothing of ours and leaves no
    // zombie.
    const pid_t pid = fork();
    if (pid < 0) throw DiagramExportError(std::string("cannot start xdg-open: ") + std::strerror(errno));
    if (pid == 0) {
        setsid();
        const pid_t inner = fork();
        if (inner != 0) _exit(inner < 0 ? 127 : 0);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("xdg-open", "xdg-open", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw DiagramExportError("cannot start xdg-open");
}

}  // namespace tw::platform
