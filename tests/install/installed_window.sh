# The installed window (DESTDIR install, prefix /usr) under a private X server: it starts with HOME and the
# XDG folders in a temporary place, shows its main window, closes through the window system (the close
# message a window manager sends) and leaves serial.ini in the config folder; nothing is written below the
# prefix. Each case starts the window afresh with its own arguments and expects its own title.
source "$(dirname "$0")/common.sh"
WM_DELETE=$1

for tool in Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

ROOT=$WORK/root
install_tree "$ROOT"
BIN=$ROOT/usr/bin
SHARE=$ROOT/usr/share/vantrel
freeze_tree "$ROOT"
cd "$WORK"

# A private display: Xvfb picks a free number and writes it, one line, to the descriptor given; here that
# is a named pipe, read in one blocking read of the whole line. (A read with a short timeout repeated in a
# loop can lose the bytes it had taken when its time runs out, and the rest of the number names another
# server's display.) Only Xvfb holds the pipe's writing end: if it ends without a number, the read sees the
# end of the pipe at once. -noreset: without it the server resets when its last client leaves, as each
# case's window does at its close, and the next case's window may try to connect while it resets.
mkfifo "$WORK/displayfd"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$WORK/displayfd" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
stop_xvfb() {
    kill -TERM "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
}
CLEANUPS+=(stop_xvfb)
display=
if ! read -r -t 30 display <"$WORK/displayfd"; then
    cat "$WORK/xvfb.log" >&2
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb ended"
    fail "Xvfb gave no display in 30 s"
fi
case $display in
    "" | *[!0-9]*) fail "Xvfb gave no display number but \"$display\"" ;;
esac
export DISPLAY=:$display
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# The main window of process PID: its id, once it is mapped with the title TITLE (up to 60 s).
wait_for_window() { # PID TITLE
    local k id
    for ((k = 0; k < 600; k++)); do
        for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
            if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$2" ]; then
                echo "$id"
                return 0
            fi
        done
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Waits up to 60 s for PID to end; its exit status.
wait_for_exit() { # PID
    local k
    for ((k = 0; k < 600; k++)); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$1" 2>/dev/null; then
        kill -KILL "$1"
        wait "$1" 2>/dev/null || true
        return 124
    fi
    local status=0
    wait "$1" || status=$?
    return $status
}

run_case() { # NAME TITLE ARGS...
    local name=$1 title=$2
    shift 2
    rm -f "$USER_CONFIG/serial.ini"
    "$BIN/vantrel" "$@" >"$WORK/window.out" 2>"$WORK/window.err" &
    local pid=$!
    local window
    window=$(wait_for_window "$pid" "$title") ||
        { cat "$WORK/window.err" >&2; kill -KILL "$pid" 2>/dev/null; fail "$name: no window \"$title\""; }
    # The operator's folders are there while the window runs; the chooser for maps starts in them.
    expect_dir "$USER_DATA/Device"
    expect_dir "$USER_DATA/Binimg"
    # The window carries the project's icon (48 and 256 pixels square).
    local icon
    icon=$(xprop -len 1000000 -id "$window" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    expect_contains "$icon" "Icon (48 x 48)" "$name: window icon"
    expect_contains "$icon" "Icon (256 x 256)" "$name: window icon"
    "$WM_DELETE" "$window" || fail "$name: cannot ask the window to close"
    local status=0
    wait_for_exit "$pid" || status=$?
    [ "$status" = 0 ] || { cat "$WORK/window.err" >&2; fail "$name: the window ended with status $status"; }
    expect_file "$USER_CONFIG/serial.ini"
    local ini
    ini=$(tr -d '\r' <"$USER_CONFIG/serial.ini")
    expect_contains "$ini" "[ComPort1]" "$name: serial.ini"
    expect_contains "$ini" "Port=COM1" "$name: serial.ini"
    expect_contains "$ini" "FlowControl=None" "$name: serial.ini"
    echo "ok: $name"
}

# The first start: the operator's folders are made before the choosers are pointed at them, so New opens in
# the operator's Device folder and Save in the Binimg folder (a bare name typed there lands in them).
first_start_choosers() {
    [ ! -e "$USER_DATA" ] || fail "the data folder exists before the first start"
    "$BIN/vantrel" >"$WORK/first.out" 2>"$WORK/first.err" &
    local pid=$! window chooser
    window=$(wait_for_window "$pid" "TEQ Vantrel") || { cat "$WORK/first.err" >&2; fail "first start: no window"; }
    cp "$SHARE/Device/unit.map" "$USER_DATA/Device/mine.map"
    # No window manager: the keyboard goes to the window under the pointer.
    xdotool mousemove --window "$window" 20 20
    xdotool key ctrl+n
    chooser=$(wait_for_window "$pid" "Select TEQ Device") || fail "first start: no map chooser"
    xdotool mousemove --window "$chooser" 20 20
    xdotool type --delay 20 mine.map
    xdotool key Return
    xdotool mousemove --window "$window" 20 20
    xdotool key ctrl+s
    chooser=$(wait_for_window "$pid" "Save file") || fail "first start: no save chooser (New did not load mine.map)"
    xdotool mousemove --window "$chooser" 20 20
    xdotool type --delay 20 first.bin
    xdotool key Return
    wait_for_window "$pid" "TEQ Vantrel - first.bin" >/dev/null || fail "first start: the set was not saved"
    expect_file "$USER_DATA/Binimg/first.bin"
    "$WM_DELETE" "$window" || fail "first start: cannot ask the window to close"
    wait_for_exit "$pid" || fail "first start: the window did not end"
    echo "ok: the first start's choosers open in the operator's folders"
}

[ ! -e "$XDG_CONFIG_HOME" ] || fail "the config folder exists before the first run"
first_start_choosers
rm -rf "$USER_DATA" "$XDG_CONFIG_HOME"
run_case "starts without a file and stores serial.ini at close" "TEQ Vantrel"
[ "$(stat -c %a "$USER_CONFIG")" = 700 ] || fail "$USER_CONFIG is not private"
# A shipped image given on the command line (as the desktop entry passes it): its map is found among the
# shipped samples.
run_case "opens an image given on its command line" "TEQ Vantrel - unit.bin" "$SHARE/Binimg/unit.bin"

# A data folder that cannot be made (XDG_DATA_HOME is a file): the start reports it in an error box, and the
# operator's stored port and encoding are loaded all the same, so the close stores them back unchanged.
data_blocked_case() {
    local name="a data folder that cannot be made leaves serial.ini as the operator stored it"
    printf '[ComPort1]\r\nPort=/dev/ttyUSB7\r\nBaudRate=9600\r\nStopBits=2\r\nDataBits=7\r\nParity=Even\r\nFlowControl=Hardware\r\n[Preferences]\r\nDeviceTextEncoding=Windows-1251\r\n' \
        >"$USER_CONFIG/serial.ini"
    cp "$USER_CONFIG/serial.ini" "$WORK/serial.ini.stored"
    local blocked=$WORK/data-is-a-file
    echo "not a folder" >"$blocked"
    XDG_DATA_HOME=$blocked "$BIN/vantrel" >"$WORK/window.out" 2>"$WORK/window.err" &
    local pid=$!
    # The error box comes first (captioned with the program's title too), then the main window: every window
    # of that title is asked to close until the program ends (up to 60 s).
    local k id
    for ((k = 0; k < 600; k++)); do
        kill -0 "$pid" 2>/dev/null || break
        for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "TEQ Vantrel" ]; then
                "$WM_DELETE" "$id" 2>/dev/null || true
            fi
        done
        sleep 0.1
    done
    local status=0
    wait_for_exit "$pid" || status=$?
    [ "$status" = 0 ] || { cat "$WORK/window.err" >&2; fail "$name: the window ended with status $status"; }
    cmp "$WORK/serial.ini.stored" "$USER_CONFIG/serial.ini" ||
        fail "$name: serial.ini changed: $(tr -d '\r' <"$USER_CONFIG/serial.ini")"
    echo "ok: $name"
}
data_blocked_case

check_untouched "$ROOT"
