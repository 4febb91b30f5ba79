#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# The attack suite also runs the server behind Debian's nginx when it finds the program: the
# package is unpacked into the user's cache, never installed, so no web server is started on
# this machine. With --bench also those the benchmarks compare with (netbench runs a Scrapy spider when
# python3-scrapy is there, and carries on without it).
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libqt6webenginecore6-bin libqt6sql6-sqlite
  qt6-translations-l10n
  libcurl4-openssl-dev libssl-dev zlib1g-dev libgtest-dev libcpp-httplib-dev libxml2-dev
  python3-readability
  fonts-wqy-microhei
  python3
  # the Debian package, the icon sizes and the checks of the desktop files
  dpkg-dev file librsvg2-bin desktop-file-utils appstream
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(python3-scrapy)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# nginx for the attack suite's front-server probes (see server/CMakeLists.txt).
NGINX_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/chengyue/nginx"
if [ ! -x /usr/sbin/nginx ] && [ ! -x "$NGINX_CACHE/usr/sbin/nginx" ]; then
  scratch="$(mktemp -d)"
  if (cd "$scratch" && { apt-get download -q nginx >/dev/null 2>&1 || {
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null && apt-get download -q nginx; }; }); then
    mkdir -p "$NGINX_CACHE"
    dpkg-deb -x "$scratch"/nginx_*.deb "$NGINX_CACHE"
  else
    echo "nginx could not be downloaded: the attack suite will skip its front-server probes"
  fi
  rm -rf "$scratch"
fi
