# Sourced by setup.sh and test.sh: installs the Debian packages the build, the program and the
# tests need, calling apt-get only when something is missing.

TAVRO_PACKAGES=(
    cmake make g++ g++-multilib
    libwxgtk3.2-dev:i386 libgtk-3-dev:i386 libx11-dev:i386 zlib1g-dev:i386 libsparsehash-dev gettext
    # GTK draws its SVG icons through this loader; the i386 program needs the i386 one.
    librsvg2-common:i386
)
TAVRO_TEST_PACKAGES=(
    libgtest-dev:i386 libgmock-dev:i386 xvfb xauth binutils-mipsel-linux-gnu binutils
    genisoimage locales
)

tavro_missing_packages() {
    local p missing=()
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    echo "${missing[@]}"
}

tavro_install_packages() {
    local missing
    missing=$(tavro_missing_packages "$@")
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        missing="${missing:-i386}"
    fi
    [ -z "$missing" ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    echo "Installing: $missing"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
        $(tavro_missing_packages "$@")
}

# TAVRO_JOBS overrides the build and test parallelism (default: every core).
tavro_jobs() {
    if [ -n "${TAVRO_JOBS:-}" ]; then echo "$TAVRO_JOBS"; else nproc 2>/dev/null || echo 4; fi
}
