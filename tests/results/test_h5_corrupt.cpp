// Damaged and hostile H5 result files: the reader refuses them with the
// reason and never reads past a buffer, recurses without bound or allocates
// what the file cannot hold.
#include <hdf5.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "results/TW_h5.h"
#include "results_support.h"
#include "test_support.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// The program's own reader never lets HDF5 shut down at exit (its shutdown
// unloads the Blosc plugin, whose memory would then look leaked); the tests'
// own calls of the library must not start it otherwise.
const bool kNoShutdown = [] {
    H5dont_atexit();
    return true;
}();

std::string layer() {
    unsigned maj, min, rel;
    H5get_libversion(&maj, &min, &rel);
    return "HDF5 " + std::to_string(maj) + "." + std::to_string(min) + "." + std::to_string(rel);
}

// The text of the failure of the reading itself (in this process, so that a
// crash or a sanitizer's report fails the test), or "" when it succeeds.
std::string read_failure(const fs::path& file) {
    try {
        read_h5_file_in_process(file);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

void text_attr(hid_t obj, const char* name, const std::vector<std::string>& values, bool scalar = false) {
    size_t width = 1;
    for (const auto& v : values) width = std::max(width, v.size());
    hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, width);
    H5Tset_cset(t, H5T_CSET_UTF8);
    hsize_t n = values.size();
    hid_t sp = scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr);
    hid_t a = H5Acreate2(obj, name, t, sp, H5P_DEFAULT, H5P_DEFAULT);
    std::string buf(width * values.size(), '\0');
    for (size_t k = 0; k < values.size(); ++k) buf.replace(k * width, values[k].size(), values[k]);
    if (!values.empty()) H5Awrite(a, t, buf.data());
    H5Aclose(a);
    H5Sclose(sp);
    H5Tclose(t);
}

// A table group data/SSA as the writer lays it out, whose first index level
// is made by `level` (given the group); nrows is written as `nrows_values`.
void make_file(const fs::path& file, int64_t nrows, const std::function<void(hid_t)>& level,
               std::vector<int64_t> nrows_values = {}) {
    hid_t f = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    hid_t data = H5Gcreate2(f, "data", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    hid_t g = H5Gcreate2(data, "SSA", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    text_attr(g, "name", {"SSA"}, true);
    if (nrows_values.empty()) nrows_values = {nrows};
    hsize_t n = nrows_values.size();
    hid_t sp = nrows_values.size() == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr);
    hid_t a = H5Acreate2(g, "nrows", H5T_STD_I64LE, sp, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(a, H5T_NATIVE_INT64, nrows_values.data());
    H5Aclose(a);
    H5Sclose(sp);
    text_attr(g, "index_names", {"Time"});
    text_attr(g, "column_names", {});
    level(g);
    H5Gclose(g);
    H5Gclose(data);
    H5Fclose(f);
}

// A dataset level_0 of `type` and `dims`, with storage allocated only as its
// values are written (none are).
void empty_dataset(hid_t g, hid_t type, std::vector<hsize_t> dims) {
    hid_t sp = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    std::vector<hsize_t> chunk(dims.size(), 1);
    H5Pset_chunk(dcpl, static_cast<int>(dims.size()), chunk.data());
    H5Pset_alloc_time(dcpl, H5D_ALLOC_TIME_INCR);
    hid_t d = H5Dcreate2(g, "level_0", type, sp, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(sp);
}

struct CorruptCase {
    const char* name;
    int64_t nrows;
    std::function<void(hid_t)> level;
    std::vector<int64_t> nrows_values;
    std::string reason;  // after "Failed to read H5 file with HDF5 x.y.z: "
};

}  // namespace

TEST(H5Corrupt, LayoutChecksBeforeReading) {
    const CorruptCase cases[] = {
        {"row count as a list (read into one number before)", 2,
         [](hid_t g) { empty_dataset(g, H5T_IEEE_F64LE, {2}); }, std::vector<int64_t>(1000, 2),
         "attribute nrows of SSA is not one number"},
        {"2^28 rows in a small file", int64_t{1} << 28,
         [](hid_t g) { empty_dataset(g, H5T_IEEE_F64LE, {hsize_t{1} << 28}); }, {}, ""},
        {"rows the stored bytes cannot hold", 100000, [](hid_t g) { empty_dataset(g, H5T_IEEE_F64LE, {100000}); }, {},
         "dataset level_0 claims 100000 values, more than its 0 stored bytes can hold"},
        {"texts of 16 MB", 2,
         [](hid_t g) {
             hid_t t = H5Tcopy(H5T_C_S1);
             H5Tset_size(t, 16u << 20);
             empty_dataset(g, t, {2});
             H5Tclose(t);
         },
         {}, "dataset level_0 holds texts of 16777216 bytes, more than a result file holds"},
        {"texts of variable length", 2,
         [](hid_t g) {
             hid_t t = H5Tcopy(H5T_C_S1);
             H5Tset_size(t, H5T_VARIABLE);
             empty_dataset(g, t, {2});
             H5Tclose(t);
         },
         {}, "dataset level_0 holds texts of variable length, which a result file does not store"},
        {"reals of 4 bytes", 2, [](hid_t g) { empty_dataset(g, H5T_IEEE_F32LE, {2}); }, {},
         "dataset level_0 holds reals of 4 bytes, not 8"},
        {"integers of 16 bytes", 2,
         [](hid_t g) {
             hid_t t = H5Tcopy(H5T_STD_I64LE);
             H5Tset_size(t, 16);
             empty_dataset(g, t, {2});
             H5Tclose(t);
         },
         {}, "dataset level_0 holds integers of 16 bytes"},
        {"two dimensions", 2, [](hid_t g) { empty_dataset(g, H5T_IEEE_F64LE, {2, 3}); }, {},
         "dataset level_0 has 2 dimensions, not 1"},
        {"names as texts of variable length", 2,
         [](hid_t g) {
             H5Adelete(g, "index_names");
             hid_t t = H5Tcopy(H5T_C_S1);
             H5Tset_size(t, H5T_VARIABLE);
             H5Tset_cset(t, H5T_CSET_UTF8);
             hsize_t n = 1;
             hid_t sp = H5Screate_simple(1, &n, nullptr);
             hid_t a = H5Acreate2(g, "index_names", t, sp, H5P_DEFAULT, H5P_DEFAULT);
             const char* v = "Time";
             H5Awrite(a, t, &v);
             H5Aclose(a);
             H5Sclose(sp);
             H5Tclose(t);
             empty_dataset(g, H5T_IEEE_F64LE, {2});
         },
         {}, "attribute index_names holds texts of variable length, which a result file does not store"},
        {"fewer values than rows", 3, [](hid_t g) { empty_dataset(g, H5T_IEEE_F64LE, {2}); }, {},
         "dataset level_0 has 2 values for 3 rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "c.h5";
        make_file(file, c.nrows, c.level, c.nrows_values);
        const std::string what = read_failure(file);
        const std::string prefix = "Failed to read H5 file with " + layer() + ": ";
        ASSERT_EQ(what.rfind(prefix, 0), 0u) << what;
        if (!c.reason.empty()) {
            EXPECT_EQ(what.substr(prefix.size()), c.reason);
        } else {
            const std::string want = "table SSA claims 268435456 rows, more than a file of " +
                                     std::to_string(fs::file_size(file)) + " bytes can hold";
            EXPECT_EQ(what.substr(prefix.size()), want);
        }
    }
}

TEST(H5Corrupt, GoodHandMadeFileReads) {
    // The same layout with sane values reads: the checks refuse only damage.
    TempDir dir;
    const fs::path file = dir / "good.h5";
    make_file(file, 3, [](hid_t g) {
        hsize_t n = 3;
        hid_t sp = H5Screate_simple(1, &n, nullptr);
        hid_t d = H5Dcreate2(g, "level_0", H5T_IEEE_F64LE, sp, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        const double v[3] = {0, 1, 2};
        H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v);
        H5Dclose(d);
        H5Sclose(sp);
    });
    auto [data, meta] = read_h5_file(file);
    ASSERT_TRUE(data.contains("SSA"));
    EXPECT_EQ(data.at("SSA").rows(), 3u);
    EXPECT_EQ(data.at("SSA").index[0].f[2], 2.0);
}

namespace {

// Replaces the metadata attribute of data/SSA by `text`.
void set_metadata(const fs::path& file, const std::string& text) {
    hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    hid_t g = H5Gopen2(f, "data/SSA", H5P_DEFAULT);
    if (H5Aexists(g, "metadata") > 0) H5Adelete(g, "metadata");
    text_attr(g, "metadata", {text}, true);
    H5Gclose(g);
    H5Fclose(f);
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

fs::path saved_result(const TempDir& dir) {
    ResultSet rs;
    rs.set("SSA", make_ssa(2, 2));
    OutputMetaData meta;
    meta.set("file_path", dir / "n.OUT");
    require_made(save_h5_file(rs, meta));
    return dir / "n.h5";
}

}  // namespace

TEST(H5Corrupt, DeeplyNestedMetadataIsRefused) {
    TempDir dir;
    const fs::path file = saved_result(dir);
    const std::string too_deep = "the metadata nests mappings and sequences deeper than 256 levels";
    const std::string prefix = "Failed to read H5 file with " + layer() + ": ";
    struct Case {
        const char* name;
        std::string attribute;
        std::string failure;  // "" when the file reads
    };
    const Case cases[] = {
        {"value nested 100000 deep", "{\"x\": " + nested(100000) + "}", prefix + too_deep},
        {"text holding JSON nested 100000 deep", "{\"x\": \"" + nested(100000) + "\"}", prefix + too_deep},
        {"brackets inside texts do not count", "{\"x\": [\"" + std::string(1000, '[') + "\"]}", ""},
        {"256 levels read", "{\"x\": " + nested(256) + "}", ""},
        {"257 levels refused", "{\"x\": " + nested(257) + "}", prefix + too_deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_metadata(file, c.attribute);
        EXPECT_EQ(read_failure(file), c.failure);
    }
}

// A chunk kept without the filter whose stored size is short of what the
// dataset needs (found by fuzzing): HDF5 would copy past its buffer; the
// reader refuses the file first.
TEST(H5Corrupt, ShortChunksAreRefused) {
    struct Case {
        const char* name;
        unsigned filter_mask;
        std::vector<unsigned char> chunk;
    };
    // data/SSA/level_0 holds 4 reals: a full chunk is 32 bytes.
    const Case cases[] = {
        {"8 of 32 bytes", 1u, std::vector<unsigned char>(8, 0)},
        {"24 of 32 bytes", 1u, std::vector<unsigned char>(24, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = saved_result(dir);
        ASSERT_EQ(read_failure(file), "");
        hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        ASSERT_GE(f, 0);
        hid_t d = H5Dopen2(f, "data/SSA/level_0", H5P_DEFAULT);
        ASSERT_GE(d, 0);
        const hsize_t offset[1] = {0};
        ASSERT_GE(H5Dwrite_chunk(d, H5P_DEFAULT, c.filter_mask, offset, c.chunk.size(), c.chunk.data()), 0);
        H5Dclose(d);
        H5Fclose(f);
        const std::string failure = read_failure(file);
        EXPECT_NE(failure.find("dataset level_0 has a chunk of"), std::string::npos) << failure;
    }
}

TEST(H5Corrupt, FlippedBytesNeverCrash) {
    // Every byte of a small real result file flipped in turn (a sample of
    // positions): each read gives the tables or fails with the reader's text.
    // The reads run in a child process: HDF5 1.10 leaks what it allocated for
    // an object header that fails its check (in blocks of its free lists that
    // may date from any earlier call), and the child ends without a leak
    // check; a crash or a sanitizer report there fails the test.
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(5, 4));
    rs.set("TRA", make_all_types_table("TRA"));
    OutputMetaData meta;
    meta.set("file_path", dir / "f.OUT");
    meta.set("ses_version", std::string("SI"));
    require_made(save_h5_file(rs, meta));
    const std::string good = read_file(dir / "f.h5");
    const std::string prefix = "Failed to read H5 file with " + layer() + ": ";

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);  // the log's warnings
        size_t failed = 0, read = 0;
        std::string wrong;
        const size_t step = std::max<size_t>(1, good.size() / 400);
        for (size_t pos = 0; pos < good.size(); pos += step) {
            for (unsigned char mask : {0xFFu, 0x10u}) {
                std::string bad = good;
                bad[pos] = static_cast<char>(static_cast<unsigned char>(bad[pos]) ^ mask);
                write_file(dir / "f.h5", bad);
                const std::string what = read_failure(dir / "f.h5");
                if (what.empty()) ++read;
                else ++failed;
                if (!what.empty() && what.rfind(prefix, 0) != 0)
                    wrong += "byte " + std::to_string(pos) + ": " + what + "\n";
            }
        }
        const std::string report = std::to_string(read) + " " + std::to_string(failed) + "\n" + wrong;
        ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reading process ended with status " << status;
    size_t read = 0, failed = 0;
    std::istringstream in(report);
    in >> read >> failed;
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(failed, 0u);
    EXPECT_GT(read, 0u);
    EXPECT_EQ(rest, "\n");  // every failure with the reader's text
}

namespace {

// Where the first chunk of `dataset` lies in `file`, and how HDF5 stored it.
struct ChunkPlace {
    haddr_t addr = 0;
    hsize_t size = 0;
    unsigned filter_mask = 0;
};

ChunkPlace first_chunk(const fs::path& file, const std::string& dataset) {
    ChunkPlace c;
    hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(f, 0);
    hid_t d = H5Dopen2(f, dataset.c_str(), H5P_DEFAULT);
    EXPECT_GE(d, 0) << dataset;
    hid_t sp = H5Dget_space(d);
    hsize_t offset[1] = {0};
    EXPECT_GE(H5Dget_chunk_info(d, sp, 0, offset, &c.filter_mask, &c.addr, &c.size), 0) << dataset;
    H5Sclose(sp);
    H5Dclose(d);
    H5Fclose(f);
    return c;
}

void flip_bit(const fs::path& file, uint64_t at, unsigned bit) {
    std::string bytes = read_file(file);
    ASSERT_LT(at, bytes.size());
    bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ (1u << bit));
    write_file(file, bytes);
}

}  // namespace

// One flipped bit anywhere in a stored chunk (the Blosc header, the
// compressed values, the check sum itself; a chunk Blosc left as it was) is
// refused with the reader's line and the dataset; any HDF5 reader refuses
// the chunk too.
TEST(H5Corrupt, FlippedBitInADataChunkIsRefused) {
    TempDir dir;
    ResultSet rs;
    rs.set("SSA", make_ssa(400, 12));
    ResultTable ecs;
    ecs.name = "ECS";
    ecs.index.push_back(Column::real("Time", {0.0, 1.0}));
    ecs.columns.push_back(Column::real("Latent_Airflow", {-54611.0, -54611.0}));
    rs.set("ECS", std::move(ecs));
    OutputMetaData meta;
    meta.set("file_path", dir / "b.OUT");
    require_made(save_h5_file(rs, meta));
    const fs::path good = dir / "b.h5";
    ASSERT_EQ(read_failure(good), "");

    struct Case {
        const char* name;
        const char* dataset;
        double at;        // place in the chunk: 0 its first byte, 1 its last
        int from_end;     // or, when not 0, this byte from its end (-1 the last)
        unsigned bit;
        bool compressed;  // Blosc compressed the chunk
    };
    const Case cases[] = {
        {"Blosc header of reals", "data/SSA/column_2", 0.0, 0, 0, true},
        {"compressed reals", "data/SSA/column_2", 0.5, 0, 3, true},
        {"last compressed byte", "data/SSA/column_3", 0, -5, 7, true},
        {"the check sum", "data/SSA/column_3", 0, -2, 1, true},
        {"integers of a level", "data/SSA/level_1", 0.6, 0, 2, true},
        {"texts", "data/SSA/column_1", 0.4, 0, 5, true},
        {"a mask of empty cells", "data/SSA/column_0_empty", 0.5, 0, 0, true},
        {"a chunk Blosc left as it was", "data/ECS/column_0", 0.3, 0, 4, false},
    };
    const std::string prefix = "Failed to read H5 file with " + layer() + ": ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "damaged.h5";
        fs::copy_file(good, file, fs::copy_options::overwrite_existing);
        const ChunkPlace chunk = first_chunk(file, c.dataset);
        ASSERT_GE(chunk.size, 16u);
        EXPECT_EQ((chunk.filter_mask & 1u) == 0, c.compressed) << chunk.filter_mask;
        const uint64_t at = c.from_end != 0 ? chunk.addr + chunk.size - static_cast<uint64_t>(-c.from_end)
                                            : chunk.addr + static_cast<uint64_t>(c.at * static_cast<double>(chunk.size - 1));
        flip_bit(file, at, c.bit);
        const std::string dname = fs::path(c.dataset).filename().string();
        EXPECT_EQ(read_failure(file),
                  prefix + "dataset " + dname + " has a damaged chunk (at value 0): its Fletcher-32 check sum does not match");
        if (python_has("h5py")) {
            std::string out;
            const std::string script = "import h5py,sys; h5py.h5pl.prepend(b'/usr/lib/x86_64-linux-gnu/hdf5/serial/plugins'); "
                                       "h5py.File(sys.argv[1], 'r')[sys.argv[2]][()]";
            EXPECT_NE(run_command("/usr/bin/python3 -c " + shell_quote(script) + " " + shell_quote(file.string()) + " " +
                                      shell_quote(c.dataset) + " 2>&1",
                                  &out),
                      0);
            EXPECT_NE(out.find("Fletcher32"), std::string::npos) << out;
        }
    }
}

// Each dataset carries the name and kind its table gives it: datasets
// swapped between columns, texts where the table has reals, and a dataset
// without its attributes are refused with the reason.
TEST(H5Corrupt, DatasetsMustBeWhatTheirTableSays) {
    struct Case {
        const char* name;
        std::function<void(hid_t)> change;  // given data/SSA
        std::string reason;                 // after the reader's prefix
    };
    auto swap = [](hid_t g, const char* a, const char* b) {
        ASSERT_GE(H5Lmove(g, a, g, "swap", H5P_DEFAULT, H5P_DEFAULT), 0);
        ASSERT_GE(H5Lmove(g, b, g, a, H5P_DEFAULT, H5P_DEFAULT), 0);
        ASSERT_GE(H5Lmove(g, "swap", g, b, H5P_DEFAULT, H5P_DEFAULT), 0);
    };
    const Case cases[] = {
        {"two real columns swapped", [&](hid_t g) { swap(g, "column_2", "column_3"); },
         "dataset column_2 is named 'Air_Velocity', but its table names it 'Airflow'"},
        {"two text columns swapped", [&](hid_t g) { swap(g, "column_0", "column_1"); },
         "dataset column_0 is named 'Title', but its table names it 'ID'"},
        {"the masks of two text columns swapped", [&](hid_t g) { swap(g, "column_0_empty", "column_1_empty"); },
         "dataset column_0_empty is named 'Title', but its table names it 'ID'"},
        {"a text column and a real column swapped", [&](hid_t g) { swap(g, "column_1", "column_2"); },
         "dataset column_1 is named 'Airflow', but its table names it 'Title'"},
        {"texts labelled as reals",
         [](hid_t g) {
             ASSERT_GE(H5Ldelete(g, "column_2", H5P_DEFAULT), 0);
             hid_t t = H5Tcopy(H5T_C_S1);
             H5Tset_size(t, 4);
             hsize_t n = 8;
             hid_t sp = H5Screate_simple(1, &n, nullptr);
             hid_t d = H5Dcreate2(g, "column_2", t, sp, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
             ASSERT_GE(d, 0);
             const std::string v(32, '7');
             H5Dwrite(d, t, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
             text_attr(d, "name", {"Airflow"}, true);
             text_attr(d, "kind", {"float64"}, true);
             H5Dclose(d);
             H5Sclose(sp);
             H5Tclose(t);
         },
         "dataset column_2 holds texts, but its kind is 'float64'"},
        {"a level without its kind",
         [](hid_t g) {
             hid_t d = H5Dopen2(g, "level_1", H5P_DEFAULT);
             ASSERT_GE(H5Adelete(d, "kind"), 0);
             H5Dclose(d);
         },
         "dataset level_1 lacks its attribute kind"},
        {"integers of another width than their kind",
         [](hid_t g) {
             hid_t d = H5Dopen2(g, "level_1", H5P_DEFAULT);
             ASSERT_GE(H5Adelete(d, "kind"), 0);
             text_attr(d, "kind", {"int64"}, true);
             H5Dclose(d);
         },
         "dataset level_1 holds integers of 8 bits, but its kind is 'int64'"},
    };
    const std::string prefix = "Failed to read H5 file with " + layer() + ": ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = saved_result(dir);
        ASSERT_EQ(read_failure(file), "");
        hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        ASSERT_GE(f, 0);
        hid_t g = H5Gopen2(f, "data/SSA", H5P_DEFAULT);
        ASSERT_GE(g, 0);
        c.change(g);
        H5Gclose(g);
        H5Fclose(f);
        EXPECT_EQ(read_failure(file), prefix + c.reason);
    }
}
