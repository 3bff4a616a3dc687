#!/usr/bin/env bash
# Shared by the README's two commands: installs the Debian packages that are missing and
# builds the project into build/ (or $ORVA_BUILD_DIR). Sourced, not run.
set -euo pipefail
ORVA_SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ORVA_BUILD="${ORVA_BUILD_DIR:-$ORVA_SRC/build}"

orva_install_packages() {
    local wanted=() missing=() p
    # One list per subsystem, so each can say what it needs.
    while read -r p; do
        [[ -z "$p" || "$p" == \#* ]] && continue
        wanted+=("$p")
    done < <(cat "$ORVA_SRC"/scripts/packages.d/*.txt)
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [[ $(id -u) -ne 0 ]] && sudo=(sudo)
    # Another apt (an unattended upgrade, a second set-up) may hold the locks: wait for it,
    # up to ten minutes, rather than fail with "Could not get lock".
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
    orva_apt_update "${apt[@]}"
    "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
}

# APT [OPTION]...: `APT update`, tried again every 5 seconds for up to ten minutes while another
# apt holds the package lists' lock. apt 2.6 waits for the dpkg lock as DPkg::Lock::Timeout
# says (the install), but not for the lists' lock that update takes.
orva_apt_update() {
    local log tries=0
    log=$(mktemp)
    while ! "$@" update -q 2>&1 | tee "$log"; do
        if ! grep -q 'lists/lock' "$log" || ((++tries >= 120)); then
            rm -f "$log"
            return 1
        fi
        echo "Waiting for another apt to let go of the package lists ..."
        sleep 5
    done
    rm -f "$log"
}

orva_build() {
    local dir="$1"; shift
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    local werror=OFF
    [[ "${CI:-}" == "true" ]] && werror=ON
    cmake -S "$ORVA_SRC" -B "$dir" -DCMAKE_BUILD_TYPE="${ORVA_BUILD_TYPE:-Release}" -DORVA_WERROR="$werror" "$@"
    cmake --build "$dir" -j "$jobs"
}
