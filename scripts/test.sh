#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the default build, then ASan/UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${VP_JOBS:-$(nproc)}
status=0
for cfg in default asan; do
  echo "=== build $cfg"
  bash scripts/build.sh "$cfg"
  echo "=== test $cfg"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  if ! ctest --test-dir "build/$cfg" --output-on-failure -j "$jobs" --timeout 600; then
    status=1
  fi
done
exit $status
