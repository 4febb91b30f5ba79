#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
JOBS="$(nproc)"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
(cd build && QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 ctest --output-on-failure -j "$JOBS")
# The Debian package of that build, its programs run from the unpacked package.
bash packaging/checkpackage.sh build

# The engine again under AddressSanitizer and UBSan, without the window, built with clang and its
# rooms instrumented for libFuzzer; then every fuzz target runs 30 s, two at a time (about 1.5 min).
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCHENGYUE_GUI=OFF \
  -DCHENGYUE_SANITIZE=ON -DCHENGYUE_FUZZ=ON >/dev/null
cmake --build build-sanitize -j "$JOBS"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$JOBS")
bash scripts/fuzz.sh build-sanitize 30
