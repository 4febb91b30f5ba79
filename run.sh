#!/usr/bin/env bash
# Installs what is missing, builds, and starts the collector.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target chengyue
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Run it on a desktop session, or under a virtual display:"
  echo "  sudo apt-get install -y xvfb && xvfb-run -a ./build/chengyue"
  echo "or without any window system: QT_QPA_PLATFORM=offscreen ./build/chengyue"
  exit 1
fi
exec ./build/chengyue "$@"
