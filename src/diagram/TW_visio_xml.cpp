/*
 * Parses a page part into a tree whose namespace prefixes are rewritten to one set declared on the
 * root, edits shapes in that tree, and writes it back as UTF-8 text. parse_page_part runs
 * NamespaceNormaliser over the whole tree before any editing, and the main namespace gets an empty
 * output prefix, so the helpers find elements by plain names such as Shape, Cell and Text. The
 * helpers locate sub shapes, cells and sections by attribute and create missing ones through
 * add_child, which places a new child of a Shape in the schema's order; serialise_page_part then
 * writes the result.
 */
#include "diagram/TW_visio_xml.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {

namespace {

bool named(pugi::xml_node n, const char* name) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

bool attr_is(pugi::xml_node n, const char* attr, std::string_view value) {
    // A missing attribute reads as "", so the final check keeps an empty wanted value from
    // matching an absent attribute.
    return std::string_view(n.attribute(attr).value()) == value && n.attribute(attr);
}

void set_attr(pugi::xml_node n, const char* name, std::string_view value) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) a = n.append_attribute(name);
    // The copy gives pugixml the NUL-terminated text it needs; an existing attribute keeps its
    // place, a new one goes last.
    a.set_value(std::string(value).c_str());
}

// Where a new child named `name` stands among a shape's children, as the
// drawing schema orders them: cells first, then triggers, sections, the text,
// the data and the member shapes.
int rank_in_shape(std::string_view name) {
    if (name == "Cell") return 0;
    if (name == "Trigger") return 1;
    if (name == "Section") return 2;
    if (name == "Text") return 3;
    if (name == "Data1" || name == "Data2" || name == "Data3") return 4;
    if (name == "ForeignData") return 5;
    if (name == "Shapes") return 6;
    // Unknown names rank after everything known.
    return 7;
}

// Adds a child element to `parent`: in a Shape where the schema puts it,
// elsewhere as the last child.
pugi::xml_node add_child(pugi::xml_node parent, const char* name) {
    if (!named(parent, "Shape")) return parent.append_child(name);
    const int rank = rank_in_shape(name);
    pugi::xml_node after;
    // The new child goes after the last element of lower or equal rank, stopping at the first
    // higher one: among Cell, Section, Text a new Cell lands after the Cell, and a new Section
    // after the Section, before the Text.
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (rank_in_shape(c.name()) <= rank) after = c;
        else break;
    }
    if (after) return parent.insert_child_after(name, after);
    // Nothing of a lower or equal rank: before the first element child.
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return parent.insert_child_before(name, c);
    // No element children at all: the new child is appended.
    return parent.append_child(name);
}

// An empty prefix stands for the default namespace.
struct Binding {
    std::string prefix;
    std::string uri;
};

// Rewrites the names of one tree (see parse_page_part).
class NamespaceNormaliser {
public:
    void run(pugi::xml_node root) {
        // Seeding out_ makes the main namespace the default and the relationships namespace r
        // before any other gets a prefix; the rest get prefixes in the order first met.
        out_.push_back({"", std::string(VISIO_MAIN_NS)});
        out_.push_back({"r", std::string(RELATIONSHIPS_NS)});
        walk_all(root);
        // Declarations on the root, in a fixed order.
        pugi::xml_attribute first = root.first_attribute();
        // Each declaration goes before the root's original first attribute, so they come out in
        // out_'s order ahead of the root's own attributes.
        for (const Binding& b : out_) {
            const std::string name = b.prefix.empty() ? "xmlns" : "xmlns:" + b.prefix;
            pugi::xml_attribute a =
                first ? root.insert_attribute_before(name.c_str(), first) : root.append_attribute(name.c_str());
            a.set_value(b.uri.c_str());
        }
    }

private:
    std::vector<Binding> scope_;  // declarations in scope, innermost last
    std::vector<Binding> out_;    // output prefix of each namespace

    const std::string* resolve(std::string_view prefix) const {
        // The xml prefix is never resolved, so xml: names stay as written; the innermost
        // declaration of a prefix wins.
        if (prefix == "xml") return nullptr;
        for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
            if (it->prefix == prefix) return &it->uri;
        return nullptr;
    }

    // The output prefix of a namespace: its first prefix where that is free.
    const std::string& prefix_for(const std::string& uri, std::string_view wanted) {
        // A namespace already given a prefix keeps it, whatever prefix it is later met under.
        for (const Binding& b : out_)
            if (b.uri == uri) return b.prefix;
        std::string p(wanted);
        auto taken = [&](const std::string& q) {
            if (q.empty() || q == "xml" || q.rfind("xmlns", 0) == 0) return true;
            for (const Binding& b : out_)
                if (b.prefix == q) return true;
            return false;
        };
        // The wanted prefix is refused when empty, xml, starting with xmlns or held by another
        // namespace; then ns1, ns2 and so on are tried, so a second namespace met as r becomes
        // ns1.
        for (int k = 1; taken(p); ++k) p = "ns" + std::to_string(k);
        out_.push_back({p, uri});
        // The returned reference points into out_ and stays valid only until the next push_back.
        return out_.back().prefix;
    }

    // name -> prefixed output name; unresolved names stay as they are.
    std::string rename(std::string_view qname, bool attribute) {
        const size_t colon = qname.find(':');
        const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
        const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
        // A name whose prefix has no declaration in scope stays unchanged.
        if (attribute && prefix.empty()) return std::string(qname);  // attributes without prefix have no namespace
        const std::string* uri = resolve(prefix);
        if (!uri) return std::string(qname);
        const std::string& out = prefix_for(*uri, prefix);
        // The main namespace, whose output prefix is empty, gets the bare local name.
        return out.empty() ? std::string(local) : out + ":" + std::string(local);
    }

    // One element: its declarations enter the scope, then its own names.
    void enter(pugi::xml_node element) {
        for (pugi::xml_attribute a = element.first_attribute(); a;) {
            // next is taken first because removing a invalidates its handle.
            pugi::xml_attribute next = a.next_attribute();
            std::string_view n = a.name();
            // Every declaration is removed here and written once on the root by run; a non-empty
            // URI gets its output prefix now, even if no name uses it.
            if (n == "xmlns" || n.rfind("xmlns:", 0) == 0) {
                Binding b{n == "xmlns" ? std::string() : std::string(n.substr(6)), a.value()};
                if (!b.uri.empty()) prefix_for(b.uri, b.prefix);  // kept even when unused
                scope_.push_back(std::move(b));
                element.remove_attribute(a);
            }
            a = next;
        }
        // Renamed after the element's own declarations entered the scope, so they apply to its
        // name and attributes; attributes without a colon keep their names.
        element.set_name(rename(element.name(), false).c_str());
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
            if (std::strchr(a.name(), ':')) a.set_name(rename(a.name(), true).c_str());
    }

    static pugi::xml_node first_element(pugi::xml_node n) {
        while (n && n.type() != pugi::node_element) n = n.next_sibling();
        return n;
    }

    // Every element in document order, without recursion: the open elements
    // stand on a stack with the scope each found, so the walk's depth costs
    // heap, not the call stack. Deeper than MAX_PAGE_DEPTH refuses the part.
    void walk_all(pugi::xml_node root) {
        struct Open {
            pugi::xml_node element;
            size_t scope_mark;
        };
        std::vector<Open> open;
        // scope_mark is the scope size before the element's declarations, so resizing to it on
        // close drops exactly those.
        open.push_back({root, scope_.size()});
        enter(root);
        pugi::xml_node next = first_element(root.first_child());
        while (!open.empty()) {
            if (next) {
                // The root counts as one level; the depth is checked before each push.
                if (open.size() >= MAX_PAGE_DEPTH)
                    throw TemplateRefused("the page part nests elements more than " + std::to_string(MAX_PAGE_DEPTH) +
                                          " levels deep");
                open.push_back({next, scope_.size()});
                enter(next);
                next = first_element(next.first_child());
                continue;
            }
            // The innermost open element is done: its declarations leave the
            // scope, and its next sibling element follows.
            const Open done = open.back();
            open.pop_back();
            scope_.resize(done.scope_mark);
            // When the stack empties the root is done, and siblings of the root are not visited.
            if (!open.empty()) next = first_element(done.element.next_sibling());
        }
    }
};

// Collects pugixml's output chunks into one string.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

}  // namespace

PageTree parse_page_part(std::string_view bytes) {
    auto doc = std::make_unique<pugi::xml_document>();
    // Whitespace-only text, comments and processing instructions are kept so they are written
    // back; encoding_auto takes the encoding the part itself shows.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;
    pugi::xml_parse_result r = doc->load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
    if (!r) throw TemplateRefused(std::string("the page part is not well-formed XML: ") + r.description());
    pugi::xml_node root = doc->document_element();
    if (!root) throw TemplateRefused("the page part has no root element");
    // Normalising happens once here, so every later lookup sees the rewritten names.
    NamespaceNormaliser().run(root);
    return doc;
}

std::string serialise_page_part(const pugi::xml_document& tree) {
    StringWriter w;
    // The declaration is written by hand and pugixml's own suppressed; format_raw adds no
    // indentation, so the whitespace text kept at parsing is what separates elements.
    w.out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    tree.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(w.out);
}

pugi::xml_node sub_shape(pugi::xml_node shape, std::string_view name) {
    // find_node looks only below the shape, never at the shape itself, and returns the first match
    // in document order; a null shape gives a null node.
    if (!shape) return {};
    return shape.find_node([&](pugi::xml_node n) { return named(n, "Shape") && attr_is(n, "Name", name); });
}

pugi::xml_node cell_of(pugi::xml_node shape, std::string_view name) {
    if (!shape) return {};
    // The first Cell with that N anywhere below the shape, nested shapes included.
    return shape.find_node([&](pugi::xml_node n) { return named(n, "Cell") && attr_is(n, "N", name); });
}

void PK02_text(std::string_view value, pugi::xml_node element) {
    // A null element is ignored; the first Text below it is used, or a new Text is added at the
    // schema's place in the element.
    if (!element) return;
    const std::string v(value);
    pugi::xml_node text = element.find_node([](pugi::xml_node n) { return named(n, "Text"); });
    if (!text) {
        add_child(element, "Text").append_child(pugi::node_pcdata).set_value(v.c_str());
        return;
    }
    pugi::xml_node first = text.first_child();
    if (first && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
        // The leading text may stand in several text nodes; the first takes
        // the value, the others go.
        pugi::xml_node next = first.next_sibling();
        while (next && (next.type() == pugi::node_pcdata || next.type() == pugi::node_cdata)) {
            pugi::xml_node after = next.next_sibling();
            text.remove_child(next);
            next = after;
        }
        // A CDATA first node is replaced by plain text so the value is escaped on writing.
        if (first.type() == pugi::node_cdata) {
            pugi::xml_node p = text.insert_child_before(pugi::node_pcdata, first);
            text.remove_child(first);
            first = p;
        }
        first.set_value(v.c_str());
    } else if (first) {
        // The Text starts with an element, so the value goes before it and the rest stays.
        text.insert_child_before(pugi::node_pcdata, first).set_value(v.c_str());
    } else {
        text.append_child(pugi::node_pcdata).set_value(v.c_str());
    }
}

void update_shape(pugi::xml_node shape, std::string_view child_name,
                  const std::vector<std::pair<std::string_view, std::string_view>>& cells) {
    pugi::xml_node sub = sub_shape(shape, child_name);
    // A missing sub shape is skipped silently, unlike update_shape_PK01, which throws on a null
    // shape; new cells get N, then V.
    if (!sub) return;
    for (const auto& [name, value] : cells) {
        pugi::xml_node c = cell_of(sub, name);
        if (!c) {
            c = add_child(sub, "Cell");
            set_attr(c, "N", name);
        }
        set_attr(c, "V", value);
    }
}

void update_shape_PK01(pugi::xml_node shape, visio_settings::Preset preset) {
    if (!shape) throw std::runtime_error("the shape to be styled is missing");
    for (const visio_settings::CellSetting& s : preset) {
        pugi::xml_node c = cell_of(shape, s.cell);
        if (!c) {
            c = add_child(shape, "Cell");
            set_attr(c, "N", s.cell);
        }
        // formula chooses whether F or V is set; the other of the two keeps its old content.
        set_attr(c, s.formula ? "F" : "V", s.text);
    }
}

void add_or_update_section(pugi::xml_node shape, std::string_view section_name, std::string_view row_ix,
                           const std::vector<std::pair<std::string_view, std::string_view>>& cell_data) {
    if (!shape) throw std::runtime_error("the shape of the section is missing");
    pugi::xml_node section;
    // Sections are sought among the shape's direct children only and rows within the section; a
    // new row is appended at the section's end.
    for (pugi::xml_node c : shape.children("Section"))
        if (attr_is(c, "N", section_name)) {
            section = c;
            break;
        }
    if (!section) {
        section = add_child(shape, "Section");
        set_attr(section, "N", section_name);
    }
    pugi::xml_node row;
    for (pugi::xml_node c : section.children("Row"))
        if (attr_is(c, "IX", row_ix)) {
            row = c;
            break;
        }
    if (!row) {
        row = section.append_child("Row");
        set_attr(row, "IX", row_ix);
    }
    std::string_view n;
    // The cell is matched by the N pair of cell_data, and every pair, N included, is then written
    // as an attribute, so N Color with V and F sets the row's Color cell.
    for (const auto& [k, v] : cell_data)
        if (k == "N") n = v;
    pugi::xml_node cell;
    for (pugi::xml_node c : row.children("Cell"))
        if (attr_is(c, "N", n)) {
            cell = c;
            break;
        }
    if (!cell) cell = row.append_child("Cell");
    for (const auto& [k, v] : cell_data) set_attr(cell, std::string(k).c_str(), v);
}

}  // namespace tw
