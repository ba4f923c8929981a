#!/usr/bin/env bash
# Installs what the tests need, starts PostgreSQL and MariaDB on loopback, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# A whole CI run needs a few GiB (the normal, sanitizer and fuzz builds); a full disk fails it midway.
echo "disk: $(df -h --output=avail . | tail -1 | tr -d ' ') free in $(pwd)"
JOX_WITH_TEST_TOOLS=1 scripts/install-deps.sh
scripts/check-format.sh
eval "$(scripts/test-databases.sh)"
scripts/build.sh
# Every benchmark is compiled and linked as well (none runs here), so that one the code has moved away from
# fails the run instead of going stale unseen.
scripts/build.sh --target benches
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 300 "$@")
# With no ctest arguments (CI), the sanitizer and fuzz stages follow; JOX_SANITIZER_STAGES=0 skips them.
if [ $# -eq 0 ] && [ "${JOX_SANITIZER_STAGES:-1}" != 0 ]; then
  scripts/run-sanitizers.sh
  scripts/run-fuzzers.sh
fi
