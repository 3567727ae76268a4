#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with; only what is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libssl-dev uuid-dev libxml2-dev libcpp-httplib-dev libmicrohttpd-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  openssl curl libxml2-utils python3-zeep tcl
  clang-14 libclang-rt-14-dev iproute2 python3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
