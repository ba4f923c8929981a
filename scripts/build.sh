#!/usr/bin/env bash
# Configures and builds into build/ with Ninja and ccache.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# ccache hits across checkouts in other folders (CI's fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
if [ ! -f build/build.ninja ]; then
  # CI builds with every warning as an error.
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CI:+-DJOX_WARNINGS_AS_ERRORS=ON}
fi
cmake --build build --parallel "$(nproc)" "$@"
