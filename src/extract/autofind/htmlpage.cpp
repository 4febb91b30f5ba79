// The parsed page: libxml2's HTML parser, walks, visible text, HTML writing and addresses.
#include "extract/autofind/htmlpage.h"

#include "base/bytes.h"
#include "extract/autofind/pagetext.h"

#include <libxml/HTMLparser.h>
#include <libxml/uri.h>

#include <algorithm>
#include <array>
#include <climits>

namespace autofind {

namespace {

const char* text(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Tags whose content the reader never sees as text of the page.
constexpr std::array kInvisibleTags = {
    "script", "style", "noscript", "template", "head",  "title", "select", "option", "textarea", "button",
    "iframe", "frame", "object",   "embed",    "svg",   "math",  "canvas", "input",  "map",      "audio",
    "video",  "meta",  "link",     "datalist", "dialog"};

// Elements that start a new line of text; text on either side of them never joins.
constexpr std::array kBlockTags = {
    "address", "article", "aside",   "blockquote", "body",   "br",     "caption", "center", "dd",      "details",
    "dir",     "div",     "dl",      "dt",         "fieldset", "figcaption", "figure", "footer", "form", "h1",
    "h2",      "h3",      "h4",      "h5",         "h6",     "header", "hr",      "html",   "li",      "main",
    "menu",    "nav",     "ol",      "p",          "pre",    "section", "summary", "table", "tbody",   "td",
    "tfoot",   "th",      "thead",   "tr",         "ul",     "legend", "hgroup"};

// Elements that outerHtml writes without a closing tag, because HTML gives them no content.
constexpr std::array kVoidTags = {"area", "base", "br",    "col",   "embed",  "hr",    "img",
                                  "input", "link", "meta", "param", "source", "track", "wbr"};

// True when `name` equals one entry of the list, compared as whole strings; an empty name matches
// no entry.
template <size_t N>
bool among(std::string_view name, const std::array<const char*, N>& names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Removes spaces, tabs and line breaks anywhere in the value, then lowercases ASCII, so "Display :
// NONE" becomes "display:none" for the checks in isHidden.
std::string withoutBlanksLower(std::string value) {
    std::erase_if(value, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    return bytes::lowerAscii(value);
}

// Writes `s` as element text or as a double-quoted attribute value. The ampersand is escaped in
// both; angle brackets only in text, and the double quote only in attributes. The two-byte
// no-break space is written as "&nbsp;".
void appendEscaped(std::string& out, std::string_view s, bool inAttribute) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '&') out += "&amp;";
        else if (c == '<' && !inAttribute) out += "&lt;";
        else if (c == '>' && !inAttribute) out += "&gt;";
        else if (c == '"' && inAttribute) out += "&quot;";
        else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
            out += "&nbsp;";
            // Skip the pair's second byte, which the entity already covers.
            ++i;
        } else out += c;
    }
}

// Discards libxml2's generic messages; it is installed only while the constructor parses.
void ignoreMessage(void*, const char*, ...) {}

// Gives "prefix:name" when the attribute's namespace has a prefix, else the bare name.
std::string attributeName(const xmlAttr* a) {
    std::string name;
    if (a->ns && a->ns->prefix) name = std::string(text(a->ns->prefix)) + ":";
    return name + text(a->name);
}

// For an img, a non-empty result from imageSource replaces the src value, or is appended as a new
// src when the element has none. An attribute with no child nodes, such as a bare "hidden", is
// written as its name alone.
void writeOpenTag(std::string& out, const xmlNode* node, const ImageSource& imageSource) {
    const std::string_view name = tagName(node);
    std::string src;
    if (imageSource && name == "img") src = imageSource(node);
    out += '<';
    out += name;
    bool srcWritten = false;
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        const std::string attrName = attributeName(a);
        out += ' ';
        out += attrName;
        std::string value;
        if (!src.empty() && attrName == "src") {
            value = src;
            srcWritten = true;
        } else if (a->children) {
            // The final 1 joins the attribute's child nodes into one string with entity references
            // substituted.
            xmlChar* content = xmlNodeListGetString(node->doc, a->children, 1);
            if (content) value = text(content);
            xmlFree(content);
        } else continue;
        out += "=\"";
        appendEscaped(out, value, true);
        out += '"';
    }
    // The img had no src attribute, so the replacement goes at the end of the tag.
    if (!src.empty() && !srcWritten) {
        out += " src=\"";
        appendEscaped(out, src, true);
        out += '"';
    }
    out += '>';
}

}  // namespace

// On empty or oversized input the constructor returns before parsing, and the page stays unparsed.
HtmlPage::HtmlPage(std::string_view pageBytes, bool utf8) {
    // A GBK page goes in as UTF-8 through the engine's converter, which keeps going past a
    // broken byte: libxml2's own conversion would stop there and lose the rest of the page.
    const std::string converted = utf8 ? std::string() : bytes::gbkToUtf8(pageBytes);
    // For GBK the view points into `converted`, a local that lives until htmlReadMemory has
    // finished below.
    const std::string_view input = utf8 ? pageBytes : std::string_view(converted);
    // The parser takes an int size; nothing near 2 GiB ever comes from a fetch.
    if (input.empty() || input.size() > INT_MAX) return;
    // Deep nesting is parsed whole (HUGE): a page with hundreds of unclosed <font> tags would
    // otherwise lose everything after the 256th level. The page's own charset label is
    // ignored: the bytes were decided on before.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                        HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT | XML_PARSE_HUGE;
    // Complaints about broken markup would go to stderr; they are not errors here.
    const xmlGenericErrorFunc previousHandler = xmlGenericError;
    // The error handler is process-wide libxml2 state, so the previous handler and context are
    // saved and restored after the parse.
    void* const previousContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, ignoreMessage);
    // "UTF-8" fits both paths: the page either was UTF-8 already or was converted above.
    // htmlReadMemory returns null when the parse fails.
    m_doc = htmlReadMemory(input.data(), static_cast<int>(input.size()), nullptr, "UTF-8", options);
    xmlSetGenericErrorFunc(previousContext, previousHandler);
}

// The page owns the document, and freeing it frees every node reached through document(). Nodes
// taken from it must not be used after the HtmlPage is gone.
HtmlPage::~HtmlPage() {
    if (m_doc) xmlFreeDoc(m_doc);
}

xmlNode* HtmlPage::document() const { return reinterpret_cast<xmlNode*>(m_doc); }

// Accepts both the HTML and the XML document node type; false for null.
bool isDocument(const xmlNode* node) {
    return node && (node->type == XML_HTML_DOCUMENT_NODE || node->type == XML_DOCUMENT_NODE);
}

// Depth-first walk without recursion, so deep nesting cannot exhaust the stack. `enter` runs
// before a node's children, and returning false skips them. `leave`, when given, runs after the
// subtree, also when the children were skipped. The siblings of `top` are never visited. For
// <p>a<b>c</b></p> from p the order is: enter p, enter a, leave a, enter b, enter c, leave c,
// leave b, leave p.
void walk(xmlNode* top, const std::function<bool(xmlNode*)>& enter, const std::function<void(xmlNode*)>& leave) {
    if (!top) return;
    xmlNode* node = top;
    while (true) {
        if (enter(node) && node->children) {
            node = node->children;
            continue;
        }
        // Leave the node, then its finished ancestors, until one has a next sibling.
        while (true) {
            if (leave) leave(node);
            if (node == top) return;
            if (node->next) {
                node = node->next;
                break;
            }
            // Climb to the parent; the next turn of the loop leaves it, after all its children.
            node = node->parent;
        }
    }
}

// Empty for null, for non-element nodes and for nameless elements, so any comparison with a tag
// name fails.
std::string_view tagName(const xmlNode* node) {
    return node && node->type == XML_ELEMENT_NODE && node->name ? std::string_view(text(node->name)) : std::string_view();
}

bool hasTag(const xmlNode* node, std::string_view name) { return tagName(node) == name; }

// Returns an empty string both when the attribute is missing and when its value is empty;
// hasAttribute tells the two apart.
std::string attribute(const xmlNode* node, const char* name) {
    if (!node || node->type != XML_ELEMENT_NODE) return {};
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string result = value ? text(value) : "";
    xmlFree(value);
    return result;
}

bool hasAttribute(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlHasProp(node, reinterpret_cast<const xmlChar*>(name));
}

bool isBlockTag(std::string_view name) { return among(name, kBlockTags); }

// Only the hidden attribute and the inline style attribute are checked. Blanks and case in the
// style are ignored, so "DISPLAY: none" also counts.
bool isHidden(const xmlNode* node) {
    if (node->type != XML_ELEMENT_NODE) return false;
    if (hasAttribute(node, "hidden")) return true;
    if (!hasAttribute(node, "style")) return false;
    const std::string style = withoutBlanksLower(attribute(node, "style"));
    return style.find("display:none") != std::string::npos || style.find("visibility:hidden") != std::string::npos;
}

// Comments, processing instructions, doctype nodes, the listed tags and hidden elements are
// invisible. Other non-element nodes, such as text, are never invisible by themselves.
bool isInvisible(const xmlNode* node) {
    if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE || node->type == XML_DTD_NODE) return true;
    if (node->type != XML_ELEMENT_NODE) return false;
    return among(tagName(node), kInvisibleTags) || isHidden(node);
}

// Skips each invisible subtree whole and adds a space at the start of every block element, so
// "a</p><p>b" gives "a b", not "ab". The raw text then goes through folded.
std::string visibleText(xmlNode* node) {
    std::string raw;
    walk(
        node,
        [&](xmlNode* n) {
            if (isInvisible(n)) return false;
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
                if (n->content) raw += text(n->content);
            } else if (n->type == XML_ELEMENT_NODE && isBlockTag(tagName(n))) {
                raw += ' ';
            }
            return true;
        },
        {});
    return folded(raw);
}

// Hidden descendants are dropped together with their contents, but `node` itself is written even
// when hidden. Entity references are written back as "&name;", and comments and other node kinds
// are left out.
std::string outerHtml(xmlNode* node, const ImageSource& imageSource) {
    std::string out;
    walk(
        node,
        [&](xmlNode* n) {
            switch (n->type) {
            case XML_ELEMENT_NODE:
                // Hidden elements are skipped here and again in the leave callback, so no closing
                // tag is written without its opening one.
                if (n != node && isHidden(n)) return false;
                writeOpenTag(out, n, imageSource);
                return true;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (!n->content) return false;
                // Scripts and styles keep their text as it was.
                if (hasTag(n->parent, "script") || hasTag(n->parent, "style")) out += text(n->content);
                else appendEscaped(out, text(n->content), false);
                return false;
            case XML_ENTITY_REF_NODE:
                out += '&';
                out += text(n->name);
                out += ';';
                return false;
            default:
                return false;
            }
        },
        [&](xmlNode* n) {
            // No closing tag for non-elements, for void tags, or for hidden elements whose opening
            // tag was never written.
            if (n->type != XML_ELEMENT_NODE || among(tagName(n), kVoidTags) || (n != node && isHidden(n))) return;
            out += "</";
            out += tagName(n);
            out += '>';
        });
    return out;
}

// Returns an absolute address, or empty when the resolved result has no host, as with a relative
// result or a failed build.
std::string resolveAddress(const std::string& base, const std::string& reference) {
    const auto build = [&](const std::string& ref) {
        xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(ref.c_str()),
                                     base.empty() ? nullptr : reinterpret_cast<const xmlChar*>(base.c_str()));
        std::string result = built ? text(built) : "";
        xmlFree(built);
        return result;
    };
    std::string result = build(reference);
    // xmlBuildURI gave nothing, so it is tried once more on a percent-escaped copy. The listed
    // reserved characters and '%' are kept, so the address's structure and its existing escapes
    // survive.
    if (result.empty()) {
        // Blanks and non-ASCII bytes in a link are legal in pages, not in an address.
        xmlChar* escaped = xmlURIEscapeStr(reinterpret_cast<const xmlChar*>(reference.c_str()),
                                           reinterpret_cast<const xmlChar*>(":/?#[]@!$&'()*+,;=%~"));
        if (escaped) result = build(text(escaped));
        xmlFree(escaped);
    }
    return hostOf(result).empty() ? std::string() : result;
}

// The server part is lowercased, and the port is not included. The result is empty when the
// address does not parse or has no server.
std::string hostOf(const std::string& address) {
    xmlURI* uri = xmlParseURI(address.c_str());
    std::string host;
    if (uri && uri->server) host = uri->server;
    xmlFreeURI(uri);
    return bytes::lowerAscii(host);
}

}  // namespace autofind
