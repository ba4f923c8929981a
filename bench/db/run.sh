#!/usr/bin/env bash
# Database layer benchmark: 100,000 rows of quv_bill and incomes per engine; paged lists (first and deep
# page), a filtered count and an exact sum, each next to the same SQL written by hand on the raw driver.
#   bench/db/run.sh [build_dir] [rows]      (default build/ and 100000; PostgreSQL and MariaDB when
#                                            JOX_TEST_POSTGRES / JOX_TEST_MYSQL are set, as scripts/test-databases.sh prints)
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
build=${1:-build}
rows=${2:-100000}
export CCACHE_BASEDIR="$repo" CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if cmake --build "$build" --target bench_db >/dev/null 2>&1; then
  binary="$build/bench/db/bench_db"
else
  # The bench folder is not part of this build: link the benchmark against the libraries by hand.
  cmake --build "$build" --target jox_profit >/dev/null
  binary="$build/bench_db"
  g++ -std=c++20 -O2 -DNDEBUG -Isrc -I"$build/proto" bench/db/db_bench.cpp \
    "$build/src/profit/libjox_profit.a" "$build/src/models/libjox_models.a" "$build/src/db/libjox_db.a" \
    "$build/src/frame/libjox_frame.a" "$build/proto/libjox_proto.a" \
    -lsoci_core -ldl -lspdlog -lfmt -lgmpxx -lgmp -lprotobuf -lpthread -o "$binary"
fi
"$binary" "$rows"
