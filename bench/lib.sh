# Shared start of the bench/*/run.sh scripts (sourced, not run): works from the repository root and builds
# benchmark targets in a tree configured with -DJOX_BUILD_BENCH=ON (default build-bench/, RelWithDebInfo).
set -euo pipefail
bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$bench_repo"
# ccache hits across checkouts in other folders.
export CCACHE_BASEDIR="$bench_repo" CCACHE_NOHASHDIR=1
bench_default_build=build-bench

# On a shared machine: JOX_BENCH_CPUS (a taskset list, e.g. 2-7) pins the build and the benchmark runs to
# those cores, JOX_BENCH_JOBS caps the build's parallel jobs.
bench_pinned=()
[ -z "${JOX_BENCH_CPUS:-}" ] || bench_pinned=(taskset -c "$JOX_BENCH_CPUS")

# bench_build BUILD_DIR TARGET...: configures BUILD_DIR with the benchmarks (the build type only when the
# tree is new, so an existing tree keeps its own) and builds the targets.
bench_build() {
  local build=$1
  shift
  local new_tree=()
  [ -f "$build/CMakeCache.txt" ] || new_tree=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  cmake -S "$bench_repo" -B "$build" "${new_tree[@]}" -DJOX_BUILD_BENCH=ON >/dev/null
  local jobs=()
  [ -z "${JOX_BENCH_JOBS:-}" ] || jobs=(--parallel "$JOX_BENCH_JOBS")
  nice "${bench_pinned[@]}" cmake --build "$build" "${jobs[@]}" --target "$@" >/dev/null
}

# bench_run COMMAND...: runs a benchmark on the cores of JOX_BENCH_CPUS (all when unset). On MariaDB the
# buffer pool is raised to 1 GiB where the local administrator may (the server's default 128 MiB does not
# hold the ten-times tables, and timing the two databases in turns would then time the OS's page cache).
bench_run() {
  if [ "${JOX_BENCH_ENGINE:-}" = mysql ] &&
    mariadb -uroot -e "SET GLOBAL innodb_buffer_pool_size = 1073741824" >/dev/null 2>&1; then
    echo "MariaDB buffer pool: 1 GiB"
  fi
  "${bench_pinned[@]}" "$@"
}
