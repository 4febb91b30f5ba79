#!/usr/bin/env bash
# Builds the Debian package of a build folder and unpacks it into a scratch folder: its
# programs must answer from there, and the server must start on the demo data installed
# beside it. Usage: packaging/checkpackage.sh BUILD_FOLDER
set -euo pipefail
BUILD="$1"

rm -f "$BUILD"/chengyue_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
UNPACKED="$(mktemp -d)"
SERVER_PID=""
trap 'if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi; rm -rf "$UNPACKED"' EXIT
dpkg-deb -x "$BUILD"/chengyue_*.deb "$UNPACKED"

"$UNPACKED/usr/bin/chengyue-rules" --version
"$UNPACKED/usr/bin/chengyue-server" --help >/dev/null

"$UNPACKED/usr/bin/chengyue-server" --port 0 --state "$UNPACKED/state" >"$UNPACKED/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 50); do
  if grep -q '^listening on' "$UNPACKED/server.log" || ! kill -0 "$SERVER_PID" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! grep -q '^listening on' "$UNPACKED/server.log"; then
  echo "the unpacked chengyue-server did not start:" >&2
  cat "$UNPACKED/server.log" >&2
  exit 1
fi
echo "package $(basename "$BUILD"/chengyue_*.deb): programs answer, server starts on its installed data"
