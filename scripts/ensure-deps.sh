#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
#   scripts/ensure-deps.sh             the build's and the tests' packages
#   scripts/ensure-deps.sh PKG [PKG..] those packages instead (the benchmarks', the docs')
set -euo pipefail

optional=()
if [ $# -gt 0 ]; then
  packages=("$@")
else
  packages=(g++ cmake make pkg-config libgtest-dev libpng-dev libspng-dev libcli11-dev
            nlohmann-json3-dev python3 python3-pil libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin clang libclang-rt-14-dev
            pandoc libwebp-dev libgif-dev libxcursor-dev x11-apps libstb-dev python3-jsonschema zsh fish)
  # Wanted by the tests but not needed: the web-page preview is checked in a headless browser,
  # and that test skips where none can be installed.
  optional=(chromium)
fi

missing_of() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_optional < <(missing_of "${optional[@]+"${optional[@]}"}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  if [ ${#missing[@]} -eq 0 ]; then
    echo "Not installed (optional, needs root): ${missing_optional[*]}" >&2
    exit 0
  fi
  echo "Cannot install without root or sudo. Please run:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
install() {
  "${sudo[@]}" apt-get install -y -qq "$@" >/dev/null 2>&1 ||
    { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq "$@" >/dev/null; }
}
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  install "${missing[@]}" || {
    echo "Installing failed. Please run: apt-get install -y ${missing[*]}" >&2
    exit 1
  }
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  echo "Installing optional packages: ${missing_optional[*]}"
  install "${missing_optional[@]}" || echo "Not installed (optional): ${missing_optional[*]}" >&2
fi
