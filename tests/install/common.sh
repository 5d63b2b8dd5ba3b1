# Shared by the install tests: a private temporary folder, an install of the build tree into it with DESTDIR,
# and a record of the installed tree to prove afterwards that nothing was written below the prefix.
#
# The test scripts are run by CTest as: bash SCRIPT BUILD_DIR SOURCE_DIR [extra...]

set -euo pipefail

BUILD=$1
SOURCE=$2
shift 2

SKIP=77 # CTest's SKIP_RETURN_CODE for these tests

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A fresh folder per test run, removed at the end (made writable again first).
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-install-XXXXXX")
cleanup_work() {
    chmod -R u+w "$WORK" 2>/dev/null || true
    rm -rf "$WORK"
}
CLEANUPS=(cleanup_work)
run_cleanups() {
    local k
    for ((k = ${#CLEANUPS[@]} - 1; k >= 0; k--)); do
        "${CLEANUPS[k]}" || true
    done
}
trap run_cleanups EXIT

# The operator's own folders, all inside WORK.
export HOME=$WORK/home
export XDG_DATA_HOME=$WORK/data
export XDG_CONFIG_HOME=$WORK/config
mkdir -p "$HOME"
USER_DATA=$XDG_DATA_HOME/vantrel
USER_CONFIG=$XDG_CONFIG_HOME/vantrel

# Installs the build tree into ROOT with prefix /usr, as the packages do: every component, or only the one
# named (cli: what the package vantrel-cli holds; window: what the package vantrel holds).
install_tree() { # ROOT [COMPONENT]
    local component=()
    [ -z "${2:-}" ] || component=(--component "$2")
    DESTDIR=$1 cmake --install "$BUILD" --prefix /usr "${component[@]}" >"$WORK/install.log" 2>&1 ||
        { cat "$WORK/install.log" >&2; fail "cmake --install into $1"; }
}

# Every file and folder below ROOT with its type, mode, size, time stamp and content digest.
tree_record() { # ROOT
    (cd "$1" && find . -printf '%y %m %s %T@ %p\n' | sort &&
        find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}

# Makes ROOT read-only and records it; check_untouched compares with the record. Root ignores the modes, so
# the record is what proves it.
freeze_tree() { # ROOT
    chmod -R a-w "$1"
    tree_record "$1" >"$WORK/tree.before"
}
check_untouched() { # ROOT
    tree_record "$1" >"$WORK/tree.after"
    diff -u "$WORK/tree.before" "$WORK/tree.after" >&2 || fail "something was written below the prefix $1"
}

expect_file() { [ -f "$1" ] || fail "missing file $1"; }
expect_dir() { [ -d "$1" ] || fail "missing folder $1"; }
expect_contains() { # TEXT PART WHAT
    case $1 in
        *"$2"*) ;;
        *) fail "$3: \"$2\" not found in: $1" ;;
    esac
}

# Starts the installed simulated device for MAP on the link LINK; stopped at the end of the test.
start_devsim() { # DEVSIM MAP LINK
    "$1" --map "$2" --link "$3" >"$WORK/devsim.out" 2>"$WORK/devsim.err" &
    DEVSIM_PID=$!
    CLEANUPS+=(stop_devsim)
    local k
    for ((k = 0; k < 600; k++)); do
        [ -L "$3" ] && return 0
        kill -0 "$DEVSIM_PID" 2>/dev/null || { cat "$WORK/devsim.err" >&2; fail "vantrel-devsim ended"; }
        sleep 0.05
    done
    fail "vantrel-devsim made no link $3 in 30 s"
}
stop_devsim() {
    if [ -n "${DEVSIM_PID:-}" ]; then
        kill -TERM "$DEVSIM_PID" 2>/dev/null || true
        wait "$DEVSIM_PID" 2>/dev/null || true
        DEVSIM_PID=
    fi
}

# A private X server: Xvfb picks a free display number and writes it to a named pipe, read in one blocking
# read of the whole line; DISPLAY is set for the rest of the test and the server stopped at its end.
start_xvfb() { # WIDTHxHEIGHT
    mkfifo "$WORK/displayfd"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${1}x24" 3>"$WORK/displayfd" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    CLEANUPS+=(stop_xvfb)
    local display=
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
}
stop_xvfb() {
    kill -TERM "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
}
