#!/usr/bin/env bash
# Database layer benchmark: 100,000 rows of quv_bill and incomes per engine; paged lists (first and deep
# page), a filtered count and an exact sum, each next to the same SQL written by hand on the raw driver.
#   bench/db/run.sh [build_dir] [rows]      (default build-bench/ and 100000; PostgreSQL and MariaDB when
#                                            JOX_TEST_POSTGRES / JOX_TEST_MYSQL are set, as scripts/test-databases.sh prints)
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
rows=${2:-100000}
bench_build "$build" bench_db
"$build/bench/db/bench_db" "$rows"
