#!/usr/bin/env bash
# Installs what is missing, builds the plug-in in Release and installs it into ~/.vst3.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
quindarel_ensure_packages "${QUINDAREL_BUILD_PACKAGES[@]}"

cd "$QUINDAREL_ROOT"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUINDAREL_BUILD_TESTS=OFF -DQUINDAREL_BUILD_BENCH=OFF
cmake --build build/release --target Quindarel_VST3 -j "$(quindarel_jobs)"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quindarel.vst3"
cp -r build/release/Quindarel_artefacts/Release/VST3/Quindarel.vst3 "$HOME/.vst3/"
echo "Installed Quindarel.vst3 into $HOME/.vst3/Quindarel.vst3"
