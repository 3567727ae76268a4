#!/usr/bin/env bash
# The main job: sets up, builds and runs what exists of the system under a scratch root, then
# prints what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default
exec build/default/tools/demo/vp_demo "$@"
