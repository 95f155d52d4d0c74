#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
#   scripts/ensure-deps.sh             the build's and the tests' packages
#   scripts/ensure-deps.sh PKG [PKG..] those packages instead (the benchmarks', the docs')
set -euo pipefail

if [ $# -gt 0 ]; then
  packages=("$@")
else
  packages=(g++ cmake make pkg-config libgtest-dev libpng-dev libspng-dev libcli11-dev
            nlohmann-json3-dev python3 python3-pil libgdk-pixbuf-2.0-dev clang libclang-rt-14-dev
            pandoc libwebp-dev libgif-dev libxcursor-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "Cannot install without root or sudo. Please run:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null; then
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null || {
    echo "Installing failed. Please run: apt-get install -y ${missing[*]}" >&2
    exit 1
  }
fi
