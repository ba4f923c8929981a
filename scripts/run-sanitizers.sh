#!/usr/bin/env bash
# The sanitizer stages of CI: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the listener, worker, outbound, sync and storage tests under ThreadSanitizer (JOX_TSAN=0 skips them).
# Each build has a folder of its own (build-asan, build-tsan), one after the other, and shares ccache with
# the normal build. Any report fails the stage. Expects the database environment of scripts/test-databases.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
jobs=$(nproc)

configure() {  # folder, cache option
  [ -f "$1/build.ninja" ] || cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-D$2=ON"
}

# Every test binary, under ASan and UBSan.
configure build-asan JOX_SANITIZE_ADDRESS
cmake --build build-asan --parallel "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp"
(cd build-asan && ctest --output-on-failure --parallel "$jobs" --timeout 600)

# The threaded parts under TSan; only their binaries are built. The suppressions name the uninstrumented
# system libraries (grpc, abseil, upb, libpq, libmariadb) whose own locks TSan cannot see.
if [ "${JOX_TSAN:-1}" = 0 ]; then exit 0; fi
tsan_tests=(net_http1_test net_http2_test net_h2c_upgrade_test net_hostile_test net_worker_pool_test
            grpc_transport_test outbound_test chain_sync_challenge_test chain_sync_engines_test
            chain_sync_start_test storage_grpc_test storage_order_space_test storage_daemon_client_test)
configure build-tsan JOX_SANITIZE_THREAD
cmake --build build-tsan --parallel "$jobs" --target "${tsan_tests[@]}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"
pattern=$(IFS='|'; echo "^(${tsan_tests[*]})\\.")
(cd build-tsan && ctest --output-on-failure --parallel "$jobs" --timeout 600 -R "$pattern")
