#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the C++ files changed
# since a base commit, with the compile commands of a build tree, and fails
# on any finding:
#   scripts/tidy-check.sh [--all] [--base COMMIT] [BUILD DIR]
# The base is by default where the branch left main (origin/main, or main);
# where neither is known (a fresh clone of one branch) the files of the last
# commit are checked. --all checks every file the build compiles. A header
# is checked through the files that include it (.clang-tidy's
# HeaderFilterRegex).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
all=0
base=
while [[ $# -gt 0 ]]; do
  case $1 in
    --all) all=1; shift ;;
    --base) base=$2; shift 2 ;;
    *) break ;;
  esac
done
build=$(realpath "${1:-$here/build}")
commands=$build/compile_commands.json
if [[ ! -f "$commands" ]]; then
  echo "tidy-check: no $commands (configure the build first)" >&2
  exit 2
fi
cd "$here"

# The translation units the build compiles, as paths relative to the tree.
compiled() {
  sed -n -E 's/^ *"file": "(.*)",?$/\1/p' "$commands" | sed "s|^$here/||" | sort -u
}

changed_since() {  # changed_since COMMIT: C++ files added or modified since it
  git diff --name-only --diff-filter=AMR "$1" -- '*.cpp' '*.h' '*.cc' '*.hpp'
}

known=$(compiled)
# Those of the project's own folders (not the build's generated files).
ours=$(grep -E '^(src|tests|bench|fuzz|tools)/' <<<"$known" || true)
if [[ $all -eq 1 ]]; then
  files=$ours
else
  if [[ -z "$base" ]]; then
    for candidate in origin/main main; do
      if git rev-parse -q --verify "$candidate^{commit}" >/dev/null &&
        base=$(git merge-base HEAD "$candidate" 2>/dev/null); then
        break
      fi
      base=
    done
    # On main itself, or with no main at all: the last commit's files.
    if [[ -z "$base" || "$base" == "$(git rev-parse HEAD)" ]]; then
      base=$(git rev-parse -q --verify 'HEAD~1^{commit}' || git hash-object -t tree /dev/null)
    fi
  fi
  files=$(changed_since "$base")
fi

# Each changed file that still exists, as the build compiles it; a header
# through the first compiled source that includes it.
units=()
for file in $files; do
  [[ -f "$file" ]] || continue
  case $file in
    *.h | *.hpp)
      name=${file#src/}
      [[ $name == "$file" ]] && name=$(basename "$file")
      # shellcheck disable=SC2086 # one path a line, none with spaces
      user=$(grep -lF "#include \"$name\"" $ours 2>/dev/null | head -n 1 || true)
      [[ -n "$user" ]] && units+=("$user")
      ;;
    *) grep -qxF "$file" <<<"$known" && units+=("$file") ;;
  esac
done
mapfile -t units < <(printf '%s\n' "${units[@]}" | sed '/^$/d' | sort -u)
if [[ ${#units[@]} -eq 0 ]]; then
  echo "tidy-check: no C++ file to check"
  exit 0
fi
if [[ $all -eq 1 ]]; then
  echo "tidy-check: ${#units[@]} files (all the build compiles)"
else
  echo "tidy-check: ${#units[@]} files (changed since $base)"
fi

# clang-tidy prints its findings as "file:line:col: warning:" (or error),
# each run into a file of its own so that parallel runs do not mix lines.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# The compile commands without GCC's options that clang does not know (the
# palette-dots kernels' limits on move widths), which it would take for an
# error in place of checking the file.
mkdir "$logs/commands"
sed -E 's/ -m(move|store)-max=[0-9]+//g' "$commands" >"$logs/commands/compile_commands.json"
printf '%s\n' "${units[@]}" |
  xargs -P "$(nproc)" -I{} sh -c 'clang-tidy -p "$1" --quiet "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1 || true' \
    _ "$logs/commands" {} "$logs"
log=$logs/all
cat "$logs"/*.log >"$log"
findings=$({ grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" || true; } | sort -u | wc -l)
if [[ $findings -gt 0 ]]; then
  grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' "$log"
  echo "tidy-check: $findings findings" >&2
  exit 1
fi
echo "tidy-check: clean"
