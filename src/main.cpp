// Program entry: the one-instance rule, then the main window.
#include "mainform.h"

int main(int argc, char** argv) { return runChengyue(argc, argv); }
