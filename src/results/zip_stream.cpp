/*
 * Writes a zip archive in one pass from entries whose data arrives as raw deflate pieces, which
 * callers may make on any thread and add in order. A Writer lays down each entry's local header
 * with a zero CRC and sizes, and sends the pieces through a 1 MB buffer while folding their CRCs
 * and adding up their sizes. At end() it patches the header in place with pwrite. finish() then
 * appends the central directory and end record built from the kept entries, and closes the file.
 * Calls must go begin, add..., end for each entry and then finish; the first failure is kept and
 * makes every later call do nothing.
 */
#include "results/zip_stream.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace tw::zipstream {

namespace {

// The largest value a 32-bit zip field holds; sizes and offsets that reach it cannot be stored, as
// no zip64 records are written.
constexpr uint64_t MAX32 = 0xFFFFFFFFu;
constexpr uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;  // 1980-01-01, as other workbook writers stamp parts
constexpr uint16_t DOS_TIME = 0;
constexpr size_t BUFFER = 1 << 20;

void le16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void le32(std::string& s, uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

Piece deflate_piece(std::string_view raw, bool last, int level) {
    Piece p;
    p.raw_size = raw.size();
    p.closes = last;
    p.crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(raw.data()), raw.size()));
    z_stream z{};
    // Window bits of -15 give raw deflate with no zlib header or trailer, which is what a zip
    // entry holds; memory level 8 is zlib's default.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("the compressor cannot start");
    // The output goes to this thread's scratch buffer (deflateBound covers a
    // closed stream; a sync flush adds an empty block) and is kept at its size.
    thread_local std::unique_ptr<char[]> scratch;
    thread_local size_t scratch_size = 0;
    // zlib counts bytes in a 32-bit uInt, so input is fed and output drained in steps of at most 1
    // GB; a 3 GB input goes in as three steps.
    constexpr size_t STEP = 1u << 30;
    const size_t bound = deflateBound(&z, static_cast<uLong>(std::min(raw.size(), STEP))) + 16;
    if (scratch_size < bound) {
        scratch = std::make_unique_for_overwrite<char[]>(bound);
        scratch_size = bound;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    size_t left = raw.size();
    do {
        const size_t in = std::min(left, STEP);
        z.avail_in = static_cast<uInt>(in);
        left -= in;
        // Only the final step flushes: Z_FINISH closes the stream for the last piece, and
        // Z_SYNC_FLUSH ends any other piece on a byte boundary so that the next piece's bytes can
        // follow it directly.
        const int flush = left != 0 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        // deflate is called again while it fills the whole buffer, since more output may be
        // pending; a call that leaves room has written all it can for this flush.
        do {
            z.next_out = reinterpret_cast<Bytef*>(scratch.get());
            z.avail_out = static_cast<uInt>(std::min(scratch_size, STEP));
            const int r = deflate(&z, flush);
            if (r == Z_STREAM_ERROR) {
                deflateEnd(&z);
                throw std::runtime_error("the compressor failed");
            }
            p.data.append(scratch.get(), reinterpret_cast<char*>(z.next_out) - scratch.get());
        } while (z.avail_out == 0);
    } while (left != 0);
    deflateEnd(&z);
    return p;
}

// A failed open only records the reason; fd_ stays negative, so write_all does nothing and
// finish() returns that reason.
Writer::Writer(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail("cannot open " + path.string() + ": " + errno_text(errno));
    buffer_.reserve(BUFFER);
}

Writer::~Writer() {
    if (fd_ >= 0) ::close(fd_);
}

void Writer::fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
}

// Loops because write and pwrite may write fewer bytes than asked; a negative offset appends,
// while pwrite writes at the given place without moving the file position.
void Writer::write_all(const char* data, size_t size, int64_t offset) {
    size_t done = 0;
    while (fd_ >= 0 && failure_.empty() && done < size) {
        const ssize_t n = offset < 0 ? ::write(fd_, data + done, size - done)
                                     : ::pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write " + path_.string() + ": " + errno_text(errno));
            break;
        }
        done += static_cast<size_t>(n);
    }
}

void Writer::flush() {
    write_all(buffer_.data(), buffer_.size(), -1);
    buffer_.clear();
}

void Writer::put(const void* data, size_t size) {
    if (!failure_.empty()) return;
    // Counted before buffering, so written_ is always the file offset that the next byte handed
    // over will have.
    written_ += size;
    // The buffer is emptied first so bytes reach the file in order even when this block bypasses
    // the buffer.
    if (buffer_.size() + size > BUFFER) flush();
    if (size >= BUFFER) {
        write_all(static_cast<const char*>(data), size, -1);  // straight from the caller's bytes
        return;
    }
    buffer_.append(static_cast<const char*>(data), size);
}

void Writer::begin(std::string name) {
    if (!failure_.empty()) return;
    if (open_entry_) return fail("an entry was begun inside another");
    if (name.empty() || name.size() > 0xFFFF) return fail("an entry's name is empty or too long");
    if (entries_.size() == 0xFFFF) return fail("the archive holds too many entries");
    // The entry's offset must fit the central directory's 32-bit field.
    if (written_ > MAX32) return fail("the archive is larger than 4 GB");
    Entry e;
    e.name = std::move(name);
    e.offset = written_;
    std::string h;
    le32(h, 0x04034b50);
    le16(h, 20);  // version needed: deflate
    le16(h, 0);   // flags
    le16(h, 8);   // deflate
    le16(h, DOS_TIME);
    le16(h, DOS_DATE);
    le32(h, 0);  // CRC and sizes: set when the entry ends
    le32(h, 0);
    le32(h, 0);
    le16(h, static_cast<uint16_t>(e.name.size()));
    le16(h, 0);
    h += e.name;
    entries_.push_back(std::move(e));
    open_entry_ = true;
    closed_ = false;
    put(h.data(), h.size());
}

void Writer::add(const Piece& piece) {
    if (!failure_.empty()) return;
    if (!open_entry_ || closed_) return fail("a piece was added outside an open entry");
    Entry& e = entries_.back();
    // crc32_combine64 derives the CRC of the entry's bytes followed by the piece's from the two
    // CRCs and the piece's length; for the first piece e.crc is 0, the CRC of no bytes, so the
    // result is the piece's own CRC.
    e.crc = static_cast<uint32_t>(crc32_combine64(e.crc, piece.crc, static_cast<z_off64_t>(piece.raw_size)));
    e.packed += piece.data.size();
    e.raw += piece.raw_size;
    closed_ = piece.closes;
    put(piece.data.data(), piece.data.size());
}

void Writer::end() {
    if (!failure_.empty()) return;
    if (!open_entry_ || !closed_) return fail("an entry ended without closing its data");
    open_entry_ = false;
    const Entry& e = entries_.back();
    if (e.packed >= MAX32 || e.raw >= MAX32) return fail("the part " + e.name + " is larger than 4 GB");
    // The header may still sit in the buffer; writing the buffer out first keeps its later write
    // from covering the patched fields.
    flush();
    std::string fields;
    le32(fields, e.crc);
    le32(fields, static_cast<uint32_t>(e.packed));
    le32(fields, static_cast<uint32_t>(e.raw));
    // The CRC field lies 14 bytes into the local header (signature 4, version 2, flags 2, method
    // 2, time 2, date 2), followed by both sizes, so these 12 bytes replace the zeros begin()
    // wrote.
    write_all(fields.data(), fields.size(), static_cast<int64_t>(e.offset + 14));
}

void Writer::entry(std::string name, std::string_view raw, int level) {
    if (!failure_.empty()) return;
    begin(std::move(name));
    add(deflate_piece(raw, true, level));
    end();
}

std::string Writer::finish() {
    if (failure_.empty() && open_entry_) fail("the archive was finished inside an entry");
    if (failure_.empty() && written_ >= MAX32) fail("the archive is larger than 4 GB");
    if (failure_.empty()) {
        const uint64_t start = written_;
        std::string cd;
        for (const Entry& e : entries_) {
            le32(cd, 0x02014b50);
            le16(cd, (3 << 8) | 20);  // made on Unix
            le16(cd, 20);
            le16(cd, 0);
            le16(cd, 8);
            le16(cd, DOS_TIME);
            le16(cd, DOS_DATE);
            le32(cd, e.crc);
            le32(cd, static_cast<uint32_t>(e.packed));
            le32(cd, static_cast<uint32_t>(e.raw));
            le16(cd, static_cast<uint16_t>(e.name.size()));
            le16(cd, 0);  // extra
            le16(cd, 0);  // comment
            le16(cd, 0);  // disk
            le16(cd, 0);  // internal attributes
            // External attributes: the Unix mode of a regular file with permissions 644, kept in
            // the high 16 bits.
            le32(cd, 0100644u << 16);
            le32(cd, static_cast<uint32_t>(e.offset));
            cd += e.name;
        }
        // After this failure, put() and flush() write nothing, so no end record reaches the file.
        if (start + cd.size() >= MAX32) fail("the archive is larger than 4 GB");
        const uint32_t dir_size = static_cast<uint32_t>(cd.size());
        le32(cd, 0x06054b50);
        le16(cd, 0);
        le16(cd, 0);
        le16(cd, static_cast<uint16_t>(entries_.size()));
        le16(cd, static_cast<uint16_t>(entries_.size()));
        le32(cd, dir_size);
        le32(cd, static_cast<uint32_t>(start));
        le16(cd, 0);
        put(cd.data(), cd.size());
        flush();
    }
    if (fd_ >= 0) {
        if (::close(fd_) != 0) fail("cannot close " + path_.string() + ": " + errno_text(errno));
        fd_ = -1;
    }
    return failure_;
}

}  // namespace tw::zipstream
