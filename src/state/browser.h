// One embedded browser as the engine sees it. The window's adapter answers each
// call when it has the result, pumping events meanwhile, so callers stay simple.
#pragma once

#include <string>
#include <vector>

class Browser {
public:
    virtual ~Browser() = default;
    virtual void navigate(const std::string& address) = 0;
    virtual std::string location() = 0;                  // the current address, "about:blank" when none
    virtual bool hasDocument() = 0;
    // Every <a> and <area> with an address, resolved to absolute, in document order.
    virtual std::vector<std::string> links() = 0;
    // The body's inner HTML, converted from the browser's text to GBK (the system code page).
    virtual std::string bodyHtml() = 0;
    virtual void setDesignMode(bool on) = 0;
    virtual void setBodyStyle(const std::string& property, const std::string& value) = 0;
    virtual void saveCommand() = 0;                      // the browser's Save command; may do nothing
};
