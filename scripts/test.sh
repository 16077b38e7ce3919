#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in Release (then Steinberg's
# validator and pluginval on the built VST3, when the shared tools are there), once with
# AddressSanitizer and UndefinedBehaviorSanitizer, the multi-threaded tests once more with
# ThreadSanitizer, then fuzzes the state readers and the audio file import (scripts/fuzz.sh). Any
# failure or sanitizer report fails the run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quindarel_ensure_packages "${QUINDAREL_BUILD_PACKAGES[@]}" "${QUINDAREL_TEST_PACKAGES[@]}"

cd "$QUINDAREL_ROOT"
jobs="$(quindarel_jobs)"

quindarel_stage "Release build"
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/tests -j "$jobs"
quindarel_stage "Release tests"
ctest --test-dir build/tests --output-on-failure -j "$jobs" --timeout 600 | tee build/tests/ctest.log

quindarel_stage "Conformance of the built VST3"
quindarel_run_conformance "build/tests/Quindarel_artefacts/Release/VST3/Quindarel.vst3" "build/tests/conformance"

# The sanitizer, thread and fuzz trees compile the plug-in's own sources several files to a unit
# (QUINDAREL_UNITY_BUILD); the Release tree compiles them one by one, as a by-hand build does.
quindarel_stage "Sanitizer build"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUINDAREL_SANITIZE=ON -DQUINDAREL_BUILD_BENCH=OFF \
    -DQUINDAREL_UNITY_BUILD=ON
cmake --build build/sanitize -j "$jobs"
quindarel_stage "Sanitizer tests"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 1200 | tee build/sanitize/ctest.log

quindarel_stage "ThreadSanitizer build"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUINDAREL_TSAN=ON -DQUINDAREL_BUILD_BENCH=OFF \
    -DQUINDAREL_UNITY_BUILD=ON
cmake --build build/tsan --target quindarel_tsan_tests QuindarelTsanHostTests -j "$jobs"
quindarel_stage "ThreadSanitizer: the multi-threaded tests"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 600 | tee build/tsan/ctest.log

quindarel_stage "Fuzzing"
"$QUINDAREL_ROOT/scripts/fuzz.sh"
quindarel_stage ""

# The ctest summaries again, last, and their sum as one line.
echo "== Summary"
release="$(grep -E 'tests passed, [0-9]+ tests failed out of' build/tests/ctest.log | tail -1)"
sanitize="$(grep -E 'tests passed, [0-9]+ tests failed out of' build/sanitize/ctest.log | tail -1)"
tsan="$(grep -E 'tests passed, [0-9]+ tests failed out of' build/tsan/ctest.log | tail -1)"
echo "Release:   $release"
echo "Sanitizer: $sanitize"
echo "Threads:   $tsan"
count() { sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2 \1/' <<< "$1"; }
read -r total1 failed1 <<< "$(count "$release")"
read -r total2 failed2 <<< "$(count "$sanitize")"
read -r total3 failed3 <<< "$(count "$tsan")"
echo "Tests: $((total1 + total2 + total3 - failed1 - failed2 - failed3)) passed, $((failed1 + failed2 + failed3)) failed"
