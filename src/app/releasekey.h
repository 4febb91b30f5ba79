// The public key built into the program, which a downloaded program update must be signed with.
#pragma once

#include <string>

// PEM text of the Ed25519 public key: the maintainer's for a release build, the build
// folder's development key otherwise.
const std::string& builtInReleaseKey();
