# The installed desktop entry, AppStream metadata, MIME types, icons and manuals, checked by their own
# validators; the MIME database built from the installed types recognises maps and images by their first
# line alone.
source "$(dirname "$0")/common.sh"

ROOT=$WORK/root
install_tree "$ROOT"
SHARE=$ROOT/usr/share
checked=0

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$SHARE/applications/vantrel.desktop" || fail "desktop-file-validate"
    entry=$(cat "$SHARE/applications/vantrel.desktop")
    for line in "Name=TEQ Vantrel" "Exec=vantrel %f" "Icon=vantrel" \
        "MimeType=application/x-teq-device-map;application/x-teq-device-image;"; do
        expect_contains "$entry" "$line" "vantrel.desktop"
    done
    # The example station launcher opens a plan in the station's setup.
    launcher=$SHARE/doc/vantrel-cli/examples/vantrel-station.desktop
    desktop-file-validate "$launcher" || fail "desktop-file-validate on the station launcher"
    expect_contains "$(cat "$launcher")" "Exec=vantrel --production %f" "vantrel-station.desktop"
    checked=$((checked + 1))
fi

if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$SHARE/metainfo/com.teq.vantrel.metainfo.xml" ||
        fail "appstreamcli validate"
    checked=$((checked + 1))
fi
if command -v appstream-util >/dev/null; then
    # The stricter validator (the screenshot itself is read in install.Screenshot).
    appstream-util validate-strict --nonet "$SHARE/metainfo/com.teq.vantrel.metainfo.xml" ||
        fail "appstream-util validate-strict"
    provides=$(sed -n 's/.*<binary>\(.*\)<\/binary>.*/\1/p' "$SHARE/metainfo/com.teq.vantrel.metainfo.xml")
    [ "$provides" = vantrel ] || fail "the metadata provides the binaries $provides"
    checked=$((checked + 1))
fi

if command -v xmllint >/dev/null; then
    xmllint --noout "$SHARE/mime/packages/vantrel.xml" || fail "xmllint on the MIME types"
    checked=$((checked + 1))
fi

# The types as a file manager sees them: a database built from the installed XML (in WORK), asked through
# gio or xdg-mime with XDG_DATA_DIRS pointing at it. Only a file whose first line is the header is claimed:
# the extensions alone claim nothing, as any program's *.bin or *.map would be claimed with them.
if command -v update-mime-database >/dev/null; then
    mkdir -p "$WORK/mime-data/mime/packages"
    cp "$SHARE/mime/packages/vantrel.xml" "$WORK/mime-data/mime/packages/"
    update-mime-database "$WORK/mime-data/mime" 2>/dev/null || fail "update-mime-database"
    ! grep -q teq "$WORK/mime-data/mime/globs2" || fail "the MIME types claim a name pattern"
    mime_type() { # FILE
        if command -v gio >/dev/null; then
            gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
        else
            xdg-mime query filetype "$1"
        fi
    }
    if command -v gio >/dev/null || command -v xdg-mime >/dev/null; then
        export XDG_DATA_DIRS=$WORK/mime-data:/usr/share
        mkdir -p "$WORK/mime-files"
        printf 'TEQ DEVICE IMAGE FILE\r\nunit.map\r\n20\r\n' >"$WORK/mime-files/unit.bin"
        printf 'TEQ DEVICE IMAGE FILE\nunit.map\n' >"$WORK/mime-files/lf.bin"
        printf 'TEQ DEVICE MAP FILE\r\nModel A\r\n' >"$WORK/mime-files/unit.map"
        printf '\xef\xbb\xbfTEQ DEVICE IMAGE FILE\r\nunit.map\r\n' >"$WORK/mime-files/bom.bin"
        printf '\xef\xbb\xbfTEQ DEVICE MAP FILE\nModel A\n' >"$WORK/mime-files/bom.map"
        printf '\xef\xbb\xbfTEQ DEVICE MAP FILES\n' >"$WORK/mime-files/bom-longer.map"
        head -c 4096 /dev/urandom >"$WORK/mime-files/random.bin"
        printf 'TEQ DEVICE IMAGE FILES\r\n' >"$WORK/mime-files/longer.bin"
        printf 'set -g mouse on\nbind r source-file\n' >"$WORK/mime-files/keys.map"
        cp "$ROOT/usr/share/vantrel/Binimg/vantrel-x2.bin" "$ROOT/usr/share/vantrel/Device/vantrel-x2.map" \
            "$WORK/mime-files/"
        for c in unit.bin:application/x-teq-device-image lf.bin:application/x-teq-device-image \
            vantrel-x2.bin:application/x-teq-device-image unit.map:application/x-teq-device-map \
            vantrel-x2.map:application/x-teq-device-map random.bin:- longer.bin:- keys.map:- \
            bom.bin:application/x-teq-device-image bom.map:application/x-teq-device-map bom-longer.map:-; do
            file=${c%%:*}
            want=${c#*:}
            got=$(mime_type "$WORK/mime-files/$file")
            if [ "$want" = - ]; then
                case $got in application/x-teq-*) fail "$file is taken for $got" ;; esac
            else
                [ "$got" = "$want" ] || fail "$file is taken for $got, not $want"
            fi
        done
        unset XDG_DATA_DIRS
    fi
    checked=$((checked + 1))
fi

# Icons: the SVG and the PNGs of the sizes their folders name.
png_size() { # FILE -> "W H" from the PNG header
    od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'
}
for size in 48 256; do
    png=$SHARE/icons/hicolor/${size}x$size/apps/vantrel.png
    expect_file "$png"
    [ "$(png_size "$png")" = "$size $size" ] || fail "$png is $(png_size "$png") pixels"
done
expect_file "$SHARE/icons/hicolor/scalable/apps/vantrel.svg"
if command -v xmllint >/dev/null; then
    xmllint --noout "$SHARE/icons/hicolor/scalable/apps/vantrel.svg" || fail "xmllint on the icon"
fi

# Manuals: every page formats without a warning, and states the options the programs take.
if command -v man >/dev/null; then
    for page in vantrel vantrel-cli vantrel-devsim; do
        file=$SHARE/man/man1/$page.1.gz
        expect_file "$file"
        warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man --warnings $page: $warnings"
        text=$(MANWIDTH=200 man -l "$file" 2>/dev/null | sed 's/.\x08//g')
        for part in "--version" "--help" "EXIT STATUS" "FILES"; do
            expect_contains "$text" "$part" "$page(1)"
        done
    done
    text=$(MANWIDTH=200 man -l "$SHARE/man/man1/vantrel-cli.1.gz" 2>/dev/null | sed 's/.\x08//g')
    for part in "show FILE" "save IN OUT" "detect" "get MAP OUT" "upload WHAT IMAGE" "verify IMAGE" "time" \
        "ports" "--app-dir DIR" "--port NAME" "--trace FILE" "--set NAME=TEXT" "--verify" "--now" \
        "XDG_CONFIG_HOME/vantrel/serial.ini"; do
        expect_contains "$text" "$part" "vantrel-cli(1)"
    done
    for program in vantrel-devsim vantrel; do
        [ -x "$ROOT/usr/bin/$program" ] || continue
        text=$(MANWIDTH=200 man -l "$SHARE/man/man1/$program.1.gz" 2>/dev/null | sed 's/.\x08//g')
        for option in $("$ROOT/usr/bin/$program" --help | grep -o -- '--[a-z-]*' | sort -u); do
            expect_contains "$text" "$option" "$program(1)"
        done
    done
    checked=$((checked + 1))
fi

[ "$checked" -gt 0 ] || { echo "SKIP: none of the validators is installed"; exit $SKIP; }
echo "ok"
