// The replace pass and the delete pass over the files of the list file.
#pragma once

struct AppContext;

// " 替换处理": the four find-and-replace pairs on every listed file; each file is saved in line-list form.
void Button15Click(AppContext& ctx);
// "删除处理": the three delete-between-markers rules on every listed file, each rewriting it only when it removed a block.
void Button27Click(AppContext& ctx);
