#!/usr/bin/env bash
# Checks that every C++ file of the tree is as clang-format (.clang-format) writes it, and names the ones that
# are not. --fix formats them in place instead. JOX_CHECK_FORMAT=0 skips the check.
# Only the tree's own *.cpp and *.hpp: protobuf schemas, the fuzz corpora and the doubles written in Python
# or JavaScript are left as they are, and generated code lives in the build folders, outside git.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${JOX_CHECK_FORMAT:-1}" = 0 ] && [ "${1:-}" != --fix ]; then exit 0; fi
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (Debian package clang-format)" >&2
  exit 1
fi

files() { git ls-files -z -- '*.cpp' '*.hpp' ':!:tests/fuzz/corpus/**'; }

if [ "${1:-}" = --fix ]; then
  files | xargs -0 -n 32 -P "$(nproc)" clang-format -i
  exit 0
fi

# One line per file that clang-format would change.
unformatted=$(files | xargs -0 -n 1 -P "$(nproc)" sh -c 'clang-format "$0" | cmp -s - "$0" || echo "$0"' | sort)
if [ -n "$unformatted" ]; then
  echo "check-format: these files are not formatted (scripts/check-format.sh --fix formats them):" >&2
  echo "$unformatted" >&2
  exit 1
fi
