// One walk over a parsed page: its lines of text ("runs") and its elements, with the sums the
// finder weighs (prose, noise, links, list-item marks, comment-like records).
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace autofind {

// A piece of text the reader sees as one line or paragraph: the text between two block
// boundaries (block elements and <br>).
struct Run {
    int owner = -1;          // the nearest block element holding it
    double chars = 0;        // visible characters, blanks not counted
    double linkChars = 0;    // of which inside links
    double punct = 0;        // sentence punctuation outside links
    double emphasized = 0;   // characters in bold or large type
    double start = 0;        // visible characters of the page before it
    double prose = 0;        // how much of it reads as article text
    double noise = 0;        // how much of it is navigation, labels and link lists
    int headingLevel = 0;    // 1..6 inside h1..h6
    bool marksItem = false;  // a heading, a date line or a cut-off summary: the marks of a list item
    bool isProse = false;    // more prose than noise
    // Prose that follows a line of noise (an author's name, a date) and starts a group of its
    // own, apart from the prose before it: how each comment of a thread begins.
    bool recordStart = false;
    std::string text;        // folded text, kept for short runs only
};

struct Element {
    xmlNode* node = nullptr;
    int parent = -1;
    int headingLevel = 0;
    bool emphasis = false;  // bold or large type
    // Sums over the runs inside; only block elements own runs, so inline ones have none.
    double chars = 0, linkChars = 0, prose = 0, noise = 0;
    double proseRuns = 0, recordStarts = 0;
    int firstProseRun = -1;
    int firstRun = -1, lastRun = -1;
    int ownRuns = 0;  // runs whose nearest block element it is
    // Prose of the paragraphs it holds or is the parent or grandparent of.
    double local = 0;
    int lastDescendant = -1;  // elements are listed in document order: its subtree ends here
    // Page-wide counts of text, link text and home-link text when the walk entered and left
    // it: the share of any element, inline ones included.
    double textStart = 0, textEnd = 0, linkStart = 0, linkEnd = 0, homeStart = 0, homeEnd = 0;
};

class PageAnalysis {
public:
    // Walks the document (not only its first root element: text after a stray </html> lands
    // in further top-level elements). Marks each visible element's node through _private.
    explicit PageAnalysis(xmlNode* document);

    std::vector<Element> elements;  // visible elements in document order
    std::vector<Run> runs;          // in document order
    std::string titleText;          // the first <title>, folded
    std::string metaTitle;          // og:title, folded

    // Where an element's text starts and ends, in visible characters of the page; only for
    // elements holding runs.
    double start(int element) const;
    double end(int element) const;
    int runCount(int element) const;
    bool contains(int outer, int inner) const;

private:
    void findTitleTexts(xmlNode* document);
    bool enter(xmlNode* node);
    void leave(xmlNode* node);
    void addText(std::string_view text);
    void flush();
    int groupOf(const Run& r) const;
    void sumUp();

    std::vector<int> m_open;    // elements entered and not yet left
    std::vector<int> m_blocks;  // the block elements among them
    std::vector<int> m_headings;
    int m_linkDepth = 0, m_homeDepth = 0, m_emphasisDepth = 0;
    double m_position = 0, m_linkTotal = 0, m_homeTotal = 0;
    Run m_run;
};

}  // namespace autofind
