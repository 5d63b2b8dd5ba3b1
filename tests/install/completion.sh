# The installed bash completion of vantrel-cli, driven as bash drives it: COMP_WORDS and COMP_CWORD set, the
# completion function called, COMPREPLY compared. `vantrel-cli ports` is answered by a stand-in on PATH.
source "$(dirname "$0")/common.sh"

BASH_COMPLETION=/usr/share/bash-completion/bash_completion
[ -f "$BASH_COMPLETION" ] || { echo "SKIP: bash-completion is not installed"; exit $SKIP; }

ROOT=$WORK/root
install_tree "$ROOT"
COMPLETION=$ROOT/usr/share/bash-completion/completions/vantrel-cli
expect_file "$COMPLETION"

mkdir -p "$WORK/stand-in" "$WORK/files/sub"
cat >"$WORK/stand-in/vantrel-cli" <<'STANDIN'
#!/bin/sh
if [ "$1" = backups ]; then
    printf '{\n  "format": 1,\n  "command": "backups",\n  "backups": [\n    {\n      "time": "2026-12-26T10:41:07Z",\n'
    printf '      "device": "Vantrel X2",\n      "unit": "",\n'
    printf '      "path": "/b/Vantrel%%20X2/2026-12-26T10-41-07Z.bin"\n    }\n  ]\n}\n'
    exit 0
fi
[ "$1" = ports ] || exit 2
echo "/dev/ttyUSB0  FTDI FT232R USB UART, USB 0403:6001"
echo "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0  FTDI FT232R USB UART"
echo "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0  FTDI FT232R USB UART"
echo "/dev/ttyS0"
STANDIN
chmod +x "$WORK/stand-in/vantrel-cli"
touch "$WORK/files/a.map" "$WORK/files/b.bin" "$WORK/files/c.txt"

# One line per case: the words typed (the last one is being completed; "" for a new word) | the expected
# completions, sorted and joined by spaces. As bash does, "=" and ":" are words of their own in COMP_WORDS,
# and a completion replaces only what follows the last ":" of the word.
cases=(
    'vantrel-cli ""|backups batch bundle detect diff export get import migrate ports records save show time upload verify'
    'vantrel-cli u|upload'
    'vantrel-cli --p|--port'
    'vantrel-cli --port /dev/ttyU|/dev/ttyUSB0'
    'vantrel-cli --port=/dev/serial/|/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0 /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0'
    'vantrel-cli --port /dev/serial/by-p|/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0'
    'vantrel-cli --port /dev/serial/by-path/pci-0000:00:14.0-usb-0:2|2:1.0-port0'
    'vantrel-cli --port=/dev/serial/by-path/pci-0000:00|00:14.0-usb-0:2:1.0-port0'
    'vantrel-cli --trace=x --port=/dev/ttyS0 ""|backups batch bundle detect diff export get import migrate ports records save show time upload verify'
    'vantrel-cli --port=/dev/ttyS0 --app-dir x v|verify'
    'vantrel-cli upload ""|all eeprom files flash'
    'vantrel-cli --set Volume=3 upload e|eeprom'
    'vantrel-cli upload eeprom ""|b.bin sub'
    'vantrel-cli upload eeprom x.bin --v|--verify --version'
    'vantrel-cli upload eeprom x.bin --c|--changed'
    'vantrel-cli upload --only Volume ""|all eeprom files flash'
    'vantrel-cli diff ""|a.map b.bin device sub'
    'vantrel-cli diff device ""|a.map b.bin device sub'
    'vantrel-cli diff a.bin b.bin ""|'
    'vantrel-cli diff a.bin --j|--json'
    'vantrel-cli export ""|a.map b.bin sub'
    'vantrel-cli import ""|sub'
    'vantrel-cli import x.csv ""|a.map b.bin sub'
    'vantrel-cli migrate a.bin ""|a.map sub'
    'vantrel-cli migrate a.bin a.map ""|b.bin sub'
    'vantrel-cli migrate a.bin a.map x.bin --j|--json'
    'vantrel-cli upload all x.bin --b|--backup'
    'vantrel-cli upload all x.bin --backup --keep-backups 5 ""|'
    'vantrel-cli upload all x.bin --ov|--overwrite-kept'
    'vantrel-cli save a.bin b.bin --b|--blank-kept'
    'vantrel-cli backups --j|--json'
    'vantrel-cli backups V|Vantrel\ X2'
    'vantrel-cli backups ""|Vantrel\ X2'
    'vantrel-cli time --n|--now'
    'vantrel-cli time --j|--json'
    'vantrel-cli detect --j|--json'
    'vantrel-cli ports --j|--json'
    'vantrel-cli bundle out.tar.gz --r|--report'
    'vantrel-cli show ""|a.map b.bin sub'
    'vantrel-cli get ""|a.map auto sub'
    'vantrel-cli get au|auto'
    'vantrel-cli get a.map ""|b.bin sub'
    'vantrel-cli detect ""|'
    'vantrel-cli --encoding KOI|KOI8-R KOI8-U'
    'vantrel-cli --encoding koi8-r|KOI8-R'
    'vantrel-cli --encoding=windows-125|Windows-1250 Windows-1251 Windows-1252'
    'vantrel-cli --encoding utf|UTF-8 UTF-8/Latin-1'
    'vantrel-cli --encoding=Windows-125|Windows-1250 Windows-1251 Windows-1252'
    'vantrel-cli batch --u|--unit-param --upload'
    'vantrel-cli batch --as|--ask-unit'
    'vantrel-cli batch --upload ""|all eeprom flash'
    'vantrel-cli batch --next ""|at-once wait'
    'vantrel-cli batch --image b.bin --r|--redo --report --retries'
    'vantrel-cli batch --count 3 --image ""|b.bin sub'
    'vantrel-cli --port=/dev/ttyS0 batch --image b.bin --port /dev/ttyU|/dev/ttyUSB0'
    'vantrel-cli batch --image b.bin --o|--on-unit --operator --overwrite-kept'
    'vantrel-cli batch --operator Jo --station ""|'
    'vantrel-cli batch --on-unit ./s|./sub'
    'vantrel-cli batch --on-unit vantrel-cl|vantrel-cli'
    'vantrel-cli batch --on-unit ./b.bin --count 3 --image ""|b.bin sub'
    'vantrel-cli --upload ""|'
    'vantrel-cli records --|--help --json --lot'
    'vantrel-cli records --lot L ""|sub'
    'vantrel-cli batch --count 3 --lot ""|'
    'vantrel-cli batch --count 3 --l|--lot'
)

cd "$WORK/files"
for c in "${cases[@]}"; do
    typed=${c%%|*}
    want=${c#*|}
    got=$(PATH="$WORK/stand-in:$PATH" bash --norc --noprofile -c '
        source "$1"; source "$2"
        words=${3//=/ = }
        eval "COMP_WORDS=(${words//:/ : })"
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=${3//\"\"/}; COMP_POINT=${#COMP_LINE}
        _vantrel_cli vantrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$BASH_COMPLETION" "$COMPLETION" "$typed")
    got=${got% }
    [ "$got" = "$want" ] || fail "completion of [$typed]: got [$got], want [$want]"
done

# A typed path to a port: the files there, without the terminals the tool refuses (the controlling terminal
# /dev/tty, the virtual consoles, the system console), whatever this machine's /dev holds.
for typed in /dev/tty /dev/con /dev/; do
    got=$(PATH="$WORK/stand-in:$PATH" bash --norc --noprofile -c '
        source "$1"; source "$2"
        COMP_WORDS=(vantrel-cli --port "$3"); COMP_CWORD=2
        COMP_LINE="vantrel-cli --port $3"; COMP_POINT=${#COMP_LINE}
        _vantrel_cli vantrel-cli "$3" --port
        printf "%s\n" "${COMPREPLY[@]}"' _ "$BASH_COMPLETION" "$COMPLETION" "$typed")
    if grep -xE '/dev/(tty[0-9]*|console)' <<<"$got"; then
        fail "completion of --port $typed offers terminals the tool refuses"
    fi
    grep -qxF /dev/ttyUSB0 <<<"$got" || [ "$typed" = /dev/con ] || fail "completion of --port $typed: $got"
done
echo "ok"
