// The re-extraction pass: the article writer run again, with the current rules, on the source copies of an import list.
#pragma once

struct AppContext;

// "重新处理": writes the article pages of the import list in Edit9 anew from their source copies in
// "源文件/" beside it; with CheckBox5 only the pages that are missing. Shows the progress panel meanwhile.
void Button22Click(AppContext& ctx);
