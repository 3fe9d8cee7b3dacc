#!/usr/bin/env bash
# Remakes docs/screenshot.png: runs the program under a private Xvfb server,
# optionally pastes a picture (xclip + Ctrl+V), keeps it and bulges it, and
# grabs the window. The README's picture: scripts/make-sample.py /tmp/s.png first.
# Usage: scripts/screenshot.sh [BUILD_DIR] [PICTURE.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
picture=${2:-}
out=docs/screenshot.png
mkdir -p docs

export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=96
unset QT_SCREEN_SCALE_FACTORS QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
tmp=$(mktemp -d)
export XDG_CONFIG_HOME=$tmp XDG_CACHE_HOME=$tmp XDG_DATA_HOME=$tmp XDG_RUNTIME_DIR=$tmp
chmod 700 "$tmp"

exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -dpi 96 -nolisten tcp 2>/dev/null)
read -r disp <&3
export DISPLAY=:$disp
cleanup() { kill "${app:-}" "${clip:-}" 2>/dev/null || true; pkill -f "Xvfb.*-displayfd" -P $$ 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

"$build/wobblegon" & app=$!
wid=$(xdotool search --sync --onlyvisible --pid "$app" --name 'Wobblegon' | head -n1)
xdotool windowfocus --sync "$wid"
if [[ -n "$picture" ]]; then
  xclip -quiet -selection clipboard -t image/png -i "$picture" & clip=$!
  sleep 0.5
  xdotool key --clearmodifiers ctrl+v
  sleep 0.5
  xdotool key --clearmodifiers ctrl+k    # keep it: its thumbnail shows in the strip
  sleep 0.5
  xdotool mousemove --window "$wid" 130 150 click 1
  sleep 0.5
fi
sleep 0.5
import -window "$wid" "$out" 2>/dev/null || xwd -id "$wid" | convert xwd:- "$out"
echo "wrote $out"
