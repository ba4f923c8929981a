#!/usr/bin/env bash
# The fuzz stage of CI: builds the libFuzzer harnesses of tests/fuzz with clang into build-fuzz and
# runs each for a short fixed time (JOX_FUZZ_SECONDS, 20 by default) over a copy of its corpus.
# A finding fails the stage and leaves its input in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
seconds=${JOX_FUZZ_SECONDS:-20}
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJOX_FUZZ=ON \
    -DJOX_UNITY_BUILD=OFF  # harnesses compile some library sources themselves: one archive member a file
fi
cmake --build build-fuzz --parallel "$(nproc)" --target fuzzers
mkdir -p build-fuzz/findings
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$fuzzer")
  work="build-fuzz/corpus/$name"
  rm -rf "$work" && mkdir -p "$work"
  cp -r "tests/fuzz/corpus/${name#fuzz_}/." "$work/" 2>/dev/null || true
  echo "== $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="build-fuzz/findings/$name-" -print_final_stats=1 "$work" 2>"build-fuzz/$name.log"; then
    tail -60 "build-fuzz/$name.log"
    status=1
  fi
  grep -E "^stat::number_of_executed_units" "build-fuzz/$name.log" || true
done
exit $status
