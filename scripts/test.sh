#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests, the real
# binary over HTTP and UDP in network namespaces, the page in Debian's
# Chromium, the same again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the fuzz targets for a bounded time, and the Windows executable and its
# setup program under Wine.
set -u
cd "$(dirname "$0")/.."
scripts/deps.sh chromium clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix nsis ola wine wine64 || exit 1
npm ci --no-audit --no-fund --loglevel=error || exit 1

failed=()
step() {
  local name=$1
  shift
  echo "::: $name"
  local started=$SECONDS
  if "$@"; then
    echo "::: $name passed in $((SECONDS - started)) s"
  else
    echo "::: $name FAILED after $((SECONDS - started)) s"
    failed+=("$name")
  fi
}

step "layers" scripts/check-layers.sh
step "build" scripts/build.sh build || true
step "unit tests" build/unit_tests --gtest_brief=1
step "page, process and browser tests" env DESK_BIN="$PWD/build/orvanteel-desk" tests/run-node-tests.sh

# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer serves
# the unit tests, the process tests and the fuzz targets.
step "sanitizer build" scripts/build.sh build-asan -DCMAKE_CXX_COMPILER=clang++ -DDESK_FUZZ=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
step "unit tests (sanitizers)" build-asan/unit_tests --gtest_brief=1
step "process tests (sanitizers)" env DESK_BIN="$PWD/build-asan/orvanteel-desk" tests/run-node-tests.sh tests/process/*.test.mjs
step "fuzzing" env FUZZ_BUILD=build-asan tests/run-fuzz.sh

step "windows build" scripts/build.sh build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DDESK_TESTS=OFF
step "windows installer" scripts/package-windows.sh
step "windows executable and installer under wine" env DESK_EXE="$PWD/build-windows/orvanteel-desk.exe" \
  DESK_SETUP="$PWD/build-windows/orvanteel-desk-setup.exe" tests/run-node-tests.sh tests/wine/*.test.mjs

if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All tests passed."
