#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# With --bench also those the benchmarks compare with (netbench runs a Scrapy spider when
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

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
