#!/usr/bin/env bash
# The gateway benchmark beside stunnel4 and haproxy: installs the two Debian packages when they
# are missing (they are the benchmark's alone: neither the build nor the tests need them), builds
# the benchmark and runs it. As root on a fresh Debian 12 machine:
#   bash bench/tlsrelay/run_relay_bench.sh [--seconds S]
set -euo pipefail
cd "$(dirname "$0")/../.."
missing=()
for p in stunnel4 haproxy; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "run_relay_bench: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # Installed for the benchmark only: no service of theirs is to run on this machine.
  for s in stunnel4 haproxy; do
    systemctl disable --now "$s" >/dev/null 2>&1 || service "$s" stop >/dev/null 2>&1 || true
  done
fi
bash scripts/setup.sh
bash scripts/build.sh default relay_bench
exec build/default/bench/tlsrelay/relay_bench --stunnel "$(command -v stunnel4 || command -v stunnel)" \
  --haproxy "$(command -v haproxy || echo /usr/sbin/haproxy)" "$@"
