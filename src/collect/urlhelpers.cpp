// Text and address helpers.
#include "collect/urlhelpers.h"

std::string replaceall(const std::string&, const std::string&, const std::string& text) { return text; }
std::string replacealln(const std::string&, const std::string&, const std::string& text, int) { return text; }
std::string cutextension(const std::string& text) { return text; }
std::string getextension(const std::string&) { return {}; }
int lastcharpos(const std::string&, const std::string&) { return 0; }
std::string getlastpart(const std::string& address) { return address; }
std::string getpagingbase(const std::string& address, const std::string&) { return address; }
std::string getpagename(const std::string&, const std::string&, const std::string&) { return {}; }
