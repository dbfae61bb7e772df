#!/usr/bin/env bash
# Runs one GUI test program headless: in an X server of its own (Xvfb has no window manager), on
# GTK's X11 back end without the accessibility bus, with HOME and the working folder in a fresh
# temporary folder that is removed afterwards. Usage: run-gui-test.sh program [arguments...]
set -uo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 program [arguments...]" >&2
    exit 2
fi
program=$(realpath "$1")
shift
if ! command -v xvfb-run >/dev/null || ! command -v xauth >/dev/null; then
    echo "$0: xvfb-run and xauth are needed (packages xvfb and xauth, see scripts/deps.sh)" >&2
    exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavro-gui-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
cd "$scratch" || exit 1

export HOME="$scratch"
export XDG_CONFIG_HOME="$scratch/.config" XDG_DATA_HOME="$scratch/.local/share" XDG_CACHE_HOME="$scratch/.cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
unset WAYLAND_DISPLAY DISPLAY XDG_DOCUMENTS_DIR

# Parallel runs look for a free server number from different starting points.
xvfb-run --auto-servernum --server-num=$((100 + RANDOM % 800)) \
    --server-args="-screen 0 1280x1024x24 -nolisten tcp" "$program" "$@"
