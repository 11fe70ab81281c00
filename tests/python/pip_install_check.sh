#!/usr/bin/env bash
# Installs the package as a user does (pip, Debian's setuptools, no build
# isolation, nothing downloaded) into a temporary folder, and checks that the
# installed module makes the tool's bytes.
#   pip_install_check.sh REPO PYTHON TOOL
set -euo pipefail
repo=$1 py=$2 tool=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$repo"
JOBS=${JOBS:-4} "$py" -m pip install --no-build-isolation --no-deps --no-cache-dir -q \
  --target "$tmp/site" . 2>&1 | grep -v "Running pip as the 'root' user" || true
test -f "$tmp/site/sarnovi/__init__.py"
cd "$tmp"
PYTHONPATH="$tmp/site" PYTHONDONTWRITEBYTECODE=1 SARNOVI_TOOL="$tool" "$py" -m pytest -q \
  -p no:cacheprovider "$repo/tests/python/test_same_as_tool.py" \
  -k "landmark_print_equals or resample_equals or hum_equals or encrypt"
PYTHONPATH="$tmp/site" PYTHONDONTWRITEBYTECODE=1 SARNOVI_TOOL="$tool" "$py" -m pytest -q \
  -p no:cacheprovider "$repo/tests/python/test_matcher.py"
PYTHONPATH="$tmp/site" "$py" -c 'import sarnovi, sys; assert sarnovi.__file__.startswith(sys.argv[1])' "$tmp/site"
