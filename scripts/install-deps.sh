#!/usr/bin/env bash
# Installs the Debian 12 packages that a purpose needs. Runs as root (or
# through sudo when it is there); installs only what is missing.
#
#   scripts/install-deps.sh [PURPOSE...]      (default: all)
#
#   core     build the library with g++ and clang, and run its tests
#   tools    the desktop tool sarnovi, the matcher and their tests (audio decoding,
#            plots, SQLite, libpq and a PostgreSQL server for the tests)
#   bench    benchmarks against the peer libraries (bench/compare)
#   cross    cross builds for aarch64 and armhf, run under qemu-user
#   package  Debian packages and their install into a clean root
#   python   the Python package (pybind11 module, pip install, pytest)
#   all      every purpose above (what scripts/test.sh runs)
#
# Add a package to the group of the purpose that needs it, one per line.
# $SARNOVI_EXTRA_PKGS adds more.
set -euo pipefail

core=(
  build-essential
  g++
  clang
  clang-format
  libclang-rt-14-dev
  cmake
  ninja-build
  git
  ca-certificates
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  android-liblog-dev
  openjdk-17-jdk-headless
  junit5
  python3
  python3-numpy
  python3-scipy
  valgrind
)
tools=(
  libsndfile1-dev
  libcli11-dev
  nlohmann-json3-dev
  libavformat-dev
  libavcodec-dev
  libswresample-dev
  libavutil-dev
  python3-matplotlib
  sox
  ffmpeg
  libsqlite3-dev
  libpq-dev
  postgresql
)
bench=(
  libssl-dev
  libchromaprint-dev
  libaubio-dev
  libsamplerate0-dev
  libsoxr-dev
)
cross=(
  qemu-user
  g++-aarch64-linux-gnu
  g++-arm-linux-gnueabihf
)
python=(
  python3-dev
  python3-pybind11
  pybind11-dev
  python3-pytest
  python3-setuptools
  python3-wheel
  python3-pip
  python3-venv
  python3-soundfile
)
package=(
  dpkg-dev
  debootstrap
  fakeroot
)

purposes=("$@")
[ ${#purposes[@]} -eq 0 ] && purposes=(all)
pkgs=()
for p in "${purposes[@]}"; do
  case "$p" in
    core) pkgs+=("${core[@]}") ;;
    tools) pkgs+=("${core[@]}" "${tools[@]}") ;;
    bench) pkgs+=("${core[@]}" "${bench[@]}") ;;
    cross) pkgs+=("${core[@]}" "${cross[@]}") ;;
    package) pkgs+=("${core[@]}" "${tools[@]}" "${package[@]}") ;;
    python) pkgs+=("${core[@]}" "${tools[@]}" "${python[@]}") ;;
    all) pkgs+=("${core[@]}" "${tools[@]}" "${bench[@]}" "${cross[@]}" "${package[@]}"
                "${python[@]}") ;;
    *) echo "install-deps: unknown purpose '$p' (core, tools, bench, cross, package, python, all)" >&2
       exit 2 ;;
  esac
done
if [ "${SARNOVI_EXTRA_PKGS:-}" != "" ]; then
  # shellcheck disable=SC2206
  pkgs+=(${SARNOVI_EXTRA_PKGS})
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
missing=()
for p in $(printf '%s\n' "${pkgs[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi
