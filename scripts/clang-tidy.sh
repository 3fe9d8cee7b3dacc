#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the program's sources
# (imaging/, editing/, clipboard/, ui/, app/) in parallel, with the compile commands of
# the default preset, which must be configured and built (for the generated
# headers); then over the plain platform layer (imaging/platform/*_portable),
# which only the portable preset compiles, with that preset's commands (it
# must be configured). Any finding fails and is printed; clang-tidy's whole
# output is kept in build/<preset>/clang-tidy/output.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(printf '%s' "$PWD" | sed -E 's/[][\.*^$+?(){}|]/\\&/g')
sources="$root/(imaging|editing|clipboard|ui|app)/"

# Checks the files matching $2 with the compile commands of preset $1.
tidy() {
  local out="build/$1/clang-tidy" files=$2 status=0
  mkdir -p "$out"
  # clang does not know GCC's vectoriser cost model, which one file asks for.
  sed -E 's/ -fvect-cost-model=[a-z]+//g' "build/$1/compile_commands.json" >"$out/compile_commands.json"
  run-clang-tidy -quiet -j "$(nproc)" -p "$out" -header-filter "^$sources" "$files" \
    >"$out/output.txt" 2>&1 || status=$?
  # run-clang-tidy always colours its output.
  sed -i -E 's/\x1b\[[0-9;]*m//g' "$out/output.txt"
  if [[ $status -ne 0 ]]; then
    grep -vE "^[^ ]*clang-tidy[^ ]* |^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter" \
      "$out/output.txt" >&2 || true
    echo "clang-tidy ($1 preset): findings above (the checks are in .clang-tidy)" >&2
    exit "$status"
  fi
  echo "clang-tidy ($1 preset): $(grep -cE "^[^ ]*clang-tidy[^ ]* .*$sources" "$out/output.txt") files, no findings"
}

tidy default "^$sources.*\.cpp\$"
tidy portable "^$root/imaging/platform/[^/]*_portable\.cpp\$"
