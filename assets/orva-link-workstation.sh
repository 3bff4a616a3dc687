#!/bin/sh
# Links the programs of a shared directory into one workstation's desktop: writes desktop
# entries for Orvalin and Orvadex whose Exec names the programs in the shared directory by
# absolute path, and copies their icons into the user's icon theme, so the menu of the desktop
# starts them even though they live on a file server. Run it again after the share moved.
# With --store, the programs are those of a local installation (the package's /opt/orva) and
# their entries name the share as their store, so a login never starts a program from a share.
#
# It lives beside the programs; their directory is the one it lies in unless named.
set -eu

prog=${0##*/}

usage() {
    cat <<EOF
Usage: $prog [OPTION]... [DIR]
Add Orvalin and Orvadex from DIR (default: the directory of this script) to the
desktop's application menu of the current user. DIR is the shared directory that holds the
programs and the menu, or, with --store, the programs' directory on local disk.

  --store STORE    the programs read the menu in STORE (the mounted share), which their
                   entries name with --store
  --autostart      also start Orvalin when the user logs in
  --launcher-only  link Orvalin only (for users who do not edit the menu)
  --system         link for every user of this workstation (run as root):
                   /usr/local/share and /etc/xdg/autostart
  --remove         take the links made by this script away again
  --help           show this text
EOF
}

die() {
    printf '%s: %s\n' "$prog" "$*" >&2
    exit 1
}

autostart=no
programs="orvalin orvadex"
system=no
remove=no
share=
store=
while [ $# -gt 0 ]; do
    case $1 in
    --store)
        [ $# -gt 1 ] && [ -n "$2" ] || { usage >&2; exit 2; }
        store=$2
        shift
        ;;
    --store=*)
        store=${1#--store=}
        [ -n "$store" ] || { usage >&2; exit 2; }
        ;;
    --autostart) autostart=yes ;;
    --launcher-only) programs=orvalin ;;
    --system) system=yes ;;
    --remove) remove=yes ;;
    --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) usage >&2; exit 2 ;;
    *) [ -z "$share" ] || { usage >&2; exit 2; }; share=$1 ;;
    esac
    shift
done
if [ $# -gt 0 ]; then
    if [ -n "$share" ] || [ $# -gt 1 ]; then
        usage >&2
        exit 2
    fi
    share=$1
fi

if [ -z "$share" ]; then
    case $0 in
    */*) share=${0%/*} ;;
    *) share=. ;;
    esac
    [ -n "$share" ] || share=/
fi
[ -d "$share" ] || die "not a directory: $share"
share=$(CDPATH='' cd -- "$share" && pwd) || die "cannot enter $share"
# A control character cannot be written into a desktop entry's Exec; refuse rather than
# write an entry that starts something else.
case $share in
*[[:cntrl:]]*) die "the shared directory's path holds a control character" ;;
esac
if [ -n "$store" ]; then
    [ -d "$store" ] || die "not a directory: $store"
    store=$(CDPATH='' cd -- "$store" && pwd) || die "cannot enter $store"
    case $store in
    *[[:cntrl:]]*) die "the store's path holds a control character" ;;
    esac
fi

# Where the entries go: the XDG base directories, which must be absolute to count.
if [ "$system" = yes ]; then
    data=/usr/local/share
    autostart_dir=/etc/xdg/autostart
else
    [ -n "${HOME:-}" ] || die "HOME is not set"
    data=$HOME/.local/share
    case ${XDG_DATA_HOME:-} in /*) data=$XDG_DATA_HOME ;; esac
    config=$HOME/.config
    case ${XDG_CONFIG_HOME:-} in /*) config=$XDG_CONFIG_HOME ;; esac
    autostart_dir=$config/autostart
fi
apps=$data/applications
icons=$data/icons/hicolor

# A desktop entry string: a backslash is written doubled.
entry_string() {
    printf '%s\n' "$1" | sed -e 's/\\/\\\\/g'
}

# One argument of an Exec line: in double quotes, with \ " ` $ escaped by a backslash and %
# doubled, then escaped once more as a desktop entry string.
exec_argument() {
    printf '%s\n' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g' \
        -e 's/^/"/' -e 's/$/"/'
}

# Written by this script: marked so that --remove takes away nothing else.
is_ours() {
    [ -f "$1" ] && grep -q '^X-Orva-Shared-Dir=' "$1"
}

remove_program() {
    name=$1
    for file in "$apps/$name.desktop" "$autostart_dir/$name.desktop"; do
        if is_ours "$file"; then
            rm -f -- "$file"
            printf 'Removed %s\n' "$file"
        fi
    done
    for file in "$icons"/*/apps/"$name".png; do
        [ -f "$file" ] && rm -f -- "$file"
    done
    return 0
}

# Writes the entry from the template that the install laid beside the programs, with Exec,
# TryExec and Icon pointing here; written under a temporary name and renamed, so a desktop
# that reads meanwhile never sees half an entry.
write_entry() {
    template=$1 target=$2 program=$3 icon=$4
    mkdir -p -- "${target%/*}"
    tmp=$target.tmp.$$
    exec_value=$(exec_argument "$program")
    [ -z "$store" ] || exec_value="$exec_value --store $(exec_argument "$store")"
    try_value=$(entry_string "$program")
    share_value=$(entry_string "$share")
    {
        while IFS= read -r line || [ -n "$line" ]; do
            case $line in
            Exec=*) printf 'Exec=%s\n' "$exec_value" ;;
            TryExec=*) printf 'TryExec=%s\n' "$try_value" ;;
            Icon=*) printf 'Icon=%s\n' "$icon" ;;
            X-Orva-Shared-Dir=*) ;;
            *) printf '%s\n' "$line" ;;
            esac
        done <"$template"
        printf 'X-Orva-Shared-Dir=%s\n' "$share_value"
    } >"$tmp" || { rm -f -- "$tmp"; die "cannot write $target"; }
    chmod 644 "$tmp"
    mv -f -- "$tmp" "$target" || { rm -f -- "$tmp"; die "cannot write $target"; }
}

link_program() {
    name=$1
    program=$share/$name
    template=$share/share/applications/$name.desktop
    [ -f "$template" ] || die "missing $template: install the programs with cmake --install"

    # The icons are copied into the theme, so the menu keeps its pictures while the share is
    # not mounted; the entry names them by theme name.
    icon=$name
    for file in "$share"/share/icons/hicolor/*/apps/"$name".png; do
        [ -f "$file" ] || continue
        size_dir=${file#"$share/share/icons/hicolor/"}
        size_dir=${size_dir%%/*}
        mkdir -p -- "$icons/$size_dir/apps"
        cp -f -- "$file" "$icons/$size_dir/apps/$name.png"
    done

    write_entry "$template" "$apps/$name.desktop" "$program" "$icon"
    printf 'Linked %s: %s\n' "$program" "$apps/$name.desktop"
    if [ "$name" = orvalin ] && [ "$autostart" = yes ]; then
        write_entry "$template" "$autostart_dir/$name.desktop" "$program" "$icon"
        printf 'Orvalin starts at login: %s\n' "$autostart_dir/$name.desktop"
    fi
}

if [ "$remove" = yes ]; then
    for name in orvalin orvadex; do
        remove_program "$name"
    done
    exit 0
fi

linked=0
for name in $programs; do
    if [ -f "$share/$name" ] && [ -x "$share/$name" ]; then
        link_program "$name"
        linked=$((linked + 1))
    fi
done
# A share mounted noexec shows its programs as not executable: they could not start anyway.
[ "$linked" -gt 0 ] ||
    die "no program to link in $share (looked for executable files: $programs)"

# Tell a running desktop about the new icons; harmless where nothing listens.
if [ -d "$icons" ]; then
    touch -- "$icons" 2>/dev/null || :
fi
exit 0
