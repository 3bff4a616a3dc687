#!/usr/bin/env bash
# The README's run command: install what is missing, build, give the build's store root a small
# demo menu when it holds no group, and open Orvalin on it (or, with the argument orvadex, the
# editor on the same store). Works from any current directory.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

program="${1:-orvalin}"
case "$program" in
    orvalin | orvadex) ;;
    *)
        echo "usage: bash scripts/run.sh [orvalin|orvadex]" >&2
        exit 2
        ;;
esac

orva_install_packages
orva_build "$ORVA_BUILD"

store="$ORVA_BUILD/bin" # the programs take the directory they stand in as the store root
if [[ -z "$(find "$store" -mindepth 1 -maxdepth 1 -type d -iname '*.GRP' -print -quit)" ]]; then
    "$ORVA_BUILD/tools/bin/orva-demo" "$store"
fi

if [[ ! -x "$store/$program" ]]; then
    echo "run.sh: $store/$program was not built." >&2
    if [[ ! -f "$ORVA_SRC/editor/CMakeLists.txt" && "$program" == orvadex ]]; then
        echo "run.sh: this checkout holds no editor (no editor/ directory); run Orvalin instead." >&2
    fi
    exit 1
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "run.sh: no desktop to open $program on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    exit 1
fi
echo "Opening $store/$program"
exec "$store/$program"
