#!/usr/bin/env bash
# Installs what is missing, builds, and starts Wobblegon.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target wobblegon
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run.sh: no display found (DISPLAY is not set): run it from a desktop session, or under xvfb-run." >&2
  exit 1
fi
exec build/default/wobblegon "$@"
