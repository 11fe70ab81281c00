#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests, the tools and
# the benchmarks use. Runs as root (or through sudo when it is there).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
PKGS=(
  build-essential g++ clang clang-format libclang-rt-14-dev cmake ninja-build git ca-certificates
  pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  android-liblog-dev
  openjdk-17-jdk-headless junit5
  libsndfile1-dev libcli11-dev nlohmann-json3-dev
  python3 python3-numpy python3-scipy python3-matplotlib
  sox valgrind
  qemu-user g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
  libssl-dev libchromaprint-dev libaubio-dev libsamplerate0-dev libsoxr-dev
  libsmf-dev abcmidi python3-mido
)
if [ "${SARNOVI_EXTRA_PKGS:-}" != "" ]; then
  # shellcheck disable=SC2206
  PKGS+=(${SARNOVI_EXTRA_PKGS})
fi
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
