// A Browser for engine tests: records what the engine asks of it and shows preset pages.
#pragma once

#include "state/browser.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct FakeBrowser : Browser {
    // What the engine did.
    std::vector<std::string> navigations;
    std::vector<bool> designModes;                               // every design-mode switch, in order
    std::vector<std::pair<std::string, std::string>> bodyStyles;  // property, value
    int saveCommands = 0;

    // What the browser shows.
    std::string currentLocation = "about:blank";
    bool document = false;                       // becomes true at the first navigation
    std::vector<std::string> pageLinks;          // the links of the shown document
    std::map<std::string, std::string> pages;    // body HTML (GBK) by address
    bool failing = false;                        // every document call throws, as a page changing under the caller

    void navigate(const std::string& address) override {
        navigations.push_back(address);
        currentLocation = address;
        document = true;
    }
    std::string location() override { return currentLocation; }
    bool hasDocument() override { return document; }
    std::vector<std::string> links() override {
        check();
        return pageLinks;
    }
    std::string bodyHtml() override {
        check();
        const auto page = pages.find(currentLocation);
        return page == pages.end() ? std::string() : page->second;
    }
    void setDesignMode(bool on) override {
        check();
        designModes.push_back(on);
    }
    void setBodyStyle(const std::string& property, const std::string& value) override {
        check();
        bodyStyles.emplace_back(property, value);
    }
    void saveCommand() override { ++saveCommands; }

private:
    void check() const {
        if (failing) throw std::runtime_error("the document went away");
    }
};
