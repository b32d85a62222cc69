# Shared by the scripts of this folder, which source it.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${QUARNEL_JOBS:-$(nproc)}

fail() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# quietly <what> <command>...: prints one line for the step and keeps its output in build/setup.log, which a failure
# shows. The log holds the steps of the script's last run.
quietly() {
    local what=$1 log=$root/build/setup.log
    shift
    mkdir -p "$root/build"
    ((${setup_log_begun:-0})) || : >"$log"
    setup_log_begun=1
    echo "$what (details in build/setup.log)" >&2
    printf '==== %s: %s\n' "$(date -u '+%F %T')" "$*" >"$log.step"
    if "$@" </dev/null >>"$log.step" 2>&1; then
        cat "$log.step" >>"$log" && rm "$log.step"
        return 0
    fi
    tail -n 40 "$log.step" >&2
    cat "$log.step" >>"$log" && rm "$log.step"
    fail "$what failed; the last lines of its output are above, all of it in build/setup.log"
}

# need <Debian package>...: installs those that are missing, through sudo unless we are root.
need() {
    # Elsewhere than on Debian and its relatives the tools are the user's to install.
    command -v dpkg-query >/dev/null || return 0

    local package missing=()
    for package in "$@"; do
        [[ $(dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null) == installed* ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0

    if ((EUID != 0)) && ! command -v sudo >/dev/null; then
        fail "installing ${missing[*]} needs root or sudo: install them, then run this again"
    fi
    # The package lists are fetched only when those at hand are absent or stale.
    if ! apt_get install --simulate "${missing[@]}" >/dev/null 2>&1; then
        quietly "Fetching the lists of Debian's packages" apt_get update
        lists_fetched=1
    fi
    quietly "Installing ${missing[*]} and what they need" apt_install "${missing[@]}"
}

apt_get() {
    local command=(env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=120 "$@")
    ((EUID == 0)) || command=(sudo "${command[@]}")
    "${command[@]}"
}

apt_install() {
    local install=(apt_get install --yes --no-install-recommends "$@")
    "${install[@]}" || { ((!${lists_fetched:-0})) && apt_get update && "${install[@]}"; }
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
