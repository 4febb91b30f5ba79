// A page parsed by libxml2's tolerant HTML parser: walking its nodes without recursion,
// their visible text, writing an element back as HTML, and addresses resolved against the page.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <string>
#include <string_view>

namespace autofind {

class HtmlPage {
public:
    // Parses the page's own bytes, read as UTF-8 or else as GB18030 (a superset of GBK)
    // whatever the page declares; broken markup is repaired as a browser would, never refused.
    HtmlPage(std::string_view pageBytes, bool utf8);
    ~HtmlPage();
    HtmlPage(const HtmlPage&) = delete;
    HtmlPage& operator=(const HtmlPage&) = delete;

    // The document node, or null for an empty page. Walks start here, not at the root
    // element: after a stray </html> the parser puts the rest of the page in further
    // top-level elements beside the first.
    xmlNode* document() const;

private:
    xmlDoc* m_doc = nullptr;
};

// Visits the subtree of `top` in document order. `enter` is called on each node and
// returns whether to go into its children; `leave`, when given, is called on each node
// after its children. Deeply nested pages (thousands of unclosed tags) never exhaust the stack.
void walk(xmlNode* top, const std::function<bool(xmlNode*)>& enter, const std::function<void(xmlNode*)>& leave);

bool isDocument(const xmlNode* node);

// The element's tag name in lower case ("" for other nodes).
std::string_view tagName(const xmlNode* node);
bool hasTag(const xmlNode* node, std::string_view name);
// An attribute's value; empty when absent.
std::string attribute(const xmlNode* node, const char* name);
bool hasAttribute(const xmlNode* node, const char* name);

// Whether elements of this tag start a new line of text (div, p, td, li, br, h1 …).
bool isBlockTag(std::string_view name);

// Whether the element is hidden by its own style (display:none, visibility:hidden) or the
// hidden attribute.
bool isHidden(const xmlNode* node);
// Whether the node never reaches the reader as text: comments, scripts, styles, form
// controls, frames, the head, and hidden elements.
bool isInvisible(const xmlNode* node);

// The visible text of a subtree, blocks apart, with every run of blanks (also U+00A0 and
// U+3000) folded to one space and none at either end; UTF-8.
std::string visibleText(xmlNode* node);

// The element and its subtree written back as HTML in UTF-8, comments and hidden elements
// left out.
// `imageSource`, when given, names the address each <img> is written with ("" keeps its own src).
using ImageSource = std::function<std::string(const xmlNode* img)>;
std::string outerHtml(xmlNode* node, const ImageSource& imageSource = {});

// `reference` resolved against `base` (RFC 3986); empty when either is not an address.
std::string resolveAddress(const std::string& base, const std::string& reference);
// The host of an absolute address in lower case, or empty.
std::string hostOf(const std::string& address);

}  // namespace autofind
