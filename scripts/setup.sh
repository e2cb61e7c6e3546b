#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need. Does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config python3 clang-format
  libsdl2-dev libimgui-dev libtoml11-dev libfmt-dev libstb-dev
  zlib1g-dev libzstd-dev liblzma-dev libflac-dev libwebp-dev libxxhash-dev libssl-dev
  libgl-dev libegl-dev libgl1-mesa-dri libegl1 libegl-mesa0 xvfb xauth x11-utils
  console-setup-linux
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  xdelta3 curl tar locales
  fonts-lato fonts-noto-core fonts-noto-cjk
  libfreetype-dev fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
