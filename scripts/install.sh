#!/usr/bin/env bash
# The README's deployment command: lays both programs, ORVADEX.BMP, the README, the desktop
# entries, icons, manual pages and AppStream metadata onto a shared directory, which becomes
# the menu store. Works from any current directory; a relative DIR is taken from there.
# Installs what is missing and builds first (into build/, or $ORVA_BUILD_DIR).
#   bash path/to/orvalin/scripts/install.sh /srv/orva
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [[ $# -ne 1 || -z "$1" || "$1" == -* ]]; then
    echo "usage: bash scripts/install.sh DIR    (the shared directory, for example /srv/orva)" >&2
    exit 2
fi
prefix="$1"

orva_install_packages
if [[ -f "$ORVA_BUILD/CMakeCache.txt" ]]; then
    cmake --build "$ORVA_BUILD" -j "$(nproc 2>/dev/null || echo 2)" # brings a build up to date
else
    orva_build "$ORVA_BUILD"
fi
cmake --install "$ORVA_BUILD" --prefix "$prefix"

echo
echo "Installed into $prefix. To make the first menu there, run its editor:"
echo "    \"$prefix/orvadex\""
echo "and on each workstation, with the share mounted:"
echo "    \"<mounted share>/orva-link-workstation.sh\""
