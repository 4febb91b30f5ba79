// The in-memory rule library. (Filled in with the library file format.)
#pragma once

struct RuleLibrary {};
