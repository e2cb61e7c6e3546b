#!/usr/bin/env bash
# The tree's one format for C and C++: .clang-format at the root, applied with clang-format.
#   scripts/format.sh                      formats every C and C++ file git keeps (tracked or new)
#   scripts/format.sh --check              changes nothing; names every file that differs, and fails if one does
#   scripts/format.sh [--check] <file>...  the same for the files given
# Exit codes: 0 formatted (or, with --check, nothing differs), 1 a file differs, 2 a usage or set-up fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=0
files=()
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    -*) echo "format.sh: unknown option $arg (known: --check)" >&2; exit 2 ;;
    *) files+=("$arg") ;;
  esac
done
command -v clang-format >/dev/null 2>&1 ||
  { echo "format.sh: clang-format is not installed (Debian package clang-format; scripts/setup.sh installs it)" >&2; exit 2; }
style="--style=file:$root/.clang-format"
if [[ ${#files[@]} -eq 0 ]]; then
  cd "$root"
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' |
                       while IFS= read -r f; do [[ -f $f ]] && printf '%s\n' "$f"; done)
fi
for f in "${files[@]}"; do
  [[ -f $f ]] || { echo "format.sh: $f is not a file" >&2; exit 2; }
  # clang-format takes any file for C++ and would rewrite a script or a listing out of shape.
  [[ $f =~ \.(c|cc|cpp|h|hpp)$ ]] || { echo "format.sh: $f is not a C or C++ file" >&2; exit 2; }
done
[[ ${#files[@]} -eq 0 ]] && exit 0
jobs=$(nproc 2>/dev/null || echo 2)

if [[ $check -eq 0 ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 32 clang-format "$style" -i
  exit 0
fi
# clang-format names every place that differs as "<file>:<line>:<column>: error: ..."; one line a file here.
status=0
output=$(printf '%s\0' "${files[@]}" |
         xargs -0 -P "$jobs" -n 32 clang-format "$style" --dry-run -Werror --ferror-limit=1 2>&1 >/dev/null) ||
  status=$?
differ=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$output" | sort -u)
# A differing file fails clang-format too; a failure that names no differing file is clang-format's own.
if [[ $status -ne 0 && -z $differ ]]; then
  echo "format.sh: clang-format failed:" >&2
  printf '%s\n' "$output" >&2
  exit 2
fi
if [[ -n $differ ]]; then
  echo "format.sh: these files differ from the tree's format (scripts/format.sh formats them):" >&2
  while IFS= read -r f; do printf '  %s\n' "$f"; done <<<"$differ" >&2
  exit 1
fi
