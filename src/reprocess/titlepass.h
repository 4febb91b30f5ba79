// The title pass: a title cut from each listed page by the title code lists is written into its title element.
#pragma once

struct AppContext;

// "网页标题处理为网页title": cuts each listed page's title with ComboBox3/ComboBox4 and writes it into
// the page's <title> element; pages without a title or without that element are left untouched.
void Button17Click(AppContext& ctx);
