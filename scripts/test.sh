#!/usr/bin/env bash
# Installs what is missing, builds everything with the tests in build/test and runs the test suite.
# Slow suites carry the CTest label "slow" and run only with TAVRO_SLOW_TESTS=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"

tavro_install_packages "${TAVRO_PACKAGES[@]}" "${TAVRO_TEST_PACKAGES[@]}"

cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRO_BUILD_TESTS=ON -DTAVRO_WERROR=ON
cmake --build "$root/build/test" --parallel "$(tavro_jobs)"

args=(--test-dir "$root/build/test" --output-on-failure --parallel "$(tavro_jobs)" --timeout 300)
if [ "${TAVRO_SLOW_TESTS:-0}" != "1" ]; then
    args+=(--label-exclude slow)
fi
ctest "${args[@]}"
