// The title pass: a title cut from each listed page by the title code lists is written into its title element.
#include "reprocess/titlepass.h"

#include "base/bytes.h"
#include "base/files.h"
#include "extract/cutting.h"
#include "reprocess/listfile.h"
#include "state/appcontext.h"

#include <optional>
#include <string>

namespace {

// The page (in line-list form) with the text of its title element replaced by `title`; nothing when
// the page has no "<title>" after its first byte or no "</title>" after it.
std::optional<std::string> withTitle(const std::string& page, const std::string& title) {
    static constexpr std::string_view kOpen = "<title>";
    const size_t open = bytes::findNoCase(page, kOpen);
    // A page that starts with the element is left alone.
    if (open == std::string::npos || open == 0) return std::nullopt;
    const std::string rest = bytes::toLineList(std::string_view(page).substr(open + kOpen.size()));
    const size_t close = bytes::findNoCase(rest, "</title>");
    if (close == std::string::npos) return std::nullopt;
    // The opening tag is written in lower case; the old title goes, the page's own closing tag stays.
    return page.substr(0, open) + std::string(kOpen) + title + rest.substr(close);
}

}  // namespace

void Button17Click(AppContext& ctx) {
    runListedFilePass(ctx, [&ctx](const std::string& path) {
        const std::string page = bytes::toLineList(files::readOrThrow(path));
        const std::string title =
            clwebstr(ctx, page, ctx.settings.ComboBox3.items, ctx.settings.ComboBox4.items, 3, path);
        if (title.empty() || title == "no") return;
        if (const auto changed = withTitle(page, title)) files::writeWholeUnsynced(path, *changed);
    });
}
