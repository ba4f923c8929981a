#!/usr/bin/env bash
# Floods the service as a hostile client would, on one port with no login, and prints for each probe the
# process's peak memory, the slowest ping answer during the flood and what the flood got back.
# Usage: bench/hostile/run.sh [BUILD_DIR [WORD...]]: the probes whose names hold one of the words, or all.
# JOX_PROBE_STALLED_OUTPUT=1 gives each service a standard output that nobody reads.
# Figures of one run: FIGURES.md.
source "$(dirname "$0")/../lib.sh"
build=${1:-$bench_default_build}
bench_build "$build" jox_manage
exec /usr/bin/python3 bench/hostile/probe.py "$build/jox_manage" "${@:2}"
