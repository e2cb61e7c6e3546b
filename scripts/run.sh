#!/usr/bin/env bash
# Set up, build, then start the game executable with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build_dir=${KV_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${KV_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build_dir" --target Kelvarion
exec "$build_dir/Kelvarion" "$@"
