// The parts of the main window that extraction reads and changes, so that the article writer
// and the rule cuts reach no more of the window than they need.
#pragma once

#include "base/bound.h"

struct AppContext;
struct AppFolders;
struct ArticleState;
struct CollectorSettings;
struct RuleLibrary;
class Browser;
class Host;

struct ExtractionScope {
    CollectorSettings& settings;  // the rules and options; the smart rule sets the next-page marker
    RuleLibrary& library;         // the smart rule's library and the row it matched last
    ArticleState& article;        // the article under way and the run's list files
    const AppFolders& folders;    // the template's folder and the default output folder
    const BoundFlag& stop;        // the stop box "停止处理"
    Host* host;                   // the collection log; may be missing
    Browser* browser;             // the collection browser, the page's source in the retry pass; may be missing

    // The window's parts. Handlers hold the whole context and pass it on as it is.
    ExtractionScope(AppContext& ctx);
};
