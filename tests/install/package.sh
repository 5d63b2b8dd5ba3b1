# The Debian package: built with CPack from this build tree into a temporary folder, its name, control
# fields and contents checked, unpacked with dpkg-deb -x into a temporary root (never installed into this
# machine) and run from there, and checked by lintian.
source "$(dirname "$0")/common.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb=$WORK/package/vantrel_${version}_$arch.deb
expect_file "$deb"

# Control fields: the libraries from the binaries, the plugins loaded at run time by name.
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libqt6core6 libqt6widgets6 libqt6multimedia6 qt6-qpa-plugins gstreamer1.0-plugins-base \
    gstreamer1.0-plugins-good; do
    expect_contains "$depends" "$dep" "Depends"
done
# Each dependency is a package this distribution has, so apt can bring it in (asked of the local lists only).
if command -v apt-cache >/dev/null; then
    for dep in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
        apt-cache show "$dep" >/dev/null 2>&1 || fail "dependency $dep is no package of this distribution"
    done
fi
[ "$(dpkg-deb -f "$deb" Package)" = vantrel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"

# Contents: what a user needs, and no test, benchmark or fuzz program.
dpkg-deb -c "$deb" >"$WORK/contents"
echo "--- contents of $(basename "$deb")"
cat "$WORK/contents"
paths=$(awk '{print $6}' "$WORK/contents")
for path in ./usr/bin/vantrel ./usr/bin/vantrel-cli ./usr/bin/vantrel-devsim \
    ./usr/share/vantrel/Device/vantrel-x2.map ./usr/share/vantrel/Binimg/vantrel-x2.bin \
    ./usr/share/vantrel/60-vantrel-serial.rules ./usr/share/applications/vantrel.desktop \
    ./usr/share/metainfo/com.teq.vantrel.metainfo.xml ./usr/share/mime/packages/vantrel.xml \
    ./usr/share/icons/hicolor/scalable/apps/vantrel.svg ./usr/share/icons/hicolor/48x48/apps/vantrel.png \
    ./usr/share/icons/hicolor/256x256/apps/vantrel.png ./usr/share/man/man1/vantrel-cli.1.gz \
    ./usr/share/man/man1/vantrel.1.gz ./usr/share/man/man1/vantrel-devsim.1.gz \
    ./usr/share/bash-completion/completions/vantrel-cli ./usr/share/doc/vantrel/copyright \
    ./usr/share/doc/vantrel/changelog.gz; do
    grep -qxF "$path" <<<"$paths" || fail "the package lacks $path"
done
if grep -E '_tests$|_bench$|fuzz|wm_delete|/etc/' <<<"$paths"; then
    fail "the package holds files it should not"
fi

# Unpacked into a temporary root, the programs run from there and find their own samples.
ROOT=$WORK/root
dpkg-deb -x "$deb" "$ROOT"
freeze_tree "$ROOT"
out=$("$ROOT/usr/bin/vantrel-cli" --version)
[[ $out =~ ^vantrel-cli\ [0-9.]+\ \(Build:\ [0-9]+\)$ ]] || fail "unpacked vantrel-cli --version: $out"
out=$("$ROOT/usr/bin/vantrel-cli" show "$ROOT/usr/share/vantrel/Binimg/unit.bin")
expect_contains "$out" "Reading map file: $ROOT/usr/share/vantrel/Device/unit.map" "unpacked show"
expect_contains "$out" '"name": "Model A"' "unpacked show"
check_untouched "$ROOT"

if command -v lintian >/dev/null; then
    # Every tag is shown; only errors fail. (Root may run it here; lintian only says it would rather not.)
    status=0
    lintian --fail-on error --no-tag-display-limit "$deb" >"$WORK/lintian.log" 2>&1 || status=$?
    grep -v 'running with root privileges' "$WORK/lintian.log" || true
    [ "$status" = 0 ] || fail "lintian reports errors"
else
    echo "lintian is not installed: not run"
fi
echo "ok"
