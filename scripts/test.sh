#!/usr/bin/env bash
# Sets up the machine, then builds and tests twice: a Release tree with tests and
# benchmarks (build/), and a Debug tree with address and undefined-behaviour sanitizers
# (build-asan/). Both run even if the first fails; the exit status is non-zero if
# anything failed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

"$ROOT/scripts/setup.sh"

JOBS="$(nproc)"
# A hung test must not eat the CI budget.
TEST_TIMEOUT="${QUILLET_TEST_TIMEOUT:-600}"
failures=()

# Runs a command with a display: the desktop's if there is one, else a virtual X server, so
# CI and a desktop run the same tests.
with_display() {
  if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" "$@"
  fi
}

# Configures and builds one tree, then runs its tests. Records, never aborts.
build_and_test() {
  local label="$1" tree="$2"
  shift 2
  echo "=== $label: configure ($tree)"
  if ! cmake -S "$ROOT" -B "$tree" -G Ninja "$@"; then
    failures+=("$label configure")
    return
  fi
  echo "=== $label: build"
  if ! ninja -C "$tree" -j"$JOBS"; then
    failures+=("$label build")
    return
  fi
  echo "=== $label: test"
  if ! with_display ctest --test-dir "$tree" --output-on-failure --no-tests=error \
      -j"$JOBS" --timeout "$TEST_TIMEOUT"; then
    failures+=("$label tests")
  fi
}

build_and_test release "$ROOT/build" \
  -DCMAKE_BUILD_TYPE=Release -DQUILLET_BENCH=ON -DQUILLET_SANITIZE=OFF

# Leaks fail the tests. Should a driver's exit-time allocations ever show up, run with
# ASAN_OPTIONS=detect_leaks=0. Any undefined behaviour stops the test.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/tests/support/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
build_and_test sanitize "$ROOT/build-asan" \
  -DQUILLET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DQUILLET_BENCH=OFF

if [[ ${#failures[@]} -gt 0 ]]; then
  echo "=== FAILED: ${failures[*]}" >&2
  exit 1
fi
echo "=== all builds and tests passed"
