/*
 * Reads and writes Visio packages, which are zip archives, through libzip. get_visXML opens the
 * template and checks each entry's stated inflated size against bounds for one entry, for its
 * compression ratio and for the whole package. It keeps the raw bytes of the page parts and reads
 * the page relationships to confirm that the template has pages and every page they name.
 * write_visio opens the template again and copies each entry that is not a rewritten page part,
 * with its metadata, into a temporary product file. It then adds the serialised page trees and
 * commits the file. Archive makes sure an archive left open by an exception is discarded rather
 * than written.
 */
#include "diagram/TW_visio_package.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/log.h"
#include "results/TW_file_tools.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// An entry directly in visio/pages/ whose name ends in ".xml".
bool is_page_part(std::string_view name) {
    constexpr std::string_view folder = "visio/pages/";
    if (name.substr(0, folder.size()) != folder) return false;
    const std::string_view rest = name.substr(folder.size());
    // "visio/pages/page1.xml" qualifies, but "visio/pages/_rels/page1.xml.rels" does not, and
    // neither does "visio/pages/.xml", since the rest must be longer than ".xml". pages.xml itself
    // qualifies, and check_pages sets it apart.
    return rest.size() > 4 && rest.find('/') == std::string_view::npos && rest.substr(rest.size() - 4) == ".xml";
}

std::string zip_error_text(int code) {
    zip_error_t e;
    // The libzip error code from zip_open becomes readable text; the zip_error_t is released
    // before returning.
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// An open archive, discarded unless closed.
struct Archive {
    zip_t* z = nullptr;
    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    // Discarding drops every pending change, so an output archive that was never closed leaves
    // nothing written by libzip.
    ~Archive() {
        if (z) zip_discard(z);
    }
    void open(const fs::path& path, int flags, const char* what) {
        int err = 0;
        // On failure z stays null and the exception carries the `what` label, the path and
        // libzip's reason.
        z = zip_open(path.c_str(), flags, &err);
        if (!z) throw std::runtime_error(std::string(what) + " " + path.string() + ": " + zip_error_text(err));
    }
    void close() {
        // zip_close writes all pending changes. On failure the handle is discarded here and
        // nulled, so the destructor does not discard it a second time.
        if (zip_close(z) != 0) {
            std::string text = zip_strerror(z);
            zip_discard(z);
            z = nullptr;
            throw std::runtime_error("the archive could not be written: " + text);
        }
        // After a successful close libzip has freed the handle, so it is cleared to keep the
        // destructor from touching it.
        z = nullptr;
    }
    // The message ends with libzip's last error on this archive.
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(what + ": " + zip_strerror(z)); }
};

std::string entry_name(zip_t* z, zip_uint64_t i) {
    // The raw encoding keeps names byte for byte, so they compare exactly with PAGES_PART,
    // PAGE_RELATIONSHIPS and the relationship targets.
    const char* n = zip_get_name(z, i, ZIP_FL_ENC_RAW);
    if (!n) throw std::runtime_error(std::string("an entry of the template has no name: ") + zip_strerror(z));
    return n;
}

constexpr std::string_view PAGES_PART = "visio/pages/pages.xml";
constexpr std::string_view PAGE_RELATIONSHIPS = "visio/pages/_rels/pages.xml.rels";
constexpr std::string_view PAGE_RELATIONSHIP_TYPE =
    "http://schemas.microsoft.com/visio/2010/relationships/page";

// A size as a status line gives it: whole MiB from 1 MiB on, else bytes.
std::string size_text(std::uint64_t bytes) {
    // 1u << 20 is 1048576; 3500000 bytes gives "3 MiB", and 1048575 gives "1048575 bytes".
    if (bytes >= (1u << 20)) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The size the archive states for an entry once inflated, checked against
// the bounds of an entry and of the whole package (`total` adds it up).
// Throws TemplateRefused with the reason.
std::uint64_t stated_size(zip_t* z, zip_uint64_t i, const std::string& name, std::uint64_t& total) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Both the inflated and the compressed size must be known, because the ratio test below needs
    // both.
    if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
        throw TemplateRefused("the size of the entry " + name + " cannot be read: " + zip_strerror(z));
    if (st.size > MAX_ENTRY_BYTES)
        throw TemplateRefused("the entry " + name + " inflates to " + size_text(st.size) + ", more than the " +
                              size_text(MAX_ENTRY_BYTES) + " an entry may hold");
    // The ratio is tested only above RATIO_FREE_BYTES, so small entries may compress as well as
    // they like. The integer division rounds the quotient down.
    if (st.size > RATIO_FREE_BYTES && st.size / MAX_RATIO > st.comp_size)
        throw TemplateRefused("the entry " + name + " inflates from " + size_text(st.comp_size) + " to " +
                              size_text(st.size) + ", more than " + std::to_string(MAX_RATIO) +
                              " times its stored size");
    // `total` is the caller's running sum across all entries of one pass, so the package bound
    // covers even entries that are never read.
    total += st.size;
    if (total > MAX_PACKAGE_BYTES)
        throw TemplateRefused("its entries inflate to more than the " + size_text(MAX_PACKAGE_BYTES) +
                              " a template may hold");
    return st.size;
}

// The content of an entry whose stated size is `stated`; reading stops as
// soon as it inflates beyond that. Throws TemplateRefused when the entry is
// damaged or larger than stated.
std::string read_entry(zip_t* z, zip_uint64_t i, const std::string& name, std::uint64_t stated) {
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (!f) throw TemplateRefused("the entry " + name + " cannot be read: " + zip_strerror(z));
    std::string content;
    // The reservation is bounded, because stated_size has already refused anything over
    // MAX_ENTRY_BYTES.
    content.reserve(static_cast<size_t>(stated));
    char buf[1 << 15];
    for (;;) {
        const zip_int64_t got = zip_fread(f, buf, sizeof buf);
        if (got < 0) {
            std::string text = zip_file_strerror(f);
            zip_fclose(f);
            throw TemplateRefused("the entry " + name + " is damaged: " + text);
        }
        if (got == 0) break;
        // The test comes before the append, so content never grows past the stated size, and
        // reading stops at the first chunk that would exceed it.
        if (content.size() + static_cast<size_t>(got) > stated) {
            zip_fclose(f);
            throw TemplateRefused("the entry " + name + " inflates to more than its stated " + size_text(stated));
        }
        content.append(buf, static_cast<size_t>(got));
    }
    zip_fclose(f);
    return content;
}

// The parts named by the page relationships (Targets relative to visio/pages/).
std::vector<std::string> related_pages(const std::string& relationships) {
    pugi::xml_document doc;
    if (!doc.load_buffer(relationships.data(), relationships.size()))
        throw TemplateRefused("the part " + std::string(PAGE_RELATIONSHIPS) + " is not well-formed XML");
    std::vector<std::string> out;
    for (pugi::xml_node r : doc.document_element().children()) {
        if (r.type() != pugi::node_element) continue;
        const std::string_view element = r.name();
        // The element is accepted with or without a namespace prefix.
        if (element != "Relationship" && !element.ends_with(":Relationship")) continue;
        if (std::string_view(r.attribute("Type").value()) != PAGE_RELATIONSHIP_TYPE) continue;
        // External targets are not parts of the package, so they are not required.
        if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
        const std::string target = r.attribute("Target").value();
        // A leading slash means a path from the package root; otherwise the target is taken
        // relative to visio/pages. Normalising turns "../pages/page2.xml" into
        // "visio/pages/page2.xml", in the form entry names use.
        const fs::path part = !target.empty() && target.front() == '/' ? fs::path(target.substr(1))
                                                                        : fs::path("visio/pages") / target;
        out.push_back(part.lexically_normal().generic_string());
    }
    return out;
}

// A template is a drawing with pages: a page part besides pages.xml, and
// every page that the relationships of pages.xml name.
void check_pages(const OrderedMap<std::string, std::string>& parts, const std::vector<std::string>& names,
                 const std::optional<std::string>& page_relationships) {
    bool any_page = false;
    // Any part other than pages.xml counts as a page; `parts` holds only names that passed
    // is_page_part.
    for (const auto& [name, bytes] : parts) any_page = any_page || name != PAGES_PART;
    if (!any_page) throw TemplateRefused("it holds no page (no part visio/pages/*.xml besides pages.xml)");
    // Without a relationships part, only the first test applies.
    if (!page_relationships) return;
    // The targets are compared with every entry name of the template, not just the page parts.
    for (const std::string& page : related_pages(*page_relationships))
        if (std::find(names.begin(), names.end(), page) == names.end())
            throw TemplateRefused("it lacks the page part " + page + " that " + std::string(PAGES_PART) + " names");
}

// The whole drawing in one archive, written once by the close: every
// template entry but the page parts, with its entry information and Deflate;
// then the page parts as new entries; the archive comment.
void write_entries(zip_t* src, const fs::path& temp, const OrderedMap<std::string, PageTree>& vxmls) {
    std::vector<std::string> parts;  // the page parts' bytes, read by the close; outlive the archive
    parts.reserve(vxmls.size());     // no reallocation: the archive holds pointers into these strings
    Archive dst;
    // ZIP_TRUNCATE empties any file already at the temporary path.
    dst.open(temp, ZIP_CREATE | ZIP_TRUNCATE, "cannot create");
    const zip_int64_t n = zip_get_num_entries(src, 0);
    std::uint64_t total = 0;
    for (zip_int64_t k = 0; k < n; ++k) {
        const auto i = static_cast<zip_uint64_t>(k);
        const std::string name = entry_name(src, i);
        // The result is discarded; the call only repeats the bounds, and a TemplateRefused it
        // throws ends the write.
        stated_size(src, i, name, total);  // the template may have changed since its pages were read
        // Keys of vxmls are the page parts that get_visXML read; they are skipped here and added
        // afresh after the copied entries.
        if (vxmls.contains(name)) continue;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(src, i, 0, &st) != 0) throw std::runtime_error("cannot read the entry " + name);
        // The source reads from the template archive when dst closes, so src must stay open until
        // then; write_visio's Archive outlives this call.
        zip_source_t* s = zip_source_zip(dst.z, src, i, 0, 0, 0);
        if (!s) dst.fail("cannot read the entry " + name);
        const zip_int64_t idx = zip_file_add(dst.z, name.c_str(), s, ZIP_FL_ENC_GUESS);
        if (idx < 0) {
            // A source that zip_file_add did not accept still belongs to the caller and is freed
            // here.
            zip_source_free(s);
            dst.fail("cannot add the entry " + name);
        }
        const auto j = static_cast<zip_uint64_t>(idx);
        // Every entry is stored with Deflate, whatever method the template used.
        if (zip_set_file_compression(dst.z, j, ZIP_CM_DEFLATE, 0) != 0) dst.fail("cannot compress " + name);
        // The modification time is copied only when the template states one.
        if ((st.valid & ZIP_STAT_MTIME) && zip_file_set_mtime(dst.z, j, st.mtime, 0) != 0)
            dst.fail("cannot date " + name);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // The external attributes are copied only when they can be read from the template.
        if (zip_file_get_external_attributes(src, i, 0, &opsys, &attributes) == 0 &&
            zip_file_set_external_attributes(dst.z, j, 0, opsys, attributes) != 0)
            dst.fail("cannot set the attributes of " + name);
        for (zip_flags_t where : {ZIP_FL_LOCAL, ZIP_FL_CENTRAL}) {
            const zip_int16_t count = zip_file_extra_fields_count(src, i, where);
            for (zip_int16_t e = 0; e < count; ++e) {
                zip_uint16_t id = 0, len = 0;
                const zip_uint8_t* data =
                    zip_file_extra_field_get(src, i, static_cast<zip_uint16_t>(e), &id, &len, where);
                // A field that could not be read (null data with a length) is skipped; null data
                // with zero length is an empty field and is copied.
                if (!data && len) continue;
                if (zip_file_extra_field_set(dst.z, j, id, ZIP_EXTRA_FIELD_NEW, data, len, where) != 0)
                    dst.fail("cannot copy the extra data of " + name);
            }
        }
        zip_uint32_t comment_len = 0;
        // A per-entry comment is copied only when it is non-empty.
        if (const char* c = zip_file_get_comment(src, i, &comment_len, ZIP_FL_ENC_RAW); c && comment_len)
            zip_file_set_comment(dst.z, j, c, static_cast<zip_uint16_t>(comment_len), 0);
    }
    // Page parts come after the copied entries, in the order of vxmls.
    for (const auto& [name, tree] : vxmls) {
        parts.push_back(serialise_page_part(*tree));
        zip_source_t* s = zip_source_buffer(dst.z, parts.back().data(), parts.back().size(), 0);
        if (!s) dst.fail("cannot hold the page part " + name);
        const zip_int64_t idx = zip_file_add(dst.z, name.c_str(), s, ZIP_FL_ENC_GUESS);
        if (idx < 0) {
            zip_source_free(s);
            dst.fail("cannot add the page part " + name);
        }
        if (zip_set_file_compression(dst.z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) != 0)
            dst.fail("cannot compress " + name);
    }
    if (zip_set_archive_comment(dst.z, VISIO_ARCHIVE_COMMENT.data(),
                                static_cast<zip_uint16_t>(VISIO_ARCHIVE_COMMENT.size())) != 0)
        dst.fail("cannot set the archive comment");
    // The close writes the whole archive to the temporary path; a failure throws with libzip's
    // reason.
    dst.close();
}

}  // namespace

OrderedMap<std::string, std::string> get_visXML(const fs::path& visio_template) {
    Archive src;
    src.open(visio_template, ZIP_RDONLY, "cannot read the template");
    OrderedMap<std::string, std::string> out;
    std::vector<std::string> names;
    std::optional<std::string> page_relationships;
    std::uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(src.z, 0);
    for (zip_int64_t k = 0; k < n; ++k) {
        const auto i = static_cast<zip_uint64_t>(k);
        const std::string name = entry_name(src.z, i);
        // Each entry's bounds are checked before anything is read, and the sum runs over all
        // entries, including those kept only by name.
        const std::uint64_t stated = stated_size(src.z, i, name, total);
        // All names are kept for check_pages, which looks up the related page targets among them.
        names.push_back(name);
        // Only page parts and the page relationships are read; the relationships serve the check
        // and are not returned.
        if (is_page_part(name)) out.set(name, read_entry(src.z, i, name, stated));
        else if (name == PAGE_RELATIONSHIPS) page_relationships = read_entry(src.z, i, name, stated);
    }
    // A template without pages refuses here, before any caller parses a page; src is read-only, so
    // discarding it at return changes nothing.
    check_pages(out, names, page_relationships);
    return out;
}

void write_visio(const OrderedMap<std::string, PageTree>& vxmls, const fs::path& visio_template,
                 const fs::path& new_visio, StatusSink* gui) {
    // 1. The template (a failure here reaches the caller as it is).
    Archive src;
    src.open(visio_template, ZIP_RDONLY, "cannot read the template");
    // Every failure after the template opens sends this same general line; the specific reason
    // goes to the log and into the ReportedFailure.
    const std::string failed = "Error writing " + new_visio.string() + ". Try closing the file and process again.";
    auto fail = [&](const std::string& why) {
        log::error("Visio diagram " + new_visio.string() + ": " + why);
        run_failed(gui, failed);
        throw ReportedFailure("the diagram " + new_visio.string() + " was not written: " + why);
    };
    std::optional<ProductFile> product;
    try {
        // The drawing is written to product->temp() and reaches new_visio only through commit, so
        // a failed write leaves no partial drawing there.
        product.emplace(new_visio);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    // 2-6. The template's entries and the page parts, then the drawing into place.
    try {
        // A TemplateRefused from the repeated size checks is caught here too and leaves as a
        // ReportedFailure.
        write_entries(src.z, product->temp(), vxmls);
        product->commit();
    } catch (const std::exception& e) {
        fail(e.what());
    }
    run_done(gui, "Created Visio diagram " + new_visio.filename().string() + ".");
}

}  // namespace tw
