# The Debian packages: built with CPack from this build tree into a temporary folder, their names, control
# fields and contents checked, the binaries' hardening read with readelf, the command-line package unpacked
# alone with dpkg-deb -x into a temporary root (never installed into this machine) and run there against its
# own simulated device, and both packages checked by lintian.
source "$(dirname "$0")/common.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
cli_deb=$WORK/package/vantrel-cli_${version}_$arch.deb
window_deb=$WORK/package/vantrel_${version}_$arch.deb
expect_file "$cli_deb"
window=0
if grep -q '^set(CPACK_COMPONENTS_ALL "[^"]*window' "$BUILD/CPackConfig.cmake"; then
    window=1
    expect_file "$window_deb"
fi
debs=("$cli_deb")
((window)) && debs+=("$window_deb")

# Control fields: the libraries from the binaries, the plugins loaded at run time by name; the window needs
# the command-line package of its own version (the samples are there).
check_depends() { # DEB DEPENDENCY...
    local deb=$1 depends dep
    shift
    depends=$(dpkg-deb -f "$deb" Depends)
    for dep in "$@"; do
        expect_contains "$depends" "$dep" "Depends of $(basename "$deb")"
    done
    # Each dependency is a package this distribution has, so apt can bring it in (asked of the local lists
    # only); the package of this build is not in them.
    if command -v apt-cache >/dev/null; then
        for dep in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
            [ "$dep" = vantrel-cli ] && continue
            apt-cache show "$dep" >/dev/null 2>&1 || fail "dependency $dep is no package of this distribution"
        done
    fi
}
check_depends "$cli_deb" libc6 libstdc++6 libpq5 # libpq: a line's shared records
if grep -E 'qt6|gstreamer' <<<"$(dpkg-deb -f "$cli_deb" Depends)"; then
    fail "vantrel-cli needs no window libraries"
fi
[ "$(dpkg-deb -f "$cli_deb" Package)" = vantrel-cli ] || fail "package name of $cli_deb"
[ "$(dpkg-deb -f "$cli_deb" Version)" = "$version" ] || fail "package version of $cli_deb"
if ((window)); then
    check_depends "$window_deb" "vantrel-cli (= $version)" libc6 libqt6core6 libqt6widgets6 libqt6multimedia6 \
        qt6-qpa-plugins
    # The sound preview is optional: its GStreamer plugins are recommended, not needed.
    if grep -q gstreamer <<<"$(dpkg-deb -f "$window_deb" Depends)"; then
        fail "vantrel needs the GStreamer plugins"
    fi
    recommends=$(dpkg-deb -f "$window_deb" Recommends)
    for dep in gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
        expect_contains "$recommends" "$dep" "Recommends of $(basename "$window_deb")"
    done
    [ "$(dpkg-deb -f "$window_deb" Package)" = vantrel ] || fail "package name of $window_deb"
    [ "$(dpkg-deb -f "$window_deb" Version)" = "$version" ] || fail "package version of $window_deb"
fi

# Contents: what a user needs, each file in one package only, and no test, benchmark or fuzz program.
contents() { # DEB -> the paths of its files (not folders)
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}'
}
expect_paths() { # DEB PATH...
    local deb=$1 paths path
    shift
    paths=$(contents "$deb")
    for path in "$@"; do
        grep -qxF "$path" <<<"$paths" || fail "$(basename "$deb") lacks $path"
    done
}
for deb in "${debs[@]}"; do
    echo "--- contents of $(basename "$deb")"
    dpkg-deb -c "$deb"
    if contents "$deb" | grep -E '_tests$|_bench$|fuzz|wm_delete|/etc/'; then
        fail "$(basename "$deb") holds files it should not"
    fi
done
expect_paths "$cli_deb" ./usr/bin/vantrel-cli ./usr/bin/vantrel-devsim ./usr/share/vantrel/Device/vantrel-x2.map \
    ./usr/share/vantrel/Binimg/vantrel-x2.bin ./usr/share/vantrel/60-vantrel-serial.rules \
    ./usr/share/man/man1/vantrel-cli.1.gz ./usr/share/man/man1/vantrel-devsim.1.gz \
    ./usr/share/bash-completion/completions/vantrel-cli ./usr/share/doc/vantrel-cli/copyright \
    ./usr/share/doc/vantrel-cli/changelog.gz ./usr/share/doc/vantrel-cli/README.Debian \
    ./usr/share/doc/vantrel-cli/examples/60-vantrel-serial.rules
# Every file of dist/examples/ comes along.
for example in "$SOURCE"/dist/examples/*; do
    expect_paths "$cli_deb" "./usr/share/doc/vantrel-cli/examples/$(basename "$example")"
done
if ((window)); then
    expect_paths "$window_deb" ./usr/bin/vantrel ./usr/share/applications/vantrel.desktop \
        ./usr/share/metainfo/com.teq.vantrel.metainfo.xml ./usr/share/mime/packages/vantrel.xml \
        ./usr/share/icons/hicolor/scalable/apps/vantrel.svg ./usr/share/icons/hicolor/48x48/apps/vantrel.png \
        ./usr/share/icons/hicolor/256x256/apps/vantrel.png ./usr/share/man/man1/vantrel.1.gz \
        ./usr/share/doc/vantrel/copyright ./usr/share/doc/vantrel/changelog.gz
    both=$(sort <(contents "$cli_deb") <(contents "$window_deb") | uniq -d)
    [ -z "$both" ] || fail "files in both packages (dpkg refuses to install them side by side): $both"
    if contents "$window_deb" | grep -E 'vantrel-cli|vantrel-devsim|/share/vantrel/'; then
        fail "vantrel holds a part of vantrel-cli"
    fi
fi

# The command-line package alone, unpacked into a temporary root: the programs run from there, find their
# own samples, and detect the simulated device it brings.
ROOT=$WORK/root
dpkg-deb -x "$cli_deb" "$ROOT"
BIN=$ROOT/usr/bin
SHARE=$ROOT/usr/share/vantrel
freeze_tree "$ROOT"
out=$("$BIN/vantrel-cli" --version)
[[ $out =~ ^vantrel-cli\ [0-9.]+\ \(Build:\ [0-9]+\)$ ]] || fail "unpacked vantrel-cli --version: $out"
"$BIN/vantrel-cli" show "$SHARE/Binimg/unit.bin" >"$WORK/show.json" 2>"$WORK/show.log"
expect_contains "$(cat "$WORK/show.log")" "Reading map file: $SHARE/Device/unit.map" "unpacked show"
expect_contains "$(cat "$WORK/show.json")" '"name": "Model A"' "unpacked show"
start_devsim "$BIN/vantrel-devsim" "$SHARE/Device/vantrel-x2.map" "$WORK/port"
model=$(sed -n 2p "$SHARE/Device/vantrel-x2.map" | tr -d '\r')
out=$("$BIN/vantrel-cli" --port "$WORK/port" detect)
[ "$out" = "Detected: $model" ] || fail "unpacked detect: $out"
stop_devsim
check_untouched "$ROOT"

# Hardening of the packaged programs, as Debian builds them: full RELRO (a read-only relocation table, every
# symbol bound at start), the stack protector, and the checked forms of the string and memory calls.
if command -v readelf >/dev/null; then
    programs=("$BIN/vantrel-cli" "$BIN/vantrel-devsim")
    if ((window)); then
        dpkg-deb -x "$window_deb" "$WORK/window-root"
        programs+=("$WORK/window-root/usr/bin/vantrel")
    fi
    for program in "${programs[@]}"; do
        name=$(basename "$program")
        readelf -lW "$program" | grep -q GNU_RELRO || fail "$name has no RELRO segment"
        readelf -dW "$program" | grep -qE 'BIND_NOW|FLAGS_1.*NOW' || fail "$name is not bound at start (BIND_NOW)"
        symbols=$(readelf -W --dyn-syms "$program")
        grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
        fortified=$(grep -oE '__[a-z0-9_]+_chk' <<<"$symbols" | grep -v '^__stack_chk' || true)
        [ -n "$fortified" ] || fail "$name calls no checked (fortified) function"
    done
else
    echo "readelf is not installed: hardening not checked"
fi

# The debug symbols: one -dbgsym package per package, holding the symbols of its programs by their build
# ids, its documentation a link to its package's.
for deb in "${debs[@]}"; do
    package=$(dpkg-deb -f "$deb" Package)
    dbgsym=$WORK/package/${package}-dbgsym_${version}_$arch.ddeb
    expect_file "$dbgsym"
    [ "$(dpkg-deb -f "$dbgsym" Depends)" = "$package (= $version)" ] || fail "Depends of $(basename "$dbgsym")"
    dpkg-deb -x "$deb" "$WORK/ids-root"
    ids=$(dpkg-deb -f "$dbgsym" Build-Ids)
    for program in $(contents "$deb" | grep '^\./usr/bin/'); do
        id=$(readelf -n "$WORK/ids-root/$program" | sed -n 's/.*Build ID: //p')
        [ -n "$id" ] || fail "$program has no build id"
        expect_contains " $ids " " $id " "Build-Ids of $(basename "$dbgsym")"
        expect_paths "$dbgsym" "./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    done
    rm -rf "$WORK/ids-root"
    dpkg-deb -c "$dbgsym" | grep -qF "./usr/share/doc/${package}-dbgsym -> $package" ||
        fail "$(basename "$dbgsym") has no documentation link"
    debs+=("$dbgsym")
done

if command -v lintian >/dev/null; then
    # Every tag is shown; only errors fail. (Root may run it here; lintian only says it would rather not.)
    status=0
    lintian --fail-on error --tag-display-limit 0 "${debs[@]}" >"$WORK/lintian.log" 2>&1 || status=$?
    grep -v 'running with root privileges' "$WORK/lintian.log" || true
    [ "$status" = 0 ] || fail "lintian reports errors"
else
    echo "lintian is not installed: not run"
fi
echo "ok"
