// A zip archive written entry by entry from deflated pieces.
//
// An entry's data is deflated in independent pieces (on any thread), each one
// ending on a byte boundary, the last one closing the stream; laid end to end
// they form one deflate stream. This lets a large part be compressed on every
// processor and written as soon as its pieces are ready.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::zipstream {

struct Piece {
    std::string data;       // raw deflate bytes
    uint32_t crc = 0;       // CRC-32 of the raw bytes this piece holds
    uint64_t raw_size = 0;  // how many raw bytes it holds
    bool closes = false;    // whether it closes the stream
};

// Deflates `raw` at `level` (1 fastest .. 9 smallest) on its own: it closes the
// stream when `last`, else it ends with a sync flush so that further pieces
// may follow it.
Piece deflate_piece(std::string_view raw, bool last, int level);

// Writes a new archive at `path` (created or truncated). Every call after the
// first failure does nothing; finish() returns "" or what went wrong.
class Writer {
public:
    explicit Writer(const std::filesystem::path& path);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void begin(std::string name);  // starts an entry (names are ASCII paths)
    void add(const Piece& piece);  // its pieces in order, the last one closing the stream
    void end();
    // Writes the central directory and closes the file.
    std::string finish();

    // A whole entry in one piece.
    void entry(std::string name, std::string_view raw, int level);

    const std::string& failure() const { return failure_; }

private:
    struct Entry {
        std::string name;
        uint64_t offset = 0;
        uint32_t crc = 0;
        uint64_t packed = 0;
        uint64_t raw = 0;
    };
    void put(const void* data, size_t size);
    // Writes all of data at `offset`, or at the end of the file when it is negative.
    void write_all(const char* data, size_t size, int64_t offset);
    void flush();
    void fail(std::string why);

    int fd_ = -1;
    std::filesystem::path path_;
    std::string buffer_;
    uint64_t written_ = 0;  // bytes handed to the file, buffer included
    std::vector<Entry> entries_;
    bool open_entry_ = false;
    bool closed_ = false;  // the open entry's stream is closed
    std::string failure_;
};

}  // namespace tw::zipstream
