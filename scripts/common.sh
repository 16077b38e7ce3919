# Shared by the set-up scripts: installs the Debian packages the build needs when missing.
set -euo pipefail

QUINDAREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Paths inside the checkout are hashed relative to it, and the working folder is left out of the
# hash of a compilation with debug information, so ccache serves any clone of the project: CI
# builds in a folder of its own. (The folder recorded in such an object's debug information is
# then the one of the clone that compiled it first.)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$QUINDAREL_ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# JUCE's core module expands __TIME__ (for a compilation date nothing here reads), which would
# make it a miss on every build.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"

quindarel_ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

QUINDAREL_BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config ccache juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libmpg123-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxext-dev libasound2-dev libpng-dev libjpeg-dev zlib1g-dev)

# The encoders that make test files and the import fuzzers' seeds.
QUINDAREL_CODEC_TOOLS=(sox lame)

QUINDAREL_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev "${QUINDAREL_CODEC_TOOLS[@]}")

QUINDAREL_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth "${QUINDAREL_FUZZ_PACKAGES[@]}")

# Prints a stage's header, and how long the one before it took with what ccache served it.
quindarel_stage() {
    local now stats
    now="$(date +%s)"
    stats="$(ccache --print-stats 2>/dev/null | awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
        $1 == "cache_miss" { misses = $2 } END { print hits + 0, misses + 0 }')" || stats="0 0"
    if [ -n "${QUINDAREL_STAGE:-}" ]; then
        read -r hits misses <<< "$stats"
        echo "-- $QUINDAREL_STAGE: $(( (now - QUINDAREL_STAGE_START) / 60 )) min $(( (now - QUINDAREL_STAGE_START) % 60 )) s;" \
            "ccache $(( hits - QUINDAREL_STAGE_HITS )) hits, $(( misses - QUINDAREL_STAGE_MISSES )) misses"
    fi
    QUINDAREL_STAGE="${1:-}"
    QUINDAREL_STAGE_START="$now"
    read -r QUINDAREL_STAGE_HITS QUINDAREL_STAGE_MISSES <<< "$stats"
    if [ -n "$QUINDAREL_STAGE" ]; then echo "== $QUINDAREL_STAGE ($(date +%H:%M:%S))"; fi
}

quindarel_jobs() {
    nproc 2>/dev/null || echo 2
}

# The prebuilt conformance tools: QUINDAREL_TOOLS, else the shared tools folder that CI lays beside
# the checkout.
quindarel_tools_dir() {
    echo "${QUINDAREL_TOOLS:-$QUINDAREL_ROOT/../shared/tools}"
}

# Runs Steinberg's validator (every test, extensive mode) and pluginval at strictness 10 with
# its editor tests, in a virtual display, on a built bundle. Either failing fails the run; their
# full output goes to log files beside the bundle's build. Without the tools it says so in one line and goes on.
quindarel_run_conformance() {
    local bundle="$1" logs="$2"
    local tools
    tools="$(quindarel_tools_dir)"
    if [ ! -x "$tools/vst3-validator" ] || [ ! -x "$tools/pluginval" ]; then
        echo "Conformance: no vst3-validator and pluginval in $tools; skipped."
        return 0
    fi

    mkdir -p "$logs"
    echo "-- Steinberg's validator (log: $logs/vst3-validator.log)"
    if ! "$tools/vst3-validator" -e "$bundle" > "$logs/vst3-validator.log" 2>&1; then
        grep -iE "fail|error" "$logs/vst3-validator.log" | tail -40 || true
        echo "Conformance: Steinberg's validator failed"
        return 1
    fi
    grep -E "^Result:" "$logs/vst3-validator.log" | tail -1 || true

    echo "-- pluginval, strictness 10, with its editor tests in a virtual display (log: $logs/pluginval.log)"
    local seed=()
    if [ -n "${QUINDAREL_PLUGINVAL_SEED:-}" ]; then seed=(--random-seed "$QUINDAREL_PLUGINVAL_SEED"); fi
    if ! xvfb-run -a -s "-screen 0 2560x1600x24 -nolisten tcp" "$tools/pluginval" --strictness-level 10 --timeout-ms 600000 "${seed[@]}" \
            --validate "$bundle" > "$logs/pluginval.log" 2>&1; then
        grep -E "Random seed|^!!!" "$logs/pluginval.log" | head -40 || true
        echo "Conformance: pluginval failed"
        return 1
    fi
    grep -E "Random seed" "$logs/pluginval.log" | head -1 || true
    echo "Conformance: both passed"
}
