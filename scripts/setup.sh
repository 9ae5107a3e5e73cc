#!/usr/bin/env bash
# Installs every Debian package the project needs (only what is missing),
# then the page's npm packages. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format clang-16 libclang-rt-16-dev llvm-16
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler
  libssl-dev openssl
  libgdal-dev gdal-bin libproj-dev libsqlite3-dev
  libhdf5-dev libaec-dev libseccomp-dev
  libzip-dev libarchive-dev libzstd-dev libbz2-dev zlib1g-dev zstd bzip2
  libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth
  libsecret-1-dev gnome-keyring dbus dbus-x11 libsecret-tools libgcr-3-dev
  libtomlplusplus-dev nlohmann-json3-dev libpugixml-dev
  libfmt-dev libspdlog-dev libre2-dev libfast-float-dev uuid-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsegyio-dev
  libtinyobjloader-dev
  locales
  nodejs npm
)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# node and npm may come from outside Debian on a developer machine.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The readers' tests import numbers under a comma-decimal locale, as the desktop shell adopts the
# user's locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
