#!/usr/bin/env bash
# Builds the Debian packages of a release build (cpack) and installs them with
# `apt-get install ./FILE.deb` into a clean Debian 12 root, then runs the tool
# there on audio made here and compares its print with the build's own.
#
# scripts/deb-test.sh [BUILD_DIR]   (default: build; run as root)
#
# The clean root (debootstrap --variant=minbase bookworm) is made once and
# kept as a tarball in $SARNOVI_DEBROOT_CACHE (default
# /var/cache/sarnovi/debroot); each run unpacks a fresh copy. Downloaded
# packages are kept there too, so a later run downloads nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cache=${SARNOVI_DEBROOT_CACHE:-/var/cache/sarnovi/debroot}
mirror=${SARNOVI_DEBIAN_MIRROR:-http://deb.debian.org/debian}
log=${SARNOVI_LOG_DIR:-$build/logs}
mkdir -p "$cache/archives/partial" "$log"

if [ "$(id -u)" -ne 0 ]; then
  echo "deb-test: needs root (debootstrap, chroot); skipped"
  exit 0
fi

echo "deb-test: packages (cpack)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >"$log/cpack.log" 2>&1 || { tail -20 "$log/cpack.log"; exit 1; }
ls "$build"/*.deb >/dev/null

if [ ! -s "$cache/root.tar" ]; then
  echo "deb-test: clean bookworm root (debootstrap, once; kept in $cache)"
  tmp=$(mktemp -d)
  debootstrap --variant=minbase bookworm "$tmp/root" "$mirror" >"$log/debootstrap.log" 2>&1 ||
    { tail -20 "$log/debootstrap.log"; rm -rf "$tmp"; exit 1; }
  rm -rf "$tmp"/root/var/cache/apt/archives/*.deb
  tar -C "$tmp/root" -cf "$cache/root.tar.part" .
  mv "$cache/root.tar.part" "$cache/root.tar"
  rm -rf "$tmp"
fi

work=$(mktemp -d /tmp/sarnovi-debroot.XXXXXX)
root=$work/root
cleanup() {
  for m in "$root/var/cache/apt/archives" "$root/proc" "$root/dev"; do
    mountpoint -q "$m" 2>/dev/null && umount -l "$m"
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$root"
tar -C "$root" -xf "$cache/root.tar"
mount --bind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$root/pkgs" "$root/data"
cp "$build"/*.deb "$root/pkgs/"

# Audio for the installed tool: a WAV (libsndfile) and an MP3 (FFmpeg).
sox -n -r 44100 -c 2 -b 16 "$root/data/song.wav" synth 4 pluck C3 pluck E3 pluck G3 \
  tremolo 3 40 2>/dev/null
ffmpeg -hide_banner -loglevel error -y -i "$root/data/song.wav" "$root/data/song.mp3"
host_tool=$build/tools/sarnovi/sarnovi
"$host_tool" print "$root/data/song.wav" -o "$work/song.wav.print"
"$host_tool" print "$root/data/song.mp3" -o "$work/song.mp3.print"

echo "deb-test: apt-get install ./sarnovi_*.deb ./libsarnoviclient*.deb into the clean root"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  DEBIAN_FRONTEND=noninteractive "$@"; }
install_pkgs() {
  in_root sh -c 'cd /pkgs && apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 \
    ./sarnovi_*.deb ./libsarnoviclient1_*.deb ./libsarnoviclient-dev_*.deb'
}
if ! install_pkgs >"$log/deb-install.log" 2>&1; then
  in_root apt-get update >>"$log/deb-install.log" 2>&1
  install_pkgs >>"$log/deb-install.log" 2>&1 || { tail -30 "$log/deb-install.log"; exit 1; }
fi

fail=0
check() {
  if [ "$1" = "$2" ]; then echo "deb-test: ok: $3"; else echo "deb-test: FAILED: $3"; fail=1; fi
}
check "$(in_root sarnovi --version)" "sarnovi $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" \
  "sarnovi --version names the project version"
in_root sarnovi print /data/song.wav -o /data/song.wav.print
in_root sarnovi print /data/song.mp3 -o /data/song.mp3.print
check "$(md5sum <"$root/data/song.wav.print")" "$(md5sum <"$work/song.wav.print")" \
  "installed tool's WAV print equals the build's"
check "$(md5sum <"$root/data/song.mp3.print")" "$(md5sum <"$work/song.mp3.print")" \
  "installed tool's MP3 print equals the build's"
check "$(in_root sh -c 'ls /usr/lib/*/libSarnoviClient.so.1 /usr/lib/libSarnoviClient.so.1 2>/dev/null | wc -l')" "1" \
  "the library package holds libSarnoviClient.so.1"
check "$(in_root sh -c 'test -f /usr/share/man/man1/sarnovi.1* && echo yes')" "yes" "the man page is installed"
in_root sarnovi index add /data/refs.db /data/song.wav >/dev/null
check "$(in_root sarnovi match /data/refs.db /data/song.mp3 --json | grep -c '"reference":"/data/song.wav"')" "1" \
  "the installed matcher finds the MP3 in an index of the WAV"
[ $fail -eq 0 ] && echo "deb-test: 6 passed, 0 failed" || { echo "deb-test: failed"; exit 1; }
