#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer) in a
# build tree of their own and runs each from its seeds for a bounded time: the state fuzzer for
# 60 seconds unless QUINDAREL_FUZZ_SECONDS says otherwise, and the audio import fuzzers (one per
# format: wav, aiff, flac, ogg, mp3) for 30 seconds each unless QUINDAREL_FUZZ_IMPORT_SECONDS
# says otherwise. The import seeds are small valid files made here with sox and lame, plus every
# file that once broke the import (tests/data/import_crashes). Any crash, hang, leak,
# out-of-memory or sanitizer report fails the run; the input that caused it is kept in
# build/fuzz/artifacts.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quindarel_ensure_packages "${QUINDAREL_BUILD_PACKAGES[@]}" "${QUINDAREL_FUZZ_PACKAGES[@]}"

cd "$QUINDAREL_ROOT"
jobs="$(quindarel_jobs)"
seconds="${QUINDAREL_FUZZ_SECONDS:-60}"
importSeconds="${QUINDAREL_FUZZ_IMPORT_SECONDS:-30}"
importFormats=(wav aiff flac ogg mp3)

quindarel_stage "Fuzz build"
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUINDAREL_BUILD_FUZZ=ON -DQUINDAREL_BUILD_TESTS=OFF -DQUINDAREL_BUILD_BENCH=OFF -DQUINDAREL_UNITY_BUILD=ON
cmake --build build/fuzz --target quindarel_fuzz_state "${importFormats[@]/#/quindarel_fuzz_import_}" -j "$jobs"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/home" build/fuzz/artifacts
cp fuzz/corpus/* "$work/corpus/"

fuzzOptions=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$QUINDAREL_ROOT/build/fuzz/artifacts/")

# A home of its own, so that no stored preset folder touches the real user settings. ccache keeps
# the cache it found in the real home, so that the stage lines below still read its counters.
export CCACHE_DIR="${CCACHE_DIR:-$(ccache --get-config cache_dir)}"
export HOME="$work/home"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

quindarel_stage "Fuzzing the state readers for ${seconds} s"
build/fuzz/fuzz/quindarel_fuzz_state "$work/corpus" -max_total_time="$seconds" "${fuzzOptions[@]}"

quindarel_stage "Seeds for the import fuzzers"
# A hundredth of a second each (a tenth for the MP3 encoder's input): small files let the fuzzers
# reach every part of them.
sound="$work/sound"
mkdir -p "$sound"
for format in "${importFormats[@]}"; do mkdir -p "$work/import_$format"; done
seconds_of_sound=0.01
synth() { sox -n -r "$1" -c "$2" "${@:3}" synth "$seconds_of_sound" sine 300-2000 sine 500 ; }
n=0
for rate in 8000 22050 44100; do
    for channels in 1 2; do
        n=$((n + 1))
        synth "$rate" "$channels" -b 16 "$work/import_wav/s$n-16.wav"
        synth "$rate" "$channels" -b 8 "$work/import_wav/s$n-8.wav"
        synth "$rate" "$channels" -b 24 "$work/import_aiff/s$n-24.aiff"
        synth "$rate" "$channels" -b 16 "$work/import_aiff/s$n-16.aiff"
        synth "$rate" "$channels" -b 16 -C 5 "$work/import_flac/s$n-16.flac"
        synth "$rate" "$channels" -b 24 -C 0 "$work/import_flac/s$n-24.flac"
        synth "$rate" "$channels" -C 0 "$work/import_ogg/s$n.ogg"
        seconds_of_sound=0.1 synth "$rate" "$channels" -b 16 "$sound/s$n.wav"
    done
done
synth 48000 2 -b 32 -e floating-point "$work/import_wav/float.wav"
synth 48000 2 -b 32 -e signed-integer "$work/import_wav/int32.wav"
synth 44100 2 -b 24 -t wavpcm "$work/import_wav/plain24.wav"
synth 32000 1 -b 32 -e floating-point -t aifc "$work/import_aiff/float.aifc"
mv "$work/import_aiff/float.aifc" "$work/import_aiff/float.aiff"
# MP3: MPEG-1, MPEG-2 and MPEG-2.5 rates, fixed and variable bit rates, with and without tags.
lame --quiet -b 32 "$sound/s1.wav" "$work/import_mp3/mpeg25-mono.mp3"
lame --quiet -b 64 -m j "$sound/s4.wav" "$work/import_mp3/mpeg2-joint.mp3"
lame --quiet -V 5 "$sound/s5.wav" "$work/import_mp3/mpeg1-vbr-mono.mp3"
lame --quiet -b 128 -m j --tt "A title" --ta "An artist" "$sound/s6.wav" "$work/import_mp3/mpeg1-joint-tagged.mp3"
lame --quiet -b 96 -m s -t "$sound/s6.wav" "$work/import_mp3/mpeg1-stereo-untagged.mp3"
lame --quiet --resample 32 -b 48 "$sound/s6.wav" "$work/import_mp3/mpeg1-32k.mp3"
for file in tests/data/import_crashes/*; do
    extension="${file##*.}"
    if [ -d "$work/import_$extension" ]; then cp "$file" "$work/import_$extension/"; fi
done

for format in "${importFormats[@]}"; do
    quindarel_stage "Fuzzing the $format import for ${importSeconds} s"
    build/fuzz/fuzz/quindarel_fuzz_import_"$format" "$work/import_$format" \
        -max_total_time="$importSeconds" "${fuzzOptions[@]}"
done
quindarel_stage ""
echo "Fuzzing found nothing."
