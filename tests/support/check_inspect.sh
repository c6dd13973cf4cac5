#!/usr/bin/env bash
# Checks what gst-inspect-1.0 shows of one element loaded from the project's plugin
# modules: its properties must be exactly the ones given plus those of GstObject and GstBin.
# Usage: check_inspect.sh <plugin-dir> <element> <property>...
set -u
dir=$1
element=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Own registry: the modules must never enter the registry of the statically registering tests.
if ! out=$(GST_PLUGIN_PATH="$dir" GST_REGISTRY="$tmp/registry.bin" gst-inspect-1.0 "$element" 2>&1); then
  echo "$out"
  echo "gst-inspect-1.0 $element failed"
  exit 1
fi
if ! grep -q "Filename *$dir/" <<<"$out"; then
  echo "$out"
  echo "$element does not come from $dir"
  exit 1
fi
got=$(sed -n '/^Element Properties:/,/^[A-Z]/p' <<<"$out" | sed -nE 's/^  ([a-z0-9-]+) *:.*/\1/p' | sort)
want=$(printf '%s\n' "$@" name parent async-handling message-forward | sort)
if [ "$got" != "$want" ]; then
  echo "$out"
  echo "properties of $element:"; echo "$got"
  echo "expected:"; echo "$want"
  exit 1
fi
echo "$element: $(tr '\n' ' ' <<<"$got")"
