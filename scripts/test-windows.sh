#!/usr/bin/env bash
# Installs the cross toolchain and Wine, prepares the Wine prefix, builds the windows preset
# (MinGW-w64, statically linked runtime) and runs its suites under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --windows

build=build/windows
# The registry values the tests rely on: no X server needed, no crash dialog.
./scripts/wine-prefix.sh "${build}/wineprefix"

# libFLAC for the PLAYER, built once from Debian's source package and kept in the build tree.
flac_root="$(./scripts/build-windows-flac.sh "${build}")"
cmake --preset windows -DVARNOLITH_FLAC_ROOT="${flac_root}" -DVARNOLITH_FLAC=ON >/dev/null
cmake --build --preset windows -j "$(nproc)"
# Wine's server can drop a client that connects while it shuts down ("wine client error ...
# Connection reset by peer"); a test that fails that way gets one more run. The suites are
# deterministic, so a real failure fails both runs.
ctest --preset windows -j "$(nproc)" --repeat until-pass:2 "$@"
