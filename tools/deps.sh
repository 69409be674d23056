#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config python3 binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev libtiff-dev libgif-dev
  libssl-dev liblua5.4-dev duktape-dev
  # one package a line from here on
  lld
  libswscale-dev
  libglm-dev
  nlohmann-json3-dev
  libdeflate-dev
  libfmt-dev
  libc6
  libfreetype-dev
  fonts-dejavu-core
  fonts-noto-cjk
  fonts-unifont
  libpixman-1-dev
  libanthy-dev
  libflac-dev
  libavcodec-dev
  liblitehtml-dev
  libgumbo-dev
  libfontconfig1-dev
  libharfbuzz-dev
  libfribidi-dev
  libseccomp-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
