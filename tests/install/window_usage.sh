# The window's command line where no display is: the options that print answer at once, and a mistyped
# option is a usage error (status 2, the usage on stderr) before any display is looked for.
source "$(dirname "$0")/common.sh"
WINDOW=$BUILD/bin/vantrel
[ -x "$WINDOW" ] || { echo "SKIP: built without the window"; exit $SKIP; }

cases=(
    "--version|0"
    "--help|0"
    "--bogus|2"
    "--bogus=1|2"
    "x.bin --no-such-option|2"
    "--platform=offscreen --bogus|2"
)
for c in "${cases[@]}"; do
    read -r -a args <<<"${c%|*}"
    want=${c##*|}
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$WINDOW" "${args[@]}" >"$WORK/out" 2>"$WORK/err" ||
        status=$?
    [ "$status" = "$want" ] || fail "vantrel ${args[*]}: status $status, want $want: $(cat "$WORK/err")"
    if [ "$want" = 2 ]; then
        expect_contains "$(cat "$WORK/err")" "Usage: vantrel [FILE]" "vantrel ${args[*]}"
    fi
done
echo "ok"
