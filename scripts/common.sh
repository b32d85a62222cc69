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

# check_exports: standard input lists the names that a library exports, which must be the header's sixteen functions.
check_exports() {
    local declared
    declared=$(sed -nE 's/^H264Q_API .*\b(h264Quarnel\w+)\(.*/\1/p' "$root/include/h264quarnel.h" | sort)
    (($(wc -l <<<"$declared") == 16)) || fail "the header does not declare sixteen functions"
    sort | diff <(echo "$declared") - || fail "the exports (>) are not the header's functions (<)"
}

# check_decodes <stream> <frames>: FFmpeg decodes that many frames, without a message.
check_decodes() {
    local report
    report=$(ffmpeg -nostdin -v warning -err_detect explode -f h264 -i "$1" -c:v rawvideo -f framecrc - 2>&1 |
        grep -v '^#') || fail "$1 does not decode"
    [[ $(grep -c '^0,' <<<"$report") == "$2" && $(wc -l <<<"$report") == "$2" ]] ||
        fail "$1 does not decode to $2 frames: $report"
}
