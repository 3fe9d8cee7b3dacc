#!/usr/bin/env bash
# Fails when a tracked C++ source is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
[[ ${#sources[@]} -eq 0 ]] && exit 0
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/wobblegon-format.$$; then
  grep -oE '^[^:]+\.(cpp|h)' /tmp/wobblegon-format.$$ | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/wobblegon-format.$$
  echo "Run: clang-format -i FILE (the style is .clang-format)" >&2
  exit 1
fi
rm -f /tmp/wobblegon-format.$$
