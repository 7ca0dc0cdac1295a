// Printout text: decoding and splitting into lines.
//
// Printouts are read as Windows-1252 (the ANSI code page of the Windows
// desktops SES runs on): every byte that code page defines becomes its Unicode
// character, held as UTF-8 in our strings, and the five bytes it leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD. CR LF, CR and LF all
// become one LF that stays at the end of its line; form feeds stay inside their
// lines. Any other control byte (NUL, DEL, ...) is read as a blank. A file that
// is pure ASCII without CR or such bytes is used as read, without a copy.
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/blank.h"
#include "core/two_parts.h"
#include "core/utf8.h"
#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "platform/memory.h"

namespace tw {

using sv = std::string_view;

// ------------------------------------------------------------------ decoding

namespace {

// Unicode code points of the Windows-1252 bytes 0x80..0x9F; 0 where the code
// page defines no character.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// A byte that does not decode to itself: above 0x7F, CR (a line end), or a
// control byte other than tab, LF, vertical tab and form feed (read as a blank).
inline bool needs_decoding(unsigned char c) {
    return c >= 0x80 || c == 0x7F || (c < 0x20 && (c < '\t' || c > '\f'));
}

// Whether one of the eight bytes of w may need decoding: a byte above 0x7F,
// below 0x20 (LF, tab and form feed included: the caller looks closer) or DEL.
inline bool word_may_need_decoding(uint64_t w) {
    constexpr uint64_t HIGH = 0x8080808080808080ull, ONES = 0x0101010101010101ull;
    const uint64_t del = w ^ (ONES * 0x7F);
    return ((w | ((w - ONES * 0x20) & ~w) | ((del - ONES) & ~del)) & HIGH) != 0;
}

// Length of the leading run of bytes that decode to themselves.
size_t plain_run(const char* p, size_t n) {
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (word_may_need_decoding(w)) {
            for (size_t k = 0; k < 8; ++k)
                if (needs_decoding(static_cast<unsigned char>(p[i + k]))) return i + k;
        }
        i += 8;
    }
    while (i < n && !needs_decoding(static_cast<unsigned char>(p[i]))) ++i;
    return i;
}

}  // namespace

std::string decode_printout(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    const size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        size_t run = plain_run(bytes.data() + i, n - i);
        if (run) {
            out.append(bytes.data() + i, run);
            i += run;
            if (i >= n) break;
        }
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if (c == '\r') {
                out.push_back('\n');
                if (i + 1 < n && bytes[i + 1] == '\n') ++i;
            } else {
                out.push_back(needs_decoding(c) ? ' ' : static_cast<char>(c));  // a control byte is a blank
            }
        } else if (c < 0xA0) {
            char16_t cp = CP1252_HIGH[c - 0x80];
            append_utf8(out, cp ? cp : 0xFFFD);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

Lines split_lines(std::string_view text) {
    Lines lines;
    platform::reserve_large(lines, text.size() / 48 + 16);
    const char* p = text.data();
    const char* e = p + text.size();
    while (p < e) {
        const void* nl = std::memchr(p, '\n', static_cast<size_t>(e - p));
        const char* q = nl ? static_cast<const char*>(nl) + 1 : e;
        lines.emplace_back(p, static_cast<size_t>(q - p));
        p = q;
    }
    return lines;
}

namespace {

// Where in 64 bytes from p the line ends (LF) lie, the bytes that need
// decoding, and the bytes that are not blanks: one bit a byte, the first
// byte in bit 0.
struct Marks {
    uint64_t line_ends;
    uint64_t to_decode;
    uint64_t filled;
};

#if defined(__SSE2__)
inline Marks marks64(const char* p) {
    const __m128i lf = _mm_set1_epi8('\n'), del = _mm_set1_epi8(0x7F), space = _mm_set1_epi8(0x20),
                  tab_before = _mm_set1_epi8('\t' - 1), ff_after = _mm_set1_epi8('\f' + 1),
                  cr_after = _mm_set1_epi8('\r' + 1);
    Marks m{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        // Signed compares: a byte above 0x7F is negative, so below the blank
        // too; its sign bit marks it on its own.
        const __m128i control = _mm_cmplt_epi8(v, space);
        const __m128i after_tab = _mm_cmpgt_epi8(v, tab_before);
        const __m128i kept = _mm_and_si128(after_tab, _mm_cmplt_epi8(v, ff_after));
        const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_andnot_si128(kept, control), _mm_cmpeq_epi8(v, del)), v);
        const __m128i blank =
            _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_and_si128(after_tab, _mm_cmplt_epi8(v, cr_after)));
        const auto bits = [k](__m128i x) {
            return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(x))) << (16 * k);
        };
        m.line_ends |= bits(_mm_cmpeq_epi8(v, lf));
        m.to_decode |= bits(odd);
        m.filled |= ~bits(blank) & (uint64_t{0xFFFF} << (16 * k));
    }
    return m;
}
#else
inline Marks marks64(const char* p) {
    Marks m{0, 0, 0};
    for (int k = 0; k < 64; ++k) {
        const unsigned char c = static_cast<unsigned char>(p[k]);
        m.line_ends |= static_cast<uint64_t>(c == '\n') << k;
        m.to_decode |= static_cast<uint64_t>(needs_decoding(c)) << k;
        m.filled |= static_cast<uint64_t>(!is_blank(static_cast<char>(c))) << k;
    }
    return m;
}
#endif

// The first character of a line that is not a blank; NUL for a line of blanks.
char lead_of(sv line) {
    const sv body = trim_blanks(line);
    return body.empty() ? '\0' : body.front();
}

// The lines of one part of the bytes (whole lines), appended to `lines`, in
// one pass over the bytes; decoded lines go to `side` and are recorded in
// `pending` by (line index, offset in side) with a null data pointer, to be
// resolved when `side` has stopped growing. `leads` (when not null) gets each
// line's lead_of.
void decode_part(sv bytes, Lines& lines, std::string& side, std::vector<std::pair<size_t, size_t>>& pending,
                 std::string* leads) {
    const char* const b = bytes.data();
    const size_t n = bytes.size();
    auto take = [&](size_t from, size_t to, bool plain, char lead) {
        const sv raw(b + from, to - from);
        if (plain) {
            lines.push_back(raw);
            if (leads) leads->push_back(lead);
            return;
        }
        const size_t at = side.size();
        side += decode_printout(raw);
        // A lone CR inside the line makes more than one line.
        for (size_t a = at; a < side.size();) {
            size_t e = side.find('\n', a);
            e = e == std::string::npos ? side.size() : e + 1;
            pending.emplace_back(lines.size(), a);
            lines.emplace_back(nullptr, e - a);
            if (leads) leads->push_back(lead_of(sv(side).substr(a, e - a)));
            a = e;
        }
    };
    size_t start = 0;   // of the line being read
    bool odd = false;   // whether a byte of it before `i` needs decoding
    char lead = '\0';   // its first byte that is not a blank, once found
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Marks m = marks64(b + i);
        while (m.line_ends) {
            const int k = __builtin_ctzll(m.line_ends);
            const uint64_t upto = k == 63 ? ~uint64_t{0} : (uint64_t{2} << k) - 1;
            if (!lead && (m.filled & upto)) lead = b[i + static_cast<size_t>(__builtin_ctzll(m.filled & upto))];
            take(start, i + static_cast<size_t>(k) + 1, !odd && !(m.to_decode & upto), lead);
            start = i + static_cast<size_t>(k) + 1;
            odd = false;
            lead = '\0';
            m.to_decode &= ~upto;
            m.filled &= ~upto;
            m.line_ends &= m.line_ends - 1;
        }
        odd |= m.to_decode != 0;
        if (!lead && m.filled) lead = b[i + static_cast<size_t>(__builtin_ctzll(m.filled))];
    }
    for (; i < n; ++i) {
        odd |= needs_decoding(static_cast<unsigned char>(b[i]));
        if (!lead && !is_blank(b[i])) lead = b[i];
        if (b[i] == '\n') {
            take(start, i + 1, !odd, lead);
            start = i + 1;
            odd = false;
            lead = '\0';
        }
    }
    if (start < n) take(start, n, !odd, lead);
}

}  // namespace

// The lines of raw printout bytes, decoded as decode_printout and split as
// split_lines would, without copying the lines that need no decoding: only
// lines holding a CR or a byte above 0x7F are decoded, into `side`. From
// `parallel_from` bytes on, the second half (from a line start) is read on a
// second thread.
Lines decode_lines(std::string_view bytes, std::string& side, size_t parallel_from, std::string* leads) {
    side.clear();
    if (leads) {
        leads->clear();
        leads->reserve(bytes.size() / 48 + 16);
    }
    Lines lines;
    platform::reserve_large(lines, bytes.size() / 48 + 16);
    std::vector<std::pair<size_t, size_t>> pending;  // (line index, offset in side)
    size_t half = bytes.size();
    if (bytes.size() >= parallel_from) {
        const void* nl = std::memchr(bytes.data() + bytes.size() / 2, '\n', bytes.size() - bytes.size() / 2);
        if (nl) half = static_cast<size_t>(static_cast<const char*>(nl) + 1 - bytes.data());
    }
    Lines later;
    std::string later_side, later_leads;
    std::vector<std::pair<size_t, size_t>> later_pending;
    if (half < bytes.size()) {
        run_side_by_side([&] { decode_part(bytes.substr(0, half), lines, side, pending, leads); },
                         [&] {
                             platform::reserve_large(later, (bytes.size() - half) / 48 + 16);
                             decode_part(bytes.substr(half), later, later_side, later_pending,
                                         leads ? &later_leads : nullptr);
                         });
        const size_t base = lines.size(), offset = side.size();
        lines.insert(lines.end(), later.begin(), later.end());
        side += later_side;
        if (leads) *leads += later_leads;
        for (const auto& [li, off] : later_pending) pending.emplace_back(base + li, offset + off);
    } else {
        decode_part(bytes, lines, side, pending, leads);
    }
    for (const auto& [li, off] : pending) lines[li] = sv(side.data() + off, lines[li].size());
    return lines;
}

}  // namespace tw
