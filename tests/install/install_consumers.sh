#!/usr/bin/env bash
# Installs the build into a staging prefix, builds the consumer outside the
# tree with find_package (shared and static) and with pkg-config, runs all
# three, and checks their prints and signatures against the installed tool.
#
# install_consumers.sh BUILD_DIR SOURCE_DIR WORK_DIR CXX
set -euo pipefail
build=$1 src=$2 work=$3 cxx=$4
rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
cmake --install "$build" --prefix "$stage" >"$work/install.log"
libdir=$(dirname "$(find "$stage" -name 'libSarnoviClient.so.1' | head -1)")

cmake -S "$src/tests/install/cmake_consumer" -B "$work/cmake" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$stage" >"$work/cmake.log"
cmake --build "$work/cmake" -j"${JOBS:-2}" >>"$work/cmake.log"

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$src/tests/install/consumer.cpp" -o "$work/consumer_pc" \
  $(pkg-config --cflags --libs sarnovi-client)

tool=$stage/bin/sarnovi
expected_sig=$("$tool" sign q=landmark)
failed=0 passed=0
for c in "$work/cmake/consumer_shared" "$work/cmake/consumer_static" "$work/consumer_pc"; do
  name=$(basename "$c")
  # The shared consumers find the staged library, not one of the build's.
  sig=$(LD_LIBRARY_PATH=$libdir "$c" "$work/$name.raw" "$work/$name.print")
  # ldd's whole output is taken first: grep -q in a pipe under pipefail can end
  # ldd with SIGPIPE and fail the check although the library was found.
  deps=$(LD_LIBRARY_PATH=$libdir ldd "$c")
  if [ "$name" != consumer_static ] && ! grep -qF "$libdir/libSarnoviClient.so.1" <<<"$deps"; then
    echo "FAILED: $name does not load the staged libSarnoviClient.so.1"; failed=$((failed + 1)); continue
  fi
  "$tool" print --raw --rate 44100 "$work/$name.raw" -o "$work/$name.tool.print"
  if [ "$sig" = "$expected_sig" ] && cmp -s "$work/$name.print" "$work/$name.tool.print"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name: signature $sig (tool: $expected_sig) or print differs from the tool's"
    failed=$((failed + 1))
  fi
done
echo "install_consumers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
