#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing),
# then configures and builds the tree in ./build. Safe to run repeatedly:
# with everything present it only runs an incremental build.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZOP_BUILD_DIR:-$here/build}

packages=(
  build-essential cmake pkg-config
  libopenscenegraph-dev openscenegraph
  libcurl4-openssl-dev ca-certificates zlib1g-dev
  openssl nghttp2-proxy curl
  duktape-dev libproj-dev proj-data libmuparser-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev time
  python3
  dpkg-dev file clang-format
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ZOP_CMAKE_ARGS:-}
fi
cmake --build "$build" -j"$jobs"
