# Shared by the scripts of this folder, which source it.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${QUARNEL_JOBS:-$(nproc)}

fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# need <Debian package>...: installs those that are missing. Standard input and output are left to the caller.
need() {
    # Elsewhere than on Debian and its relatives the tools are the user's to install.
    command -v dpkg-query >/dev/null || return 0

    local package missing=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null) == installed* ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    echo "Installing ${missing[*]}" >&2
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=120)
    ((EUID == 0)) || apt=(sudo "${apt[@]}")
    local install=("${apt[@]}" install --yes --no-install-recommends "${missing[@]}")
    # The package lists are fetched only when those at hand are absent or stale.
    { "${install[@]}" 2>/dev/null || { "${apt[@]}" update && "${install[@]}"; }; } </dev/null >&2 ||
        fail "could not install ${missing[*]}"
}

# build <preset> [<target>...]: configures and builds in build/<preset>.
build() {
    local preset=$1
    shift
    cmake -S "$root" --preset "$preset" --log-level=WARNING >/dev/null
    cmake --build "$root/build/$preset" --parallel "$jobs" ${1:+--target "$@"}
}
