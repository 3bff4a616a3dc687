#!/usr/bin/env bash
# The README's deployment command: lays both programs, ORVADEX.BMP, the README, the desktop
# entries, icons, manual pages and AppStream metadata onto a shared directory, which becomes
# the menu store. Works from any current directory; a relative DIR is taken from there.
# Installs what is missing and builds first (into build/, or $ORVA_BUILD_DIR).
#   bash path/to/orvalin/scripts/install.sh /srv/orva
# On a Samba export, ORVA_SMB_SHARE=//SERVER/SHARE (with ORVA_SMB_DIR, the directory in the
# share, where it is not the top, ORVA_SMB_USER, and the password in PASSWD or asked for) also
# sets the programs' archive attribute through smbclient, which SMB clients need to run them.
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

# Files laid onto a Samba server's own disk carry no archive attribute (Samba keeps it in the
# user.DOSATTRIB attribute), and SMB clients such as smbnetfs show a file without it as not
# executable, whatever its mode on the server's disk.
programs="setmode orvalin +a; setmode orvadex +a; setmode orva-link-workstation.sh +a"
if [[ -n "${ORVA_SMB_SHARE:-}" ]]; then
    if ! command -v smbclient >/dev/null; then
        echo "ORVA_SMB_SHARE needs smbclient: apt-get install smbclient" >&2
        exit 1
    fi
    smb=("$ORVA_SMB_SHARE")
    [[ -n "${ORVA_SMB_USER:-}" ]] && smb+=(-U "$ORVA_SMB_USER")
    [[ -n "${ORVA_SMB_DIR:-}" ]] && smb+=(-D "$ORVA_SMB_DIR")
    smbclient "${smb[@]}" -c "$programs"
    echo "The programs carry the archive attribute on $ORVA_SMB_SHARE."
fi

echo
echo "Installed into $prefix. To make the first menu there, run its editor:"
echo "    \"$prefix/orvadex\""
echo "and on each workstation, with the share mounted:"
echo "    \"<mounted share>/orva-link-workstation.sh\""
echo "(or install the programs on each workstation's own disk and name the mounted share in"
echo "/etc/orva/store: README.md, \"Deploying on a shared directory\")."
if [[ -z "${ORVA_SMB_SHARE:-}" ]]; then
    echo "Exported by Samba? SMB clients run only programs with the archive attribute:"
    echo "    smbclient //SERVER/SHARE -U USER -c '$programs'"
    echo "(or install again with ORVA_SMB_SHARE=//SERVER/SHARE, see scripts/install.sh)."
fi
