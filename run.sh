#!/usr/bin/env bash
# Installs what is missing, builds, starts the service server with the demo data and the
# collector; stops the server when the collector ends. The collector runs from a program
# folder of its own, run/ at the top of the checkout, away from the build files: its output
# lands there unless another folder is chosen in the window.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHENGYUE_GUI=ON >/dev/null
cmake --build build --target chengyue chengyue-server
# The program folder: the program, and inifile/ with the article template. What the program
# downloads into inifile/ (the rule library) and a template changed there stay across runs.
RUN_DIR="run"
mkdir -p "$RUN_DIR/inifile"
install -m 755 build/chengyue "$RUN_DIR/.chengyue.new"
mv -f "$RUN_DIR/.chengyue.new" "$RUN_DIR/chengyue"  # a program still running keeps its own file
[ -e "$RUN_DIR/inifile/model.htm" ] || cp data/inifile/model.htm "$RUN_DIR/inifile/model.htm"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Run it on a desktop session, or under a virtual display:"
  echo "  sudo apt-get install -y xvfb && xvfb-run -a ./run.sh"
  echo "or without any window system: QT_QPA_PLATFORM=offscreen ./run.sh"
  exit 1
fi

# The service server on 8765, or the next port that is free.
SERVER_LOG="build/chengyue-server.log"
SERVER_PID=""
stop_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM
for port in $(seq 8765 8784); do
  ./build/chengyue-server --port "$port" --data server/data >"$SERVER_LOG" 2>&1 &
  SERVER_PID=$!
  # Wait for its first line, or for it to end (the port is taken).
  for _ in $(seq 50); do
    if grep -q '^listening on' "$SERVER_LOG" || ! kill -0 "$SERVER_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if grep -q '^listening on' "$SERVER_LOG"; then break; fi
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
done
if [ -z "$SERVER_PID" ]; then
  echo "chengyue-server could not start:" >&2
  cat "$SERVER_LOG" >&2
  exit 1
fi
export CHENGYUE_SERVER="$(sed -n 's/^listening on //p' "$SERVER_LOG")"
echo "Service server on $CHENGYUE_SERVER (log: $SERVER_LOG); demo site: http://$CHENGYUE_SERVER/demo/news/list.html"

echo "Program folder: $PWD/$RUN_DIR (the articles land there unless another output folder is chosen)"

"./$RUN_DIR/chengyue" "$@"
