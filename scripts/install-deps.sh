#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the tools need
# (valgrind for the instruction counts, scripts/bench-counts.sh; it brings callgrind.h; libFLAC and
# libogg, linked statically into the PLAYER; sox, flac and ffmpeg write the decoder tests' files;
# ffmpeg, sox and sndfile-programs read the recorder's takes as other programs do).
# Idempotent: packages already present are left alone. Pass --windows to add the cross
# toolchain and Wine for the Windows build (and xz-utils and Debian's keyring, with which
# scripts/build-windows-flac.sh fetches libFLAC's source), --package to add the packaging tools
# (NSIS for the Windows installer, dpkg-dev for dpkg-shlibdeps, lintian), --daw to add Ardour 7
# and Python for the headless DAW tests (ctest -L daw).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang lld libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev
  libcairo2-dev libpango1.0-dev fonts-liberation fonts-dejavu-core
  libx11-dev libxtst-dev xvfb xauth
  libdbus-1-dev dbus-daemon
  libsndfile1-dev
  libflac-dev libogg-dev
  sox flac ffmpeg sndfile-programs
  file
  valgrind
)
for option in "$@"; do
  case $option in
    --windows) packages+=(g++-mingw-w64-x86-64-posix wine64 xz-utils debian-archive-keyring) ;;
    --package) packages+=(nsis dpkg-dev lintian) ;;
    --daw) packages+=(ardour python3) ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
