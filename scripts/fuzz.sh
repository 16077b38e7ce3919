#!/usr/bin/env bash
# Builds the state fuzzer with clang (AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer)
# in a build tree of its own and runs it from the seed corpus for a bounded time, 60 seconds
# unless QUINDAREL_FUZZ_SECONDS says otherwise. Any crash, hang, leak, out-of-memory or
# sanitizer report fails the run; the input that caused it is kept in build/fuzz/artifacts.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quindarel_ensure_packages "${QUINDAREL_BUILD_PACKAGES[@]}" "${QUINDAREL_FUZZ_PACKAGES[@]}"

cd "$QUINDAREL_ROOT"
jobs="$(quindarel_jobs)"
seconds="${QUINDAREL_FUZZ_SECONDS:-60}"

echo "== Fuzz build"
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUINDAREL_BUILD_FUZZ=ON -DQUINDAREL_BUILD_TESTS=OFF -DQUINDAREL_BUILD_BENCH=OFF
cmake --build build/fuzz --target quindarel_fuzz_state -j "$jobs"

echo "== Fuzzing the state readers for ${seconds} s"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/home" build/fuzz/artifacts
cp fuzz/corpus/* "$work/corpus/"

# A home of its own, so that no stored preset folder touches the real user settings.
HOME="$work/home" \
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    build/fuzz/fuzz/quindarel_fuzz_state "$work/corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$QUINDAREL_ROOT/build/fuzz/artifacts/"
echo "Fuzzing found nothing."
