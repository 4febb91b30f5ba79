// The main window. (Filled in with the window layout.)
#pragma once

int runChengyue(int argc, char** argv);
