# The installed vantrel-cli (DESTDIR install of the command-line component alone, prefix /usr) with HOME and
# the XDG folders in a temporary place: the shipped samples are read, the operator's files land in the XDG
# folders, serial.ini is read from the config folder, and nothing is written below the prefix.
source "$(dirname "$0")/common.sh"

ROOT=$WORK/root
install_tree "$ROOT" cli
[ ! -e "$ROOT/usr/bin/vantrel" ] || fail "the command-line component installs the window"
BIN=$ROOT/usr/bin
SHARE=$ROOT/usr/share/vantrel
CLI=$BIN/vantrel-cli
freeze_tree "$ROOT"
cd "$WORK"

# The version of the build.
for program in vantrel-cli vantrel-devsim; do
    out=$("$BIN/$program" --version)
    [[ $out =~ ^$program\ [0-9]+\.[0-9]+\.[0-9]+\ \(Build:\ [0-9]+\)$ ]] || fail "$program --version: $out"
done

# show of a shipped sample image: its map comes from the shipped Device/; a command that only reads makes no
# folders.
[ ! -e "$XDG_DATA_HOME" ] || fail "the data folder exists before the first run"
# stdout is the JSON document alone, ready for a JSON parser; the log lines are on stderr.
"$CLI" show "$SHARE/Binimg/vantrel-x2.bin" >"$WORK/show.json" 2>"$WORK/show.log"
expect_contains "$(cat "$WORK/show.log")" "Reading map file: $SHARE/Device/vantrel-x2.map" "show of a shipped image"
expect_contains "$(cat "$WORK/show.json")" '"name": "SerialNo"' "show of a shipped image"
if command -v python3 >/dev/null; then
    python3 -m json.tool "$WORK/show.json" >/dev/null || fail "show's stdout is no JSON document"
    "$CLI" show "$SHARE/Device/unit.map" 2>/dev/null | python3 -c '
import json, sys
doc = json.load(sys.stdin)
assert doc["format"] == 1, doc["format"]
assert doc["device"]["name"] == "Model A", doc["device"]
' || fail "show of a map piped into a JSON parser"
fi
[ ! -e "$XDG_DATA_HOME" ] || fail "show made the data folder"
# Nor does it need them: a data folder that cannot be made (XDG_DATA_HOME a file, HOME in /proc) is no
# matter for show.
echo "not a folder" >"$WORK/data-file"
XDG_DATA_HOME=$WORK/data-file "$CLI" show "$SHARE/Binimg/vantrel-x2.bin" >/dev/null 2>"$WORK/show.err" ||
    fail "show with XDG_DATA_HOME a file: $(cat "$WORK/show.err")"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME=/proc "$CLI" show "$SHARE/Device/unit.map" >/dev/null \
    2>"$WORK/show.err" || fail "show with HOME=/proc: $(cat "$WORK/show.err")"

# save into the user's Binimg (save makes the folders), then open it again: the bare map name is found among
# the shipped maps.
"$CLI" --set Volume=7 save "$SHARE/Device/unit.map" "$WORK/first.bin" >/dev/null
expect_dir "$USER_DATA/Device"
expect_dir "$USER_DATA/Binimg"
[ "$(stat -c %a "$USER_DATA")" = 700 ] || fail "$USER_DATA is not private"
"$CLI" --set Volume=7 save "$SHARE/Device/unit.map" "$USER_DATA/Binimg/mine.bin" >/dev/null
expect_file "$USER_DATA/Binimg/mine.bin"
out=$("$CLI" show "$USER_DATA/Binimg/mine.bin" 2>&1)
expect_contains "$out" "Reading map file: $SHARE/Device/unit.map" "show of the saved image"

# A map of the operator's own with the same name comes first.
sed 's/^Model A/Model Own/' "$SHARE/Device/unit.map" >"$USER_DATA/Device/unit.map"
out=$("$CLI" show "$USER_DATA/Binimg/mine.bin" 2>&1)
expect_contains "$out" "Reading map file: $USER_DATA/Device/unit.map" "show with the operator's own map"
expect_contains "$out" "Model Own" "show with the operator's own map"

# detect against the installed simulated device, the port taken from serial.ini in the config folder.
start_devsim "$BIN/vantrel-devsim" "$SHARE/Device/vantrel-x2.map" "$WORK/port"
mkdir -p "$USER_CONFIG"
printf '[ComPort1]\r\nPort=%s\r\nBaudRate=115200\r\n' "$WORK/port" >"$USER_CONFIG/serial.ini"
cp "$USER_CONFIG/serial.ini" "$WORK/serial.ini.before"
model=$(sed -n 2p "$SHARE/Device/vantrel-x2.map" | tr -d '\r')
out=$("$CLI" detect)
[ "$out" = "Detected: $model" ] || fail "detect: $out"
cmp -s "$USER_CONFIG/serial.ini" "$WORK/serial.ini.before" || fail "vantrel-cli changed serial.ini"

# get auto: the map whose second line is the identity the device reports, from the shipped folder; the
# operator's own copy of that map (the same file name) comes first; two maps of one device are refused.
out=$("$CLI" get auto "$USER_DATA/Binimg/auto.bin")
expect_contains "$out" "Reading map file: $SHARE/Device/vantrel-x2.map" "get auto"
expect_file "$USER_DATA/Binimg/auto.bin"
cp "$SHARE/Device/vantrel-x2.map" "$USER_DATA/Device/vantrel-x2.map"
out=$("$CLI" get auto "$USER_DATA/Binimg/auto-own.bin")
expect_contains "$out" "Reading map file: $USER_DATA/Device/vantrel-x2.map" "get auto with the operator's copy"
cp "$SHARE/Device/vantrel-x2.map" "$USER_DATA/Device/second.map"
if err=$("$CLI" get auto "$USER_DATA/Binimg/auto-two.bin" 2>&1 >/dev/null); then
    fail "get auto with two maps of the device succeeded"
fi
expect_contains "$err" "Several device maps are for the device \"$model\"" "get auto with two maps"
expect_contains "$err" "$USER_DATA/Device/second.map" "get auto with two maps"
[ ! -e "$USER_DATA/Binimg/auto-two.bin" ] || fail "get auto with two maps wrote an image"
rm "$USER_DATA/Device/second.map" "$USER_DATA/Device/vantrel-x2.map"

# --app-dir still names a portable folder of its own.
mkdir -p "$WORK/portable/Device"
cp "$SHARE/Device/unit.map" "$WORK/portable/Device/"
"$CLI" --app-dir "$WORK/portable" save "$WORK/portable/Device/unit.map" "$WORK/portable/p.bin" >/dev/null
out=$("$CLI" --app-dir "$WORK/portable" show "$WORK/portable/p.bin" 2>&1)
expect_contains "$out" "Reading map file: $WORK/portable/Device/unit.map" "show with --app-dir"

stop_devsim
check_untouched "$ROOT"
echo "ok"
