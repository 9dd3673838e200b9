#!/usr/bin/env bash
# Builds the Windows executable and its per-user setup program,
# build-windows/orvanteel-desk-setup.exe, with Debian's MinGW-w64 and NSIS.
# The version is the one in CMakeLists.txt's project(), which the executable's
# version information also carries.
#
# For tests only: DESK_SETUP_EXE packages an executable built elsewhere (no
# build), DESK_SETUP_VERSION names its version and DESK_SETUP_OUT the setup
# file to write.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh g++-mingw-w64-x86-64-posix nsis

version=$(sed -n 's/^project([A-Za-z_]* VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt's project()" >&2; exit 1; }
exe=${DESK_SETUP_EXE:-}
if [ -z "$exe" ]; then
  scripts/build.sh build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DDESK_TESTS=OFF
  exe=build-windows/orvanteel-desk.exe
fi
version=${DESK_SETUP_VERSION:-$version}
out=${DESK_SETUP_OUT:-build-windows/orvanteel-desk-setup.exe}
mkdir -p "$(dirname "$out")"

makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DEXE=$(realpath "$exe")" "-DICON=$PWD/assets/favicon.ico" "-DOUTFILE=$(realpath "$out")" \
  packaging/windows/orvanteel-desk-setup.nsi
echo "$out ($version, $(stat -c %s "$out") bytes)"
