#!/usr/bin/env bash
# Layers call downward: every folder of code includes only what the layer table of docs/ARCHITECTURE.md
# allows it (its row: layers by name, folders, single headers), and only the PC side and the programs
# include the windowing stack. Prints every include the table does not allow, as "file:line: ...", and
# fails when there is one.
#   scripts/check_layers.sh [root]    exit 0 clean, 1 an include the table forbids, 2 a fault of the table
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
table=docs/ARCHITECTURE.md
[ -f "$table" ] || { echo "check_layers: $table is missing" >&2; exit 2; }

declare -A layer_of allowed
folders=()
# The rows of the table whose header is "| folder | layer | may include | why |": a folder in backticks,
# its layer, and what it may include, separated by commas.
while IFS=$'\t' read -r folder layer may; do
  if [ "$folder" = "?" ]; then
    echo "check_layers: line $layer of $table is in the layer table but is no row of it (| \`folder/\` | layer | ... |)" >&2
    exit 2
  fi
  folder=${folder%/}
  if [ ! -d "$folder" ]; then
    echo "check_layers: the layer table names $folder/, which is not in the tree; say where it went" >&2
    exit 2
  fi
  folders+=("$folder")
  layer_of[$folder]=$layer
  # The entries, trimmed, each between bars: "|contract|runtime/gpu/|startup/paths.h|".
  list="|"
  IFS=',' read -ra entries <<< "$may"
  for entry in "${entries[@]}"; do
    entry=${entry#"${entry%%[! ]*}"}
    entry=${entry%"${entry##*[! ]}"}
    [ -n "$entry" ] && list+="$entry|"
  done
  allowed[$folder]=$list
done < <(awk -F'|' '
  /^\| *folder *\| *layer *\| *may include *\|/ { in_table = 1; next }
  in_table && !/^\|/ { in_table = 0 }
  in_table && /^\|[-| :]+$/ { next }
  in_table && /^\| *`[^`]+` *\|/ {
    folder = $2; layer = $3; may = $4
    gsub(/[` ]/, "", folder); gsub(/^ +| +$/, "", layer); gsub(/[`]/, "", may); gsub(/^ +| +$/, "", may)
    printf "%s\t%s\t%s\n", folder, layer, may
    next
  }
  in_table { printf "?\t%d\n", NR }' "$table")
if [ ${#folders[@]} -eq 0 ]; then
  echo "check_layers: no layer table (| folder | layer | may include | why |) in $table" >&2
  exit 2
fi

# Every folder that holds C or C++ sources has a row, so that a new one cannot escape the check; only
# the tests and the benchmarks may include anything. In a checkout, the files git tracks or would track.
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  sources=$(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' '*.c')
else
  sources=$(find . \( -path ./.git -o -path './build*' -o -path ./tests -o -path ./bench \) -prune -o \
                 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print | sed 's#^\./##')
fi
for dir in $(echo "$sources" | grep -v -E '^(tests|bench)/' | grep / | sed 's#/[^/]*$##' | sort -u); do
  if [ -z "${layer_of[$dir]+set}" ]; then
    echo "check_layers: $dir/ holds sources but has no row in the layer table of $table" >&2
    exit 2
  fi
done

declare -A layers
for folder in "${folders[@]}"; do
  layers[${layer_of[$folder]}]=1
done
# Every entry of a row is a layer of the table, a folder of the table or a header of the tree.
for folder in "${folders[@]}"; do
  IFS='|' read -ra entries <<< "${allowed[$folder]}"
  for entry in "${entries[@]}"; do
    [ -z "$entry" ] && continue
    if [ -z "${layers[$entry]+set}" ] && [ -z "${layer_of[${entry%/}]+set}" ] && [ ! -f "$entry" ]; then
      echo "check_layers: the row of $folder/ allows \"$entry\", which is no layer, folder or header" >&2
      exit 2
    fi
  done
done

# True when a file of `folder` may include the file `target` of the folder `to`.
may_include() {
  local folder=$1 to=$2 target=$3
  local list=${allowed[$folder]}
  [ "$to" = "$folder" ] && return 0
  [[ $list == *"|$target|"* || $list == *"|$to/|"* || $list == *"|$to|"* || $list == *"|${layer_of[$to]}|"* ]]
}

# The windowing stack (SDL2, OpenGL and EGL, Dear ImGui) belongs to the PC side and the programs: below them
# nothing includes it, so the console and the services build and run without a window.
is_windowing_header() {
  case $1 in
    SDL.h | SDL_*.h | SDL2/* | GL/* | GLES*/* | EGL/* | KHR/* | imgui*.h | imgui/*) return 0 ;;
  esac
  return 1
}
windowing_layer() {
  [ "$1" = "pc side" ] || [ "$1" = "program" ]
}

files=()
for folder in "${folders[@]}"; do
  for file in "$folder"/*.h "$folder"/*.cpp "$folder"/*.c; do
    [ -f "$file" ] && files+=("$file")
  done
done
found=0
while IFS=: read -r file line form name; do
  folder=${file%/*}
  # Resolved as the build's include path does: the file's own folder (for a quoted name), runtime/,
  # runtime/include/, the root. A name none of them holds is the system's or one the build writes.
  candidates=("runtime/$name" "runtime/include/$name" "$name")
  [ "$form" = '"' ] && candidates=("$folder/$name" "${candidates[@]}")
  target=
  for candidate in "${candidates[@]}"; do
    if [ -f "$candidate" ]; then
      target=$candidate
      case $target in *./*) target=$(realpath -m --relative-to=. "$candidate") ;; esac
      break
    fi
  done
  if [ -z "$target" ]; then
    if is_windowing_header "$name" && ! windowing_layer "${layer_of[$folder]}"; then
      echo "$file:$line: $folder/ (${layer_of[$folder]}) may not include $name: only the PC side and the programs" \
           "include the windowing stack"
      found=1
    fi
    continue
  fi
  to=${target%/*}
  if [ -z "${layer_of[$to]+set}" ]; then
    echo "$file:$line: $folder/ includes $target, which is outside the layer table"
    found=1
  elif ! may_include "$folder" "$to" "$target"; then
    echo "$file:$line: $folder/ (${layer_of[$folder]}) may not include $target (${layer_of[$to]})"
    found=1
  fi
done < <(grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "${files[@]}" |
         sed -E 's/^([^:]*):([0-9]*):[^"<]*(["<])([^">]*)[">].*/\1:\2:\3:\4/')
if [ $found -ne 0 ]; then
  echo "check_layers: includes the layer table of $table does not allow; move the header down, call through a" \
       "table the higher layer fills, or allow it in the table with the reason" >&2
  exit 1
fi
