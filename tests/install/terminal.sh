# vantrel-cli on a terminal, as an operator runs it: detect tells the device once where stdout and stderr are
# the same terminal (the box line and the log line say the same), and both when they go apart.
source "$(dirname "$0")/common.sh"
command -v script >/dev/null || { echo "SKIP: script is not installed"; exit $SKIP; }
CLI=$BUILD/bin/vantrel-cli
start_devsim "$BUILD/bin/vantrel-devsim" "$SOURCE/Device/vantrel-x2.map" "$WORK/port"
model=$(sed -n 2p "$SOURCE/Device/vantrel-x2.map" | tr -d '\r')

script -qec "$CLI --port $WORK/port detect" /dev/null | tr -d '\r' >"$WORK/terminal.out"
[ "$(grep -c "^Detected: $model\$" "$WORK/terminal.out")" = 1 ] ||
    fail "detect on a terminal: $(cat "$WORK/terminal.out")"
"$CLI" --port "$WORK/port" detect >"$WORK/out" 2>"$WORK/err"
[ "$(cat "$WORK/out")" = "Detected: $model" ] || fail "detect's stdout: $(cat "$WORK/out")"
[ "$(cat "$WORK/err")" = "Detected: $model" ] || fail "detect's stderr: $(cat "$WORK/err")"
echo "ok"
