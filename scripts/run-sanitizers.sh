#!/usr/bin/env bash
# The sanitizer stages of CI: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the listener, worker, outbound, sync, storage and dashboard tests under ThreadSanitizer (JOX_TSAN=0
# skips them).
# Each build has a folder of its own (build-asan, build-tsan), one after the other, and shares ccache with
# the normal build. Any report fails the stage. Expects the database environment of scripts/test-databases.sh.
#
# With fewer than 4 CPUs both stages would not fit CI's time: ASan+UBSan then covers only the tests of the
# code that reads untrusted input and of the money arithmetic, TSan is left out, and one line says so.
# JOX_FULL_SANITIZERS=1 runs everything whatever the CPU count.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
jobs=$(nproc)

configure() {  # folder, cache option
  [ -f "$1/build.ninja" ] || cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-D$2=ON"
}
# The ctest pattern of every case of the given test binaries.
binaries_pattern() { (IFS='|'; echo "^($*)\\."); }

# The tests of the untrusted-input paths (listener, HTTP/1.1 and HTTP/2 sessions, gRPC framing, binders
# and strict JSON, multipart, configuration readers, chain and indexer answer readers) and of the money
# paths (decimal, profit, token math, the chain client's pushes).
untrusted_and_money_tests=(net_http1_test net_http2_test net_h2c_upgrade_test net_hostile_test net_release_test
  frame_input_limits_test
  grpc_framing_test web_bind_test web_json_test web_form_test web_http_test config_read_test
  chain_helpers_test chain_tables_test chain_indexer_test chain_push_test frame_decimal_test profit_math_test
  api_token_math_test)

scaled=0
if [ "${JOX_FULL_SANITIZERS:-0}" != 1 ] && [ "$jobs" -lt 4 ]; then
  scaled=1
  echo "sanitizers: scaled for $jobs CPUs (fewer than 4): ASan+UBSan runs only the untrusted-input and money" \
       "tests (${untrusted_and_money_tests[*]}); left out: the other ASan+UBSan tests and the whole TSan stage" \
       "(JOX_FULL_SANITIZERS=1 runs everything)"
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp"
configure build-asan JOX_SANITIZE_ADDRESS
if ((scaled)); then
  cmake --build build-asan --parallel "$jobs" --target "${untrusted_and_money_tests[@]}"
  (cd build-asan && ctest --output-on-failure --parallel "$jobs" --timeout 600 \
     -R "$(binaries_pattern "${untrusted_and_money_tests[@]}")")
  exit 0
fi
# Every test binary, under ASan and UBSan.
cmake --build build-asan --parallel "$jobs"
(cd build-asan && ctest --output-on-failure --parallel "$jobs" --timeout 600)

# The threaded parts under TSan; only their binaries are built. The suppressions name the uninstrumented
# system libraries (grpc, abseil, upb, libpq, libmariadb) whose own locks TSan cannot see.
if [ "${JOX_TSAN:-1}" = 0 ]; then
  echo "sanitizers: TSan stage left out (JOX_TSAN=0)"
  exit 0
fi
tsan_tests=(net_http1_test net_http2_test net_h2c_upgrade_test net_hostile_test net_release_test net_worker_pool_test
            frame_log_writer_test
            grpc_transport_test outbound_test chain_sync_challenge_test chain_sync_engines_test
            chain_sync_start_test storage_grpc_test storage_order_space_test storage_daemon_client_test
            api_pool_test)
configure build-tsan JOX_SANITIZE_THREAD
cmake --build build-tsan --parallel "$jobs" --target "${tsan_tests[@]}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"
(cd build-tsan && ctest --output-on-failure --parallel "$jobs" --timeout 600 -R "$(binaries_pattern "${tsan_tests[@]}")")
