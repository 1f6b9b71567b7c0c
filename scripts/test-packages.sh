#!/usr/bin/env bash
# Builds the packages (scripts/package.sh) and installs them as a user would: the Windows installer
# silently under Wine in a fresh prefix, the .deb packages with dpkg on this machine (root or sudo),
# then takes everything away again and checks that nothing is left.
#   scripts/test-packages.sh [--no-build]    (--no-build: test the packages already in dist/)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
kinds=(Input Output Summing Breakout Player Recorder FaderBank Distributor)

if [[ ${1:-} != --no-build ]]; then
  ./scripts/package.sh || exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
staged=${root}/build/package
setup_exe=${root}/dist/VARNOLITH-${version}-win64-setup.exe
deb=${root}/dist/varnolith_${version}_amd64.deb
host_deb=${root}/dist/varnolith-host_${version}_amd64.deb
tarball=${root}/dist/VARNOLITH-${version}-linux-x86_64.tar.gz
scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok    $*"; }
fail() { failed=$((failed + 1)); echo "FAIL  $*"; }
# check <description> <command...>: one pass or fail.
check() {
  local what=$1; shift
  if "$@" >"${scratch}/out" 2>&1; then pass "${what}"; else fail "${what}"; sed 's/^/      /' "${scratch}/out" | head -40; fi
}

# expect_tree <folder> <platform dir> <kinds...>: the folder holds exactly those staged bundles,
# byte for byte, and nothing else.
expect_tree() {
  local folder=$1 platform=$2; shift 2
  local expected=${scratch}/expected
  rm -rf "${expected}" && mkdir -p "${expected}"
  for kind in "$@"; do cp -a "${staged}/${platform}/bundles/Varnolith${kind}.vst3" "${expected}/"; done
  diff -r "${expected}" "${folder}"
}

echo "=== dist/ ==="
check "SHA256SUMS lists every package and matches it" \
  bash -c 'cd dist && [[ $(cut -d" " -f3 SHA256SUMS | sort) == $(ls | grep -v "^SHA256SUMS$" | sort) ]] && sha256sum -c SHA256SUMS'
check "the tarball holds exactly the Linux bundles in one folder" bash -c "
  mkdir -p '${scratch}/tar' && tar -xzf '${tarball}' -C '${scratch}/tar' &&
  [[ \$(ls '${scratch}/tar') == VARNOLITH-${version}-linux-x86_64 ]] &&
  diff -r '${staged}/linux/bundles' '${scratch}/tar/VARNOLITH-${version}-linux-x86_64'"

echo "=== Windows installer under Wine ==="
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)
export WINEPREFIX=${staged}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "${WINEPREFIX}"
./scripts/wine-prefix.sh "${WINEPREFIX}" >/dev/null || fail "a fresh Wine prefix"
drive=${WINEPREFIX}/drive_c
vst3="${drive}/Program Files/Common Files/VST3"
plugins=${vst3}/VARNOLITH
uninstaller="${drive}/Program Files/VARNOLITH/uninstall.exe"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VARNOLITH'

setup() { "${wine}" "${setup_exe}" /S "$@"; local rc=$?; "${wineserver}" -w; return "${rc}"; }
# The uninstaller runs a copy of itself from %TEMP% and returns at once: wait for the server.
uninstall() { "${wine}" 'C:\Program Files\VARNOLITH\uninstall.exe' /S; local rc=$?; "${wineserver}" -w; return "${rc}"; }
reg_value() { "${wine}" reg query "${key}" /v "$1" 2>/dev/null | tr -d '\r' | awk -v v="$1" '$1 == v { print $3 }'; }
uninstall_entries() { "${wine}" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | tr -d '\r' | grep -c '\\VARNOLITH$'; }
registered_as() { [[ $(reg_value DisplayVersion) == "$1" && $(uninstall_entries) == 1 ]]; }
pe64() { objdump -f "$1" | grep -q 'file format pei-x86-64'; }

# What C: holds before the first install; the user's Temp is left out, since the uninstaller runs
# a copy of itself from there that Windows deletes at the next start.
listing() { (cd "${drive}" && find . -path './users/*/Temp' -prune -o -print | sort); }
listing >"${scratch}/before"

check "the installer is a 64-bit program (a 32-bit Windows refuses to start it)" pe64 "${setup_exe}"
check "the installer carries the version" bash -c "strings -el '${setup_exe}' | grep -qx '${version}'"

check "silent install into a fresh prefix" setup
check "it put exactly the eight bundles into Common Files\\VST3\\VARNOLITH" expect_tree "${plugins}" windows "${kinds[@]}"
check "it registered one uninstaller under the version ${version}" registered_as "${version}"
check "the uninstaller is a 64-bit program" pe64 "${uninstaller}"
check "the quiet uninstall command is registered" bash -c "[[ \$(\"${wine}\" reg query '${key}' /v QuietUninstallString | tr -d '\r') == *'uninstall.exe\" /S'* ]]"

# The Windows test host, copied away from the build tree so that only the installed folder can
# serve it, loads every installed bundle through LoadLibraryW and its exports.
winhost=${root}/build/windows/tests/windows/winhost_test.exe
mkdir -p "${drive}/varnolith-test"
cp "${winhost}" "${drive}/varnolith-test/"
run_winhost() {
  VARNOLITH_BUNDLES='C:\Program Files\Common Files\VST3\VARNOLITH' "${wine}" 'C:\varnolith-test\winhost_test.exe' \
    --gtest_filter='AllKinds/WindowsHost.*' --gtest_brief=1 --gtest_output='xml:C:\varnolith-test\result.xml' || return 1
  local xml=${drive}/varnolith-test/result.xml
  grep -q '<testsuites tests="[1-9][0-9]*" failures="0" disabled="0" errors="0"' "${xml}" || return 1
  for kind in "${kinds[@]}"; do
    grep -q "name=\"[A-Za-z]*/Varnolith${kind}\" .*status=\"run\"" "${xml}" || { echo "no test of ${kind}"; return 1; }
  done
}
check "the Windows test host loads and runs each installed bundle from that folder" run_winhost
rm -rf "${drive}/varnolith-test"

# An older install with a stale file, a damaged library and an older version number.
echo stale >"${plugins}/VarnolithInput.vst3/Contents/x86_64-win/stale.txt"
head -c 4096 /dev/urandom >"${plugins}/VarnolithPlayer.vst3/Contents/x86_64-win/VarnolithPlayer.vst3"
"${wine}" reg add "${key}" /v DisplayVersion /d 0.0.1 /f >/dev/null 2>&1
check "a second install over the first succeeds" setup
check "it upgraded in place: the same eight bundles, no stale file, the library restored" \
  expect_tree "${plugins}" windows "${kinds[@]}"
check "still one uninstaller, now under the version ${version}" registered_as "${version}"

check "an install choosing two kinds (/KINDS=Player,Recorder)" setup /KINDS=Player,Recorder
check "leaves exactly those two" expect_tree "${plugins}" windows Player Recorder
check "an upgrade without /KINDS" setup
check "keeps the kinds the user chose" expect_tree "${plugins}" windows Player Recorder
refused() { "${wine}" "${setup_exe}" /S "$@"; local rc=$?; "${wineserver}" -w; [[ ${rc} -ne 0 ]]; }
check "an unknown kind is refused" refused /KINDS=Player,Bogus
check "and changes nothing" expect_tree "${plugins}" windows Player Recorder

check "silent uninstall" uninstall
check "removed the bundles and the VST3 folder it created" bash -c "[[ ! -e '${vst3}' ]]"
check "removed the uninstaller and its folder" bash -c "[[ ! -e '${drive}/Program Files/VARNOLITH' ]]"
check "removed the registry entry" bash -c "! \"${wine}\" reg query '${key}' >/dev/null 2>&1"
same_as_before() { diff "${scratch}/before" <(listing); }
check "C: holds exactly what it held before the first install" same_as_before
check "no registry value or key names the product" bash -c "! grep -i varnolith '${WINEPREFIX}'/*.reg"

# Another vendor's plug-in in the shared folder outlives an install and uninstall.
mkdir -p "${vst3}/Other.vst3/Contents/x86_64-win"
echo other >"${vst3}/Other.vst3/Contents/x86_64-win/Other.vst3"
check "an install next to another vendor's plug-in (/KINDS=Input)" setup /KINDS=Input
check "leaves exactly INPUT" expect_tree "${plugins}" windows Input
check "uninstall" uninstall
check "removed VARNOLITH and kept the other plug-in and the VST3 folder" \
  bash -c "[[ ! -e '${plugins}' && \$(cat '${vst3}/Other.vst3/Contents/x86_64-win/Other.vst3') == other && \$(ls '${vst3}') == Other.vst3 ]]"
"${wineserver}" -k 2>/dev/null

echo "=== Debian packages ==="
as_root=()
if [[ $(id -u) -ne 0 ]]; then as_root=(sudo); fi
status() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null; }
installed() { [[ $(status "$1") == installed ]]; }
for p in varnolith-host varnolith; do
  if installed "$p"; then
    echo "removing the ${p} already installed here"
    "${as_root[@]}" dpkg -r "$p" >/dev/null
  fi
done
trap '"${as_root[@]}" dpkg -r varnolith-host varnolith >/dev/null 2>&1; rm -rf "${scratch}"' EXIT

lintian_clean() {
  lintian --fail-on error --tag-display-limit 0 "${deb}" "${host_deb}" >"${scratch}/lintian" 2>&1
  local rc=$?
  grep -v '^running with root' "${scratch}/lintian"
  return "${rc}"
}
check "lintian reports no error" lintian_clean
sed -n 's/^\([EWI]: [^ ]* [^ ]*\).*/\1/p' "${scratch}/lintian" | sort | uniq -c | sed 's/^/      lintian:/'
check "both packages carry the version ${version}" \
  bash -c "[[ \$(dpkg-deb -f '${deb}' Version) == '${version}' && \$(dpkg-deb -f '${host_deb}' Version) == '${version}' ]]"
# Every library a bundle or the host links must come from a package named in Depends.
depends_cover_needed() {
  local package=$1; shift
  local depends
  depends=$(dpkg-deb -f "${package}" Depends)
  local tree=${scratch}/$(basename "${package}")
  dpkg-deb -x "${package}" "${tree}"
  local objects
  objects=$(find "${tree}" -type f \( -name '*.so' -o -path '*/bin/*' \))
  [[ -n ${objects} ]] || return 1
  for soname in $(for o in ${objects}; do readelf -d "$o" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; done | sort -u); do
    local path owner
    path=$(ldconfig -p | awk -v s="${soname}" '$1 == s && /x86-64/ { print $NF; exit }')
    # Debian 12 registers some libraries under /lib, others under /usr/lib.
    owner=
    for candidate in "${path}" "/usr${path}" "$(readlink -f "${path}")"; do
      owner=$(dpkg -S "${candidate}" 2>/dev/null | head -1 | cut -d: -f1)
      [[ -n ${owner} ]] && break
    done
    if [[ -z ${owner} ]] || ! tr ',|' '\n\n' <<<"${depends}" | awk '{ print $1 }' | grep -qxF "${owner}"; then
      echo "${soname} (${path}, package '${owner}') is not in Depends: ${depends}"
      return 1
    fi
  done
}
check "varnolith depends on the package of every library its bundles link" depends_cover_needed "${deb}"
check "varnolith-host depends on the package of every library it links" depends_cover_needed "${host_deb}"

vst3_existed=false
[[ -e /usr/lib/vst3 ]] && vst3_existed=true
check "dpkg -i installs both packages" "${as_root[@]}" dpkg -i "${deb}" "${host_deb}"
dpkg -L varnolith varnolith-host >"${scratch}/files" 2>/dev/null
bundles_installed() {
  for kind in "${kinds[@]}"; do
    diff -r "${staged}/linux/bundles/Varnolith${kind}.vst3" "/usr/lib/vst3/Varnolith${kind}.vst3" || return 1
  done
}
check "the eight bundles are in /usr/lib/vst3, byte for byte" bundles_installed
scan_installed() {
  [[ $(command -v varnolith-host) == /usr/bin/varnolith-host ]] || { echo "varnolith-host is not on PATH"; return 1; }
  (cd / && varnolith-host scan /usr/lib/vst3/*.vst3) >"${scratch}/scan" || { cat "${scratch}/scan"; return 1; }
  local names=(INPUT OUTPUT SUMMING BREAKOUT PLAYER RECORDER "FADER BANK" DISTRIBUTOR)
  for i in "${!kinds[@]}"; do
    local kind=${kinds[$i]}
    grep -qx "/usr/lib/vst3/Varnolith${kind}.vst3/Contents/x86_64-linux/Varnolith${kind}.so" "${scratch}/scan" &&
      grep -q "class \"VARNOLITH ${names[$i]}\"" "${scratch}/scan" || { echo "${kind} not found"; return 1; }
  done
  [[ $(grep -c 'released: destroyed' "${scratch}/scan") == 8 ]]
}
check "varnolith-host scan finds and loads every kind from /usr/lib/vst3" scan_installed
check "dpkg -r removes both packages" "${as_root[@]}" dpkg -r varnolith-host varnolith
nothing_left() {
  local left=0
  while read -r path; do
    [[ -f $path || -L $path ]] && { echo "left: ${path}"; left=1; }
  done <"${scratch}/files"
  for dir in /usr/lib/vst3/Varnolith*.vst3 /usr/share/doc/varnolith /usr/share/doc/varnolith-host; do
    [[ -e $dir ]] && { echo "left: ${dir}"; left=1; }
  done
  [[ ${vst3_existed} == true || ! -e /usr/lib/vst3 ]] || { echo "left: /usr/lib/vst3"; left=1; }
  for p in varnolith varnolith-host; do
    [[ $(status "$p") == "" || $(status "$p") == not-installed ]] || { echo "${p} is $(status "$p")"; left=1; }
  done
  [[ $(wc -l <"${scratch}/files") -gt 20 && ${left} == 0 ]]
}
check "every installed file is gone" nothing_left

echo "${passed} passed, ${failed} failed"
[[ ${failed} == 0 ]]
