// The time as the program writes it into files and records: local time, "YYYY-MM-DD hh:mm:ss".
#pragma once

#include <ctime>
#include <string>

std::string localTimestamp(std::time_t when);
