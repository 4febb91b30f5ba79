// The address helpers: taking a page address apart and making links absolute against it.
#pragma once

#include <string>

// The text before its last "." (searched in the whole text); unchanged when it has none.
std::string cutextension(const std::string& text);
// "." + the extension of the address's last part, or empty (a query, a folder or no extension).
std::string getextension(const std::string& address);
// 1-based position of the last byte equal to the first byte of `character`; 0 when none.
int lastcharpos(const std::string& character, const std::string& text);
// The part after the last "/" or "\"; the whole text when it has neither.
std::string getlastpart(const std::string& address);
// The address with its extension and page-number suffix (after the next-page marker) removed.
std::string getpagingbase(const std::string& address, const std::string& marker);
// The page name of the address: the cleaned last part ("vkf"), the mode word, or the name stem.
std::string getpagename(const std::string& address, const std::string& modeWord, const std::string& marker);

// The address up to, not including, the first "/" after a "." (scheme and host name);
// the whole address when there is no such "/".
std::string gethostpart(const std::string& address);
// The address's scheme with its colon ("http:", "https:"); "http:" when it names none.
std::string schemeOf(const std::string& address);

// One link of a page made absolute against the page's address: "./" and a bare name go
// into the page's folder, "//" takes the page's scheme, a single "/" the page's host.
std::string absoluteLink(const std::string& link, const std::string& pageAddress);
// Every link of a markup text (an attribute value in double quotes) made absolute against
// the page's address. Parent references ("../") climb from the page's folder, never above
// the host.
std::string absoluteLinks(const std::string& markup, const std::string& pageAddress);

// True for an address the desktop may open as a web page: "http://" or "https://" (in any
// case), then a host, and no blank or control byte anywhere.
bool isWebAddress(const std::string& text);
