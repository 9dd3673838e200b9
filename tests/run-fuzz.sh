#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time from its
# seed corpus. Fails when any target crashes, leaks or trips a sanitizer.
#   FUZZ_SECONDS  time per target (default 30)
#   FUZZ_BUILD    build directory (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD:-build-fuzz}

targets=()
for source in tests/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DDESK_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
  # New inputs go to a scratch directory, so the committed seeds stay as they are.
  scratch=$(mktemp -d)
  seeds=()
  [ -d "tests/fuzz/corpus/$target" ] && seeds=("tests/fuzz/corpus/$target")
  echo "=== fuzz_$target for ${seconds}s"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crash-$target-" "$scratch" "${seeds[@]}" 2>"$build/fuzz_$target.log"; then
    tail -n 60 "$build/fuzz_$target.log"
    echo "FAILED: fuzz_$target (input saved under $build/crash-$target-*)"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz_$target.log" || true
  fi
  rm -rf "$scratch"
done
exit $status
