#!/usr/bin/env bash
# Runs one bundle in one of the VST 3 SDK's own host tools and judges the result.
#   sdk_host_check.sh validator  <tools dir> <linux|windows> <Name.vst3> [<wine>]
#   sdk_host_check.sh moduleinfo <tools dir> <linux|windows> <Name.vst3> <version> <compare program> <work dir> [<wine>]
# validator:  `validator -e` must exit 0 with a last line `Result: N tests passed, 0 tests failed`.
# moduleinfo: `moduleinfotool -validate` must exit 0, and the bundle's moduleinfo.json must equal
#             what `moduleinfotool -create` writes, field by field.
# The Windows tools and compare program run under Wine, with Z: paths. Exit 77 when the tools
# are absent.
set -uo pipefail
check=$1 tools=$2 system=$3 bundle=$4
shift 4
case $check in
  validator) wine=${1:-} ;;
  moduleinfo) version=$1 compare=$2 work=$3 wine=${4:-} ;;
  *) echo "sdk_host_check.sh: unknown check '$check'" >&2; exit 2 ;;
esac

if [[ $system == windows ]]; then
  exe=.exe
  run=("$wine")
  # The validator wants Windows separators; moduleinfotool finds the snapshots only with forward ones.
  native_path() { echo "Z:$1"; }
  backslash_path() { echo "Z:${1//\//\\}"; }
else
  exe=
  run=()
  native_path() { echo "$1"; }
  backslash_path() { echo "$1"; }
fi
tool=$tools/$system/$check$exe
[[ $check == moduleinfo ]] && tool=$tools/$system/moduleinfotool$exe
if [[ ! -x $tool && ! -f $tool ]]; then
  echo "SDK host tools not found at $tools ($tool missing): skipped"
  exit 77
fi
bundle=$(cd "$bundle" && pwd)

if [[ $check == validator ]]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  "${run[@]}" "$tool" -e "$(backslash_path "$bundle")" >"$log" 2>&1
  status=$?
  # The whole log only when something failed; the summary always.
  last=$(tr -d '\r' <"$log" | grep -v '^[-[:space:]]*$' | tail -n 1)
  if [[ $status -ne 0 || ! $last =~ ^Result:\ [0-9]+\ tests\ passed,\ 0\ tests\ failed$ ]]; then
    tr -d '\r' <"$log" | grep -iE 'fail|error' | grep -v 'setupProcessing' | head -n 40
    echo "validator -e $bundle: exit status $status, last line: $last"
    exit 1
  fi
  echo "validator -e $bundle: $last"
  exit 0
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
failed=0
"${run[@]}" "$tool" -validate -path "$(native_path "$bundle")" >"$work/validate.txt" 2>&1
status=$?
if [[ $status -ne 0 ]]; then
  tr -d '\r' <"$work/validate.txt" | grep -v '^ *moduleinfotool \|^Usage:'
  echo "moduleinfotool -validate $bundle: exit status $status"
  failed=1
else
  echo "moduleinfotool -validate $bundle: valid"
fi
"${run[@]}" "$tool" -create -version "$version" -path "$(native_path "$bundle")" >"$work/sdk.json" 2>"$work/create.txt"
status=$?
if [[ $status -ne 0 ]]; then
  tr -d '\r' <"$work/create.txt"
  echo "moduleinfotool -create $bundle: exit status $status"
  exit 1
fi
"${run[@]}" "$compare" "$(native_path "$work/sdk.json")" "$(native_path "$bundle/Contents/Resources/moduleinfo.json")" || failed=1
exit $failed
