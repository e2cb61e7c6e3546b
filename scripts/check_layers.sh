#!/usr/bin/env bash
# Layers call downward: the console's folders include no header of the front end or of start-up, which
# they reach only through the tables those fill. Prints every upward include and fails when there is one.
set -u
cd "${1:-$(dirname "$0")/..}" || exit 2
folders=(runtime/core runtime/devices runtime/cdrom runtime/disc runtime/spu runtime/gpu runtime/renderer_sw runtime/widescreen runtime/include runtime/platform)
for folder in "${folders[@]}"; do
  if [ ! -d "$folder" ]; then
    echo "check_layers: $folder is missing; the console's folders have moved, so say where in this script" >&2
    exit 2
  fi
done
found=$(grep -rn -E '#include "(frontend|startup)/' "${folders[@]}")
if [ -n "$found" ]; then
  echo "check_layers: the console includes the front end or start-up; call through a table they fill instead:" >&2
  echo "$found" >&2
  exit 1
fi
