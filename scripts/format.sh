#!/usr/bin/env bash
# Formats the given files in place with the project's profiles: the GObject C files
# (*.c, and headers with include guards rather than "#pragma once") with
# .clang-format-gobject, everything else with .clang-format.
# Usage: scripts/format.sh <file>...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
for f in "$@"; do
  case $f in
    *.c) style="file:$root/.clang-format-gobject" ;;
    *.h) if grep -q '^#pragma once' "$f"; then style=file; else style="file:$root/.clang-format-gobject"; fi ;;
    *) style=file ;;
  esac
  clang-format -i --style="$style" "$f"
done
