#!/usr/bin/env bash
# Installs what the program needs, builds a release build in build/release and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"

tavro_install_packages "${TAVRO_PACKAGES[@]}"

cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTAVRO_BUILD_TESTS=OFF
cmake --build "$root/build/release" --parallel "$(tavro_jobs)"

program="$root/build/release/core/gui/tavro"
if [ -x "$program" ]; then
    exec "$program" "$@"
fi
echo "Build finished, but $program is missing." >&2
exit 1
