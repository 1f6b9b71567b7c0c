#!/usr/bin/env bash
# Builds libFLAC (without Ogg) statically with MinGW-w64 from Debian 12's source package, for the
# windows preset's PLAYER, and prints the install prefix to hand to CMake as VARNOLITH_FLAC_ROOT.
# A prefix that holds the library already is reused: a second run fetches and builds nothing.
#
#   scripts/build-windows-flac.sh [build dir]     default build/windows
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

version=1.4.2
debian_version=1.4.2+ds-2
deps="${1:-build/windows}/deps"
prefix="$root/$deps/flac-install"
if [[ -f "$prefix/lib/libFLAC.a" && -f "$prefix/include/FLAC/stream_decoder.h" ]]; then
  echo "$prefix"
  exit 0
fi

source_dir="$deps/flac-$version"
if [[ ! -f "$source_dir/CMakeLists.txt" ]]; then
  # The source package is fetched with apt through a source list and package lists of our own,
  # so the system's apt configuration and lists stay as they are.
  apt_dir="$root/$deps/apt"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: %s\n' \
    /usr/share/keyrings/debian-archive-keyring.gpg >"$apt_dir/parts/source.sources"
  apt_options=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  apt-get "${apt_options[@]}" update >&2
  (cd "$deps" && apt-get "${apt_options[@]}" source --download-only "flac=$debian_version" >&2)
  rm -rf "$source_dir"
  tar -xJf "$deps/flac_$version+ds.orig.tar.xz" -C "$deps"
  [[ -d "$source_dir" ]] || mv "$deps/flac-$version+ds" "$source_dir"
fi

# Only the library: no programs, tests, examples, docs, C++ bindings or Ogg container. The
# toolchain file brings posix threads and the static runtime, as for the plug-ins. No stack
# protector or fortified calls: with MinGW they need libssp, which the plug-ins do not link.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$source_dir" -B "$deps/flac-build" -G Ninja "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF \
  -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF \
  -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
  -DINSTALL_PKGCONFIG_MODULES=OFF -DINSTALL_CMAKE_CONFIG_MODULE=OFF >&2
nice cmake --build "$deps/flac-build" -j 2 --target FLAC >&2
cmake --install "$deps/flac-build" >&2
echo "$prefix"
