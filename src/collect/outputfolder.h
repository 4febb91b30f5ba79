// The output folder buttons: choosing the folder and opening it.
#pragma once

struct AppContext;

void Button2Click(AppContext& ctx);    // "浏览": choose the output folder, stored at once
void Button30Click(AppContext& ctx);   // "打开": open the output folder, creating it first
