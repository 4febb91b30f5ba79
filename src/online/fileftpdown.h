// Fetching an address into a file, resuming a transfer that was cut off.
#pragma once

#include <cstdint>
#include <string>

struct AppContext;

// The address a download goes to: "http://" put in front unless it holds one.
std::string downloadAddress(const std::string& address);

// Fetches `address` into the file `destPath` through the partial file destPath + "~1".
// Flag 1 writes the hand-off list file just before the transfer. maxBytes > 0 ends a
// transfer once the file would grow past it (a failed transfer). Returns destPath when
// the file was fetched (or when the probe found no address record for the host),
// "error" when the partial file cannot be opened, and empty otherwise. A failing second
// HEAD of a resumption throws HttpError.
std::string fileftpdown(AppContext& ctx, const std::string& address, const std::string& destPath, int flag,
                        std::int64_t maxBytes = 0);
