#!/usr/bin/env bash
# Builds the release (Linux) and windows presets and writes the packages users install into dist/:
#   VARNOLITH-<version>-win64-setup.exe     Windows installer (NSIS)
#   varnolith_<version>_amd64.deb           the eight bundles in /usr/lib/vst3
#   varnolith-host_<version>_amd64.deb      the command-line host
#   VARNOLITH-<version>-linux-x86_64.tar.gz the Linux bundles
#   SHA256SUMS
# The version is the CMake project's; nothing here sets one. No root needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
kinds=(Input Output Summing Breakout Player Recorder FaderBank Distributor)

./scripts/install-deps.sh --windows --package

echo "=== building release and windows ==="
# A tree may have been configured before with other options (tests or tools off); what ships
# needs the tools and the bundles' resources, whatever else is on.
cmake --preset release -DVARNOLITH_BUILD_TOOLS=ON -DVARNOLITH_BUNDLE_RESOURCES=ON >/dev/null
# Only what ships: the bundles with their resources, and the host.
cmake --build --preset release -j "${jobs}" --target bundles bundle_resources varnolith-host
flac_root="$(./scripts/build-windows-flac.sh build/windows)"
cmake --preset windows -DVARNOLITH_BUNDLE_RESOURCES=ON -DVARNOLITH_FLAC_ROOT="${flac_root}" -DVARNOLITH_FLAC=ON >/dev/null
cmake --build --preset windows -j "${jobs}"

project_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$1/CMakeCache.txt"; }
version=$(project_version release)
if [[ -z $version || $version != "$(project_version windows)" ]]; then
  echo "package.sh: no single project version (release '${version}', windows '$(project_version windows)')" >&2
  exit 1
fi
# Windows version resources take four numbers.
IFS=. read -r -a parts <<<"${version}"
while ((${#parts[@]} < 4)); do parts+=(0); done
version4=$(IFS=.; echo "${parts[*]:0:4}")

stage=build/package
dist=dist
rm -rf "${stage}" "${dist}"
mkdir -p "${stage}" "${dist}"
# Reproducible archives: every time stamp is the last commit's.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)

# Copies a build's bundle folders whole (whatever Resources they carry), strips the libraries and
# normalises permissions; fails unless exactly the eight bundles are there.
stage_bundles() {
  local from=$1 to=$2 platform=$3 suffix=$4 strip=$5
  mkdir -p "${to}"
  local found
  found=$(cd "${from}" && find . -mindepth 1 -maxdepth 1 -name '*.vst3' -printf '%f\n' | sort)
  local expected
  expected=$(printf 'Varnolith%s.vst3\n' "${kinds[@]}" | sort)
  if [[ $found != "$expected" ]]; then
    echo "package.sh: ${from} does not hold exactly the eight bundles:" >&2
    echo "${found}" >&2
    exit 1
  fi
  for kind in "${kinds[@]}"; do
    local bundle=Varnolith${kind}.vst3
    local library=${to}/${bundle}/Contents/${platform}/Varnolith${kind}${suffix}
    cp -a "${from}/${bundle}" "${to}/"
    [[ -f ${library} ]] || { echo "package.sh: missing ${library}" >&2; exit 1; }
    "${strip}" --strip-unneeded --remove-section=.comment "${library}"
    # The bundle's own metadata must carry the one version.
    local info=${to}/${bundle}/Contents/Resources/moduleinfo.json
    if [[ -f ${info} ]] && ! grep -Eq "\"Version\"[[:space:]]*:[[:space:]]*\"${version//./\\.}\"" "${info}"; then
      echo "package.sh: ${info} does not name version ${version}" >&2
      exit 1
    fi
  done
  find "${to}" -type d -exec chmod 0755 {} +
  find "${to}" -type f -exec chmod 0644 {} +
}

stage_bundles build/release/bundles "${stage}/linux/bundles" x86_64-linux .so strip
stage_bundles build/windows/bundles "${stage}/windows/bundles" x86_64-win .vst3 x86_64-w64-mingw32-strip

echo "=== Windows installer ==="
setup=VARNOLITH-${version}-win64-setup.exe
makensis -WX -V2 -DVERSION="${version}" -DVERSION4="${version4}" \
  -DBUNDLES="${root}/${stage}/windows/bundles" -DOUTFILE="${root}/${dist}/${setup}" \
  packaging/windows/varnolith.nsi

echo "=== Debian packages ==="
maintainer="VARNOLITH developers <packages@varnolith.invalid>"
debian_date=$(date -u -R -d "@${SOURCE_DATE_EPOCH}")

# stage_deb <package> <files to scan for shared-library dependencies, relative to its tree...>
stage_deb() {
  local package=$1; shift
  local tree=${stage}/deb/${package}
  local doc=${tree}/usr/share/doc/${package}
  mkdir -p "${doc}" "${tree}/DEBIAN"
  sed "s|@YEAR@|$(date -u -d "@${SOURCE_DATE_EPOCH}" +%Y)|" packaging/debian/copyright >"${doc}/copyright"
  chmod 0644 "${doc}/copyright"
  printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "${package}" "${version}" "${version}" "${maintainer}" "${debian_date}" | gzip -9n >"${doc}/changelog.gz"
  chmod 0644 "${doc}/changelog.gz"

  # dpkg-shlibdeps reads the package names from a debian/control beside it.
  local scan=${stage}/deb/shlibdeps-${package}
  mkdir -p "${scan}/debian"
  printf 'Source: varnolith\n\nPackage: %s\nArchitecture: amd64\n' "${package}" >"${scan}/debian/control"
  local objects=()
  for f in "$@"; do objects+=("${root}/${tree}/${f}"); done
  local depends
  depends=$(cd "${scan}" && dpkg-shlibdeps -O "${objects[@]/#/-e}" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
  [[ -n $depends ]] || { echo "package.sh: dpkg-shlibdeps found no dependencies for ${package}" >&2; exit 1; }

  local size
  size=$(du -sk --exclude=DEBIAN "${tree}" | cut -f1)
  sed -e "s|@VERSION@|${version}|" -e "s|@MAINTAINER@|${maintainer}|" -e "s|@INSTALLED_SIZE@|${size}|" \
    -e "s|@DEPENDS@|${depends}|" "packaging/debian/${package}.control" >"${tree}/DEBIAN/control"
  (cd "${tree}" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"${tree}/DEBIAN/md5sums"
  chmod 0644 "${tree}/DEBIAN/md5sums"
  find "${tree}" -newermt "@${SOURCE_DATE_EPOCH}" -exec touch -h -d "@${SOURCE_DATE_EPOCH}" {} +
  dpkg-deb --root-owner-group -Zxz --build "${tree}" "${dist}/${package}_${version}_amd64.deb" >/dev/null
}

mkdir -p "${stage}/deb/varnolith/usr/lib/vst3"
cp -a "${stage}/linux/bundles/." "${stage}/deb/varnolith/usr/lib/vst3/"
libraries=()
for kind in "${kinds[@]}"; do
  libraries+=("usr/lib/vst3/Varnolith${kind}.vst3/Contents/x86_64-linux/Varnolith${kind}.so")
done
stage_deb varnolith "${libraries[@]}"

mkdir -p "${stage}/deb/varnolith-host/usr/bin"
install -m 0755 build/release/tools/host/varnolith-host "${stage}/deb/varnolith-host/usr/bin/varnolith-host"
strip --strip-unneeded --remove-section=.comment "${stage}/deb/varnolith-host/usr/bin/varnolith-host"
mkdir -p "${stage}/deb/varnolith-host/usr/share/man/man1"
gzip -9n <packaging/debian/varnolith-host.1 >"${stage}/deb/varnolith-host/usr/share/man/man1/varnolith-host.1.gz"
chmod 0644 "${stage}/deb/varnolith-host/usr/share/man/man1/varnolith-host.1.gz"
stage_deb varnolith-host usr/bin/varnolith-host

echo "=== Linux tarball ==="
tarball=VARNOLITH-${version}-linux-x86_64
mkdir -p "${stage}/tar"
cp -a "${stage}/linux/bundles" "${stage}/tar/${tarball}"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@${SOURCE_DATE_EPOCH}" \
  -C "${stage}/tar" -cf - "${tarball}" | gzip -9n >"${dist}/${tarball}.tar.gz"

(cd "${dist}" && sha256sum -- *.exe *.deb *.tar.gz >SHA256SUMS)
echo "=== dist/ (version ${version}) ==="
ls -l "${dist}"
