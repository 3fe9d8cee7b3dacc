#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy over the program's sources
# (imaging/, editing/, clipboard/, ui/, app/) in parallel, with the compile commands of
# the default preset, which must be configured and built (for the generated
# headers). Any finding fails and is printed; clang-tidy's whole output is
# kept in build/default/clang-tidy/output.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/default/clang-tidy
mkdir -p "$out"
# clang does not know GCC's vectoriser cost model, which one file asks for.
sed -E 's/ -fvect-cost-model=[a-z]+//g' build/default/compile_commands.json >"$out/compile_commands.json"
root=$(printf '%s' "$PWD" | sed -E 's/[][\.*^$+?(){}|]/\\&/g')
sources="$root/(imaging|editing|clipboard|ui|app)/"
status=0
run-clang-tidy -quiet -j "$(nproc)" -p "$out" -header-filter "^$sources" "^$sources.*\.cpp\$" \
  >"$out/output.txt" 2>&1 || status=$?
# run-clang-tidy always colours its output.
sed -i -E 's/\x1b\[[0-9;]*m//g' "$out/output.txt"
if [[ $status -ne 0 ]]; then
  grep -vE "^[^ ]*clang-tidy[^ ]* |^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter" \
    "$out/output.txt" >&2 || true
  echo "clang-tidy: findings above (the checks are in .clang-tidy)" >&2
  exit "$status"
fi
echo "clang-tidy: $(grep -cE "^[^ ]*clang-tidy[^ ]* .*$sources" "$out/output.txt") files, no findings"
