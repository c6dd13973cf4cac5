#!/usr/bin/env bash
# gst-inspect-1.0 of one NDI receiver loaded from the project's plugin modules, with the
# runtime double in place: its own properties and enumerations must be exactly these,
# besides those of GstObject and GstBaseSrc.
# Usage: check_ndi_inspect.sh <plugin-dir> <runtime-dir> <element>
set -u
dir=$1
runtime=$2
element=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! out=$(GST_PLUGIN_PATH="$dir" GST_REGISTRY="$tmp/registry.bin" NDI_RUNTIME_DIR_V6="$runtime" \
    gst-inspect-1.0 "$element" 2>&1); then
  echo "$out"; echo "gst-inspect-1.0 $element failed"; exit 1
fi
fail() { echo "$out"; echo "$element: $*"; exit 1; }
grep -q "Filename *$dir/" <<<"$out" || fail "not loaded from $dir"
grep -q "Please re-install" <<<"$out" && fail "the runtime did not load"
base="blocksize do-timestamp name num-buffers parent typefind"
case $element in
  wexndivideosrc)
    own="bandwidth-mode color-format connect-timeout ndi-name receiver-ndi-name timeout timestamp-mode"
    lines=('Enum "bandwidth-mode" Default: 1, "highest"'
      'Enum "color-format" Default: 100, "fastest"'
      'Enum "timestamp-mode" Default: 0, "received-time"'
      '(0): received-time    - received-time'
      '(101): best             - '
      '(0): bgrx_bgra        - When there is no alpha channel, this mode delivers BGRX.'
      'Long-name                An NDI video source plugin'
      'Klass                    src/NDI'
      'Rank                     none (0)'
      'format: { (string)UYVY, (string)RGBx, (string)BGRx, (string)v216 }') ;;
  wexndiaudiosrc)
    own="connect-timeout ndi-name receiver-ndi-name timeout timestamp-mode"
    lines=('Enum "audio-timestamp-mode" Default: 1, "timecode"'
      '(0): receive-time     - received-time'
      '(3): auto             - auto'
      'Long-name                An NDI audio source plugin'
      'Description              Create a NDI audio source for a NDI stream'
      'Rank                     none (0)') ;;
  *) fail "unknown element" ;;
esac
got=$(sed -n '/^Element Properties:/,/^[A-Z]/p' <<<"$out" | sed -nE 's/^  ([a-z0-9-]+) *:.*/\1/p' | sort)
want=$(printf '%s\n' $own $base | sort)
[ "$got" = "$want" ] || fail "properties $(tr '\n' ' ' <<<"$got"), expected $(tr '\n' ' ' <<<"$want")"
for l in "${lines[@]}"; do
  grep -qF -- "$l" <<<"$out" || fail "missing: $l"
done
echo "$element: $(tr '\n' ' ' <<<"$got")"
