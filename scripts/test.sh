#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in Release, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzes the state readers. Any failure or
# sanitizer report fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quindarel_ensure_packages "${QUINDAREL_BUILD_PACKAGES[@]}" "${QUINDAREL_TEST_PACKAGES[@]}"

cd "$QUINDAREL_ROOT"
jobs="$(quindarel_jobs)"

echo "== Release build and tests"
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs" --timeout 600

echo "== Sanitizer build and tests"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUINDAREL_SANITIZE=ON -DQUINDAREL_BUILD_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 1200

echo "== Fuzzing"
"$QUINDAREL_ROOT/scripts/fuzz.sh"
