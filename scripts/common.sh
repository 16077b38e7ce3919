# Shared by the set-up scripts: installs the Debian packages the build needs when missing.
set -euo pipefail

QUINDAREL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Paths inside the checkout are hashed relative to it, so ccache serves any clone of the project.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$QUINDAREL_ROOT}"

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

quindarel_jobs() {
    nproc 2>/dev/null || echo 2
}
