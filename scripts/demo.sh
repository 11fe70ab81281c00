#!/usr/bin/env bash
# The main job: installs what is needed, builds the library and runs it on the
# bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target sarnovi_demo
build/tools/sarnovi_demo "$@"
