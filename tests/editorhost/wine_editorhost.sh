#!/usr/bin/env bash
# The SDK's Windows editor host under Wine at one desktop scale: for every bundle given, the host
# window shows the whole panel at the scaled size and closing it (WM_CLOSE) ends the host with 0.
#   wine_editorhost.sh <editorhost-check> <wine-prefix.sh> <prefix> <sdk tools> <snapshot tool> <LogPixels>
#                      <work directory> <bundle>...
# Bundles at 100 % and 200 % are compared with the snapshots they carry, others with a render of
# the headless painter at that scale.
set -uo pipefail
check=$1 prepare=$2 prefix=$3 tools=$4 snapshot=$5 dpi=$6 work=$7
shift 7
if [[ ! -f $tools/windows/editorhost.exe ]]; then
  echo "SDK host tools not found at $tools: skipped"
  exit 77
fi
"$prepare" "$prefix" --graphics x11 --dpi "$dpi" || exit 1
export WINEPREFIX
WINEPREFIX=$(cd "$prefix" && pwd)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)
scale=$(awk "BEGIN { print $dpi / 96 }")
kinds=(Input Output Summing Breakout Player Recorder FaderBank Distributor)
failed=0
for bundle in "$@"; do
  name=$(basename "$bundle" .vst3)
  reference=()
  if [[ $scale != 1 && $scale != 2 ]]; then
    for i in "${!kinds[@]}"; do
      [[ Varnolith${kinds[$i]} == "$name" ]] && number=$((i + 1))
    done
    mkdir -p "$work/$name"
    "$snapshot" --kind "$number" --scale "$scale" "$work/$name/reference.png" >/dev/null || exit 1
    reference=(--reference "$work/$name/reference.png")
  fi
  echo "== $name at $scale"
  "$check" --tools "$tools" --bundle "$bundle" --work "$work/$name" --wine "$wine" --scale "$scale" "${reference[@]}"
  case $? in
    0) ;;
    77) exit 77 ;;
    *) failed=1 ;;
  esac
  # Each run has an X server of its own: no Wine process may outlive the one it started on.
  "$wineserver" -w
done
exit $failed
