#!/bin/sh
# Adds QM Launcher to the desktop's applications menu: writes a desktop entry that starts the
# launcher of this folder, with its icon, into the user's applications folder. Run it again after
# moving the folder.
#
# The folder is named by its real path, whatever it holds, written the way a desktop reads it back:
# in every value, backslashes, line feeds, tabs and carriage returns escaped; in Exec, the program
# also quoted, with ", `, $ and \ escaped inside the quotes, and % doubled so that no part of the
# path is taken for a field code. A desktop entry is UTF-8 text without other control characters,
# so a path that is not (a folder named in another encoding, say) is refused.
set -eu
export LC_ALL=C # byte by byte: the characters that need escaping are all ASCII
unset CDPATH    # cd must print nothing

nl='
'
tab=$(printf '\t')
cr=$(printf '\r')

fail() {
    printf 'install-desktop-entry.sh: %s\n' "$1" >&2
    exit 1
}

# True when the text is UTF-8 and holds no control character but tab, line feed and carriage return.
writable() {
    printf '%s' "$1" | od -An -v -tu1 | awk '
        { for (i = 1; i <= NF; i++) b[n++] = $i + 0 }
        END {
            for (i = 0; i < n; i += k + 1) {
                c = b[i]; k = 0
                if (c < 128) {
                    if ((c < 32 && c != 9 && c != 10 && c != 13) || c == 127) exit 1
                    continue
                }
                lo = 128; hi = 191
                if (c >= 194 && c <= 223) k = 1
                else if (c >= 224 && c <= 239) k = 2
                else if (c >= 240 && c <= 244) k = 3
                else exit 1
                if (c == 224) lo = 160
                if (c == 237) hi = 159
                if (c == 240) lo = 144
                if (c == 244) hi = 143
                for (j = 1; j <= k; j++) {
                    d = (i + j < n) ? b[i + j] : -1
                    if (d < (j == 1 ? lo : 128) || d > (j == 1 ? hi : 191)) exit 1
                }
            }
        }'
}

# A value of the string type: backslash, line feed, tab and carriage return escaped, and blanks at
# its end too, which readers may trim.
plain() {
    rest=$1 out=
    while [ -n "$rest" ]; do
        c=${rest%"${rest#?}"}
        rest=${rest#?}
        case $c in
        \\) out="$out\\\\" ;;
        "$nl") out="$out\\n" ;;
        "$tab") out="$out\\t" ;;
        "$cr") out="$out\\r" ;;
        ' ') case $rest in *[!\ ]*) out="$out " ;; *) out="$out\\s" ;; esac ;;
        *) out="$out$c" ;;
        esac
    done
    printf '%s' "$out"
}

# One argument of Exec, quoted, before the escapes of the string value.
argument() {
    rest=$1 out=
    while [ -n "$rest" ]; do
        c=${rest%"${rest#?}"}
        rest=${rest#?}
        case $c in
        \" | \` | \$ | \\) out="$out\\$c" ;;
        %) out="$out%%" ;;
        *) out="$out$c" ;;
        esac
    done
    printf '"%s"' "$out"
}

# The folder's real path; the trailing x keeps a line feed that ends a folder's name.
dir=$(dirname -- "$0" && echo x)
dir=${dir%??}
here=$(cd -- "$dir" && pwd -P && echo x)
here=${here%??}
writable "$here" || fail "the path of this folder cannot be written in a desktop entry, which \
takes UTF-8 text without control characters: rename the folder or move the release, then run \
this again. The folder: $here"

program="$here/qm-launcher"
exec_line=$(plain "$(argument "$program")")
# The program's own path may not hold "=" in Exec: a shell starts it from an argument instead.
# shellcheck disable=SC2016 # $0 is the inner shell's
case $program in *=*) exec_line="sh -c $(plain "$(argument 'exec "$0"')") $exec_line" ;; esac

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="$apps/qm-launcher.desktop"
mkdir -p "$apps"
trap 'rm -f "$entry.tmp"' EXIT
{
    grep -v -e '^Exec=' -e '^Icon=' "$here/qm-launcher.desktop"
    printf 'Exec=%s\n' "$exec_line"
    printf 'Path=%s\n' "$(plain "$here")"
    printf 'Icon=%s\n' "$(plain "$here/qm-launcher.png")"
} >"$entry.tmp"
mv "$entry.tmp" "$entry"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database "$apps" || true
echo "installed $entry"
