#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the default build, then ASan/UBSan; then the
# concurrency tests (ctest label "concurrency") under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${VP_JOBS:-$(nproc)}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp
status=0
for cfg in default asan tsan; do
  # Under ThreadSanitizer only the concurrency tests run, so only they are built.
  targets=() labels=()
  if [ "$cfg" = tsan ]; then targets=(vp_concurrency_tests) labels=(-L concurrency); fi
  echo "=== build $cfg ${targets[*]}"
  bash scripts/build.sh "$cfg" "${targets[@]}"
  echo "=== test $cfg ${labels[*]}"
  if ! ctest --test-dir "build/$cfg" --output-on-failure -j "$jobs" --timeout 600 "${labels[@]}"; then
    status=1
  fi
done
exit $status
