#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in Release, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzes the state readers and the audio
# file import (scripts/fuzz.sh). Any failure or sanitizer report fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quindarel_ensure_packages "${QUINDAREL_BUILD_PACKAGES[@]}" "${QUINDAREL_TEST_PACKAGES[@]}"

cd "$QUINDAREL_ROOT"
jobs="$(quindarel_jobs)"

echo "== Release build and tests"
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/tests -j "$jobs"
ctest --test-dir build/tests --output-on-failure -j "$jobs" --timeout 600 | tee build/tests/ctest.log

echo "== Sanitizer build and tests"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUINDAREL_SANITIZE=ON -DQUINDAREL_BUILD_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 1200 | tee build/sanitize/ctest.log

echo "== Fuzzing"
"$QUINDAREL_ROOT/scripts/fuzz.sh"

# The two ctest summaries again, last, and their sum as one line.
echo "== Summary"
release="$(grep -E 'tests passed, [0-9]+ tests failed out of' build/tests/ctest.log | tail -1)"
sanitize="$(grep -E 'tests passed, [0-9]+ tests failed out of' build/sanitize/ctest.log | tail -1)"
echo "Release:   $release"
echo "Sanitizer: $sanitize"
count() { sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2 \1/' <<< "$1"; }
read -r total1 failed1 <<< "$(count "$release")"
read -r total2 failed2 <<< "$(count "$sanitize")"
echo "Tests: $((total1 + total2 - failed1 - failed2)) passed, $((failed1 + failed2)) failed"
