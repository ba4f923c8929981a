#!/usr/bin/env bash
# Chain crypto benchmark: signing a one-action transaction (goal under 1 ms) and decrypting a key file
# with N=2^18, r=8, p=1 (goal under 2 s), pinned to one core.
#   bench/chain/run.sh [build_dir]      (default build/; needs libbenchmark-dev)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
build=${1:-build}
export CCACHE_BASEDIR="$repo" CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if cmake --build "$build" --target bench_chain_crypto >/dev/null 2>&1; then
  binary="$build/bench/chain/bench_chain_crypto"
else
  # The bench folder is not part of this build: link the benchmark against the library by hand.
  cmake --build "$build" --target jox_chain_crypto >/dev/null
  binary="$build/bench_chain_crypto"
  g++ -std=c++20 -O2 -DNDEBUG -DJOX_SOURCE_DIR="\"$repo\"" -Isrc bench/chain/chain_crypto_bench.cpp \
    "$build/src/chain/crypto/libjox_chain_crypto.a" -lbenchmark -lpthread -lsecp256k1 -lcrypto -o "$binary"
fi
taskset -c "${BENCH_CPU:-0}" "$binary" --benchmark_counters_tabular=true "${@:2}"
