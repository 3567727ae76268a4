#!/usr/bin/env bash
# build.sh [default|asan|tsan|fuzz] [TARGET...]: configures and builds one configuration under
# build/<name> (all of it, or the targets named).
set -euo pipefail
cd "$(dirname "$0")/.."
cfg=${1:-default}
shift || true
jobs=${VP_JOBS:-$(nproc)}
case "$cfg" in
  default) args=() ;;
  asan) args=(-DVP_SANITIZE=address -DVP_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan) args=(-DVP_SANITIZE=thread -DVP_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  fuzz) args=(-DVP_FUZZ=ON -DVP_SANITIZE=address -DVP_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
              -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *) echo "build.sh: unknown configuration $cfg" >&2; exit 2 ;;
esac
cmake -S . -B "build/$cfg" -G Ninja "${args[@]}" >/dev/null
ninja -C "build/$cfg" -j "$jobs" "$@"
