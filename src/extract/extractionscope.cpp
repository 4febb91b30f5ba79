// The parts of the main window that extraction reads and changes.
#include "extract/extractionscope.h"

#include "state/appcontext.h"

ExtractionScope::ExtractionScope(AppContext& ctx)
    : settings(ctx.settings),
      library(ctx.library),
      article(ctx.article),
      folders(ctx.folders),
      stop(ctx.window.CheckBox2),
      host(ctx.host),
      browser(ctx.WebBrowser2) {}
