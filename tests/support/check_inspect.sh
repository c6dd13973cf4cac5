#!/usr/bin/env bash
# What a GStreamer command-line tool shows of the project's plugin modules, loaded from
# <plugin-dir> with a registry of its own: the modules must never enter the registry of
# the statically registering tests.
# Usage: check_inspect.sh <plugin-dir> [option...] -- <tool argument>...
#   --props "<p>..."  the element's properties are exactly these and the --base ones
#   --base "<p>..."   the base classes' properties (default: GstObject's and GstBin's)
#   --line "<text>"   some line of the output holds this text (repeatable)
#   --absent "<text>" no line holds this text (repeatable)
#   --from-dir        what the tool shows is loaded from <plugin-dir>
#   --env VAR=VALUE   set in the tool's environment (repeatable); --unset VAR removes one
#   --tool <command>  the tool (default gst-inspect-1.0)
#   --within-ms N     the tool answers within N milliseconds
set -u
dir=$1
shift
props=""
check_props=0
base="name parent async-handling message-forward"
lines=()
absent=()
from_dir=0
env_args=()
unset_args=()
tool=gst-inspect-1.0
within=""
while [ $# -gt 0 ]; do
  case $1 in
    --props) props=$2; check_props=1; shift 2 ;;
    --base) base=$2; shift 2 ;;
    --line) lines+=("$2"); shift 2 ;;
    --absent) absent+=("$2"); shift 2 ;;
    --from-dir) from_dir=1; shift ;;
    --env) env_args+=("$2"); shift 2 ;;
    --unset) unset_args+=(-u "$2"); shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --within-ms) within=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "check_inspect.sh: unknown option $1"; exit 2 ;;
  esac
done
what="$tool $*"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

run_in_env() {
  env "${unset_args[@]}" GST_PLUGIN_PATH="$dir" GST_REGISTRY="$tmp/registry.bin" "${env_args[@]}" \
    timeout 20 "$@" 2>&1
}
# A timed answer is the tool's own: the fresh registry is filled first (scanning every
# installed plugin takes seconds on a busy machine), by a call that creates no element.
if [ -n "$within" ]; then run_in_env gst-inspect-1.0 --exists coreelements >/dev/null; fi
start=$(date +%s%N)
out=$(run_in_env "$tool" "$@")
result=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
fail() { echo "$out"; echo "$what: $*"; exit 1; }
[ $result -eq 0 ] || fail "failed"
if [ -n "$within" ] && [ "$took" -ge "$within" ]; then fail "took ${took} ms"; fi
if [ $from_dir -eq 1 ]; then grep -q "Filename *$dir/" <<<"$out" || fail "not loaded from $dir"; fi
for l in "${absent[@]+"${absent[@]}"}"; do
  grep -qF -- "$l" <<<"$out" && fail "shows: $l"
done
if [ $check_props -eq 1 ]; then
  got=$(sed -n '/^Element Properties:/,/^[A-Z]/p' <<<"$out" | sed -nE 's/^  ([a-z0-9-]+) *:.*/\1/p' | sort)
  want=$(printf '%s\n' $props $base | sort)
  [ "$got" = "$want" ] || fail "properties $(tr '\n' ' ' <<<"$got"), expected $(tr '\n' ' ' <<<"$want")"
fi
for l in "${lines[@]+"${lines[@]}"}"; do
  grep -qF -- "$l" <<<"$out" || fail "missing: $l"
done
echo "$what: passed"
