# The examples of the manuals (their EXAMPLES sections) and of the README (its sh blocks) run as written, in
# order, against simulated devices: the ports they name (/dev/ttyUSB0, /dev/serial/by-id/..., ...) are links
# to simulated units in this test's folder, /usr/share is the installed tree's, and the README's build tree
# is a copy with the programs and samples. An operator stands by every jig: when a batch reports a unit, its
# simulated unit is swapped for a fresh one, as a jig with --next wait expects. A batch that waits stdin for
# scanned names gets one. Every example must end with status 0. (The window's own line, `vantrel
# --production`, is left to the window's tests; see readme_examples for the blocks of a site's setup.)
source "$(dirname "$0")/common.sh"

for tool in jq man; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

ROOT=$WORK/root
install_tree "$ROOT"
export PATH=$ROOT/usr/bin:$PATH
export XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$XDG_RUNTIME_DIR" "$WORK/local/bin"
chmod 700 "$XDG_RUNTIME_DIR"
# The README's build tree: build/bin with the programs and samples, dist/examples beside it.
TREE=$WORK/tree
mkdir -p "$TREE/build/bin" "$TREE/dist"
cp "$BUILD/bin/vantrel-cli" "$BUILD/bin/vantrel-devsim" "$TREE/build/bin/"
cp -r "$SOURCE/Device" "$SOURCE/Binimg" "$TREE/build/bin/"
cp -r "$SOURCE/dist/examples" "$TREE/dist/"
# The label printer of the station example: takes the record on stdin.
cat >"$WORK/local/bin/print-label" <<'STUB'
#!/bin/sh
cat >>"$HOME/labels.jsonl"
STUB
chmod +x "$WORK/local/bin/print-label"

# The examples, unescaped from the manuals' source and taken from the README.
manual_examples() { # PAGE.1: the lines between .nf and .fi of its EXAMPLES section
    sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$1" | sed -n '/^\.nf/,/^\.fi/p' | grep -v '^\.\(nf\|fi\)$' |
        sed -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g' -e 's/\\(dq/"/g' -e 's/\\e/\\/g'
}
# Each block as the README's reader runs it: from the top of the tree, in a shell of its own. The blocks that
# set up the machine (sudo) or a line's database server (postgresql://) are left out: they need the site's
# own machines, and the database's tests make those steps against a private server.
readme_examples() {
    awk '/^```sh$/ {on = 1; block = ""; next}
        on && /^```/ {on = 0; if (block !~ /sudo |postgresql:\/\//) printf "(cd \"$TREE\"\n%s)\n", block; next}
        on {block = block $0 "\n"}' "$SOURCE/README.md"
}
{
    echo 'set -eo pipefail'
    manual_examples "$SOURCE/dist/man/vantrel-cli.1"
    manual_examples "$SOURCE/dist/man/vantrel-devsim.1"
    readme_examples | grep -v '^vantrel --production '
} | sed -e "s|/dev/ttyUSB|$WORK/dev/ttyUSB|g" -e "s|/dev/serial/|$WORK/dev/serial/|g" \
    -e "s|/usr/share/|$ROOT/usr/share/|g" -e "s|/usr/local/bin/|$WORK/local/bin/|g" >"$WORK/examples.sh"
echo "--- the examples as run"
cat "$WORK/examples.sh"

# A simulated unit on every port the examples name.
ports=$(grep -o "$WORK/dev/[^ \"]*" "$WORK/examples.sh" | sort -u)
[ -n "$ports" ] || fail "the examples name no port"
declare -A SIM
start_unit() { # LINK
    mkdir -p "$(dirname "$1")"
    vantrel-devsim --map "$ROOT/usr/share/vantrel/Device/vantrel-x2.map" --link "$1" \
        >>"$WORK/devsim.out" 2>>"$WORK/devsim.err" &
    SIM[$1]=$!
    local k
    for ((k = 0; k < 600; k++)); do
        [ -L "$1" ] && return 0
        sleep 0.05
    done
    fail "no simulated unit on $1"
}
stop_units() {
    local link
    for link in "${!SIM[@]}"; do
        kill -TERM "${SIM[$link]}" 2>/dev/null || true
        wait "${SIM[$link]}" 2>/dev/null || true
    done
}
CLEANUPS+=(stop_units)
for port in $ports; do
    start_unit "$port"
done
# The operator loads every jig before the next command is typed: each vantrel-cli of the examples (the
# installed one and the build tree's) waits until the operator has dealt with every unit reported so far
# (their count and the jigs still empty, in operator.state) and every simulated unit is on its port, then
# runs as it is.
echo "0 0" >"$WORK/operator.state"
for cli in "$ROOT/usr/bin/vantrel-cli" "$TREE/build/bin/vantrel-cli"; do
    mv "$cli" "$cli.real"
    {
        echo '#!/bin/bash'
        echo 'for ((k = 0; k < 1200; k++)); do'
        echo "    reported=\$(grep -a -cE '^unit .* on .*: (ok|failed) in ' '$WORK/examples.out' || true)"
        echo "    read -r handled away <'$WORK/operator.state'"
        echo '    [ "$handled" = "$reported" ] && [ "$away" = 0 ] && break'
        echo '    sleep 0.05'
        echo 'done'
        echo "for link in $(tr '\n' ' ' <<<"$ports"); do"
        echo '    for ((k = 0; k < 600; k++)); do [ -L "$link" ] && break; sleep 0.05; done'
        echo 'done'
        echo "marker='$WORK/running.'\$\$"
        echo ': >"$marker"'
        echo 'status=0'
        echo "\"$cli.real\" \"\$@\" || status=\$?"
        echo 'rm -f "$marker"'
        echo 'exit $status'
    } >"$cli"
    chmod +x "$cli"
done

# Run, with one scanned name on stdin. The operator takes each reported unit off its jig, and puts the next one
# on once the batch says it waits for it, or no command runs any more.
printf 'VX2-26-00430\n' >"$WORK/scans"
(cd "$WORK" && TREE=$TREE bash "$WORK/examples.sh" <"$WORK/scans" >"$WORK/examples.out" 2>"$WORK/examples.err") &
RUN=$!
waits() { # PORT: how often a batch waited for a unit on PORT
    grep -a -cF "waiting for the next unit on $1" "$WORK/examples.err" || true
}
running() { compgen -G "$WORK/running.*" >/dev/null; } # a command of the examples runs
declare -A AWAY=() # port -> the count of its waiting lines when its unit was taken off
seen=0
while kill -0 "$RUN" 2>/dev/null; do
    mapfile -t reported < <(grep -a -E '^unit .* on .*: (ok|failed) in ' "$WORK/examples.out" || true)
    while ((seen < ${#reported[@]})); do
        line=${reported[seen]}
        seen=$((seen + 1))
        port=${line#* on }
        port=${port%%: *}
        if [ -n "${SIM[$port]+x}" ]; then
            AWAY[$port]=$(waits "$port")
            kill -TERM "${SIM[$port]}" 2>/dev/null || true
            wait "${SIM[$port]}" 2>/dev/null || true
        fi
    done
    for port in "${!AWAY[@]}"; do
        if (($(waits "$port") > AWAY[$port])) || ! running; then
            unset "AWAY[$port]"
            start_unit "$port"
        fi
    done
    echo "$seen ${#AWAY[@]}" >"$WORK/operator.state.new"
    mv "$WORK/operator.state.new" "$WORK/operator.state"
    sleep 0.1
done
status=0
wait "$RUN" || status=$?
echo "--- stdout"
cat "$WORK/examples.out"
echo "--- stderr"
cat "$WORK/examples.err"
[ "$status" = 0 ] || fail "an example ended with status $status"
! grep -q FAILED "$WORK/examples.out" || fail "an example reported a failed unit"
expect_contains "$(cat "$WORK/examples.out")" "File [vantrel-x2-busy.wav] uploaded." "the sample image's files"
[ -s "$HOME/labels.jsonl" ] || fail "the station example printed no label"
echo "ok"
