#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only what is missing is installed; as root directly, otherwise through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libjpeg62-turbo-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg-turbo-progs
  zlib1g-dev libisal-dev
  # The X connection that sends copied pictures to other programs
  libxcb1-dev
  # Watching a save's system calls from outside (its syncs), and failing them on demand
  strace
  clang libclang-rt-14-dev clang-format
  # The checks of scripts/clang-tidy.sh, and run-clang-tidy to run them in parallel
  clang-tidy
  xvfb xauth xdotool xclip x11-utils x11-xserver-utils fonts-dejavu-core
  python3 python3-xlib python3-pil python3-numpy
  # A folder served by a test, whose file's reads wait for it (long work held under way)
  python3-fusepy
  # Every core kept busy, to run the real-window tests on a loaded machine
  stress-ng
  # The Wayland clipboard's own data sources: libwayland-client, and Qt's
  # Wayland connection through Qt Gui's private platform header
  libwayland-dev qt6-base-private-dev
  # Qt's Wayland platform, and a compositor and clipboard to test it
  qt6-wayland weston wl-clipboard
  # Accessibility seen from outside: the AT-SPI bus and its Python client
  at-spi2-core dbus-daemon dbus-bin python3-pyatspi
  # The desktop entry's and metainfo's validators, the Debian packager's tools and its checker
  desktop-file-utils appstream dpkg-dev lintian
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
