# An upgrade from the earlier layout, where one package vantrel (version 1.0.0.1) held the window and the
# command line: that package is made here from this build's files, installed with dpkg into a private root
# (dpkg --root, never into this machine), and the pair of this build installed over it as apt would, both at
# once. Both must end configured, with the command line owned by vantrel-cli. The pair is newer than the
# single package, and this build's version is the one the history gives.
source "$(dirname "$0")/common.sh"

for tool in cpack dpkg dpkg-deb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done
grep -q '^set(CPACK_COMPONENTS_ALL "[^"]*window' "$BUILD/CPackConfig.cmake" || { echo "SKIP: built without the window"; exit $SKIP; }

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
cli_deb=$WORK/package/vantrel-cli_${version}_$arch.deb
window_deb=$WORK/package/vantrel_${version}_$arch.deb
expect_file "$cli_deb"
expect_file "$window_deb"

# The version: release number and the commits since it, when the source tree has its history.
if git -C "$SOURCE" rev-parse HEAD >/dev/null 2>&1 &&
    [ "$(cd "$(git -C "$SOURCE" rev-parse --show-toplevel)" && pwd -P)" = "$(cd "$SOURCE" && pwd -P)" ]; then
    commits=$(git -C "$SOURCE" rev-list --count HEAD)
    [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.([0-9]+)$ ]] || fail "package version $version"
    # A tag of the release counts from there; without one, the whole history.
    release=${version%.*}
    if git -C "$SOURCE" rev-parse -q --verify "refs/tags/v$release" >/dev/null; then
        commits=$(git -C "$SOURCE" rev-list --count "v$release..HEAD")
    fi
    [ "${BASH_REMATCH[1]}" = "$commits" ] || fail "build number ${BASH_REMATCH[1]}, commits: $commits"
fi
dpkg --compare-versions "$version" gt 1.0.0.1 || fail "$version is not newer than the single package 1.0.0.1"
[ "$(dpkg-deb -f "$cli_deb" Replaces)" = "vantrel (<< 1.0.0.2)" ] || fail "Replaces of vantrel-cli"
[ "$(dpkg-deb -f "$cli_deb" Breaks)" = "vantrel (<< 1.0.0.2)" ] || fail "Breaks of vantrel-cli"

# The single package of the earlier layout: every file of both packages in one, as it was.
OLD=$WORK/old
dpkg-deb -x "$cli_deb" "$OLD"
dpkg-deb -x "$window_deb" "$OLD"
mkdir -p "$OLD/DEBIAN"
cat >"$OLD/DEBIAN/control" <<CONTROL
Package: vantrel
Version: 1.0.0.1
Architecture: $arch
Maintainer: TEQ Vantrel developers <vantrel@teq.invalid>
Depends: qt6-qpa-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good
Section: electronics
Priority: optional
Description: configure and program TEQ devices over a serial line
 The earlier single package.
CONTROL
dpkg-deb --root-owner-group -b "$OLD" "$WORK/vantrel_1.0.0.1_$arch.deb" >/dev/null

# A private dpkg database; the libraries the packages need are not in it, so dependencies are not asked for.
ROOT=$WORK/root
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates" "$ROOT/var/lib/dpkg/triggers"
: >"$ROOT/var/lib/dpkg/status"
: >"$ROOT/var/lib/dpkg/available"
in_root() {
    dpkg --root="$ROOT" --log="$WORK/dpkg.log" --force-depends --force-not-root --force-script-chrootless \
        "$@" >>"$WORK/dpkg.out" 2>&1 || { cat "$WORK/dpkg.out" >&2; fail "dpkg $*"; }
}
status_of() { dpkg-query --admindir="$ROOT/var/lib/dpkg" -W -f='${Status} ${Version}' "$1" 2>/dev/null || true; }

in_root -i "$WORK/vantrel_1.0.0.1_$arch.deb"
[ "$(status_of vantrel)" = "install ok installed 1.0.0.1" ] || fail "the single package: $(status_of vantrel)"
expect_file "$ROOT/usr/bin/vantrel-cli"

# apt unpacks with --auto-deconfigure: the old vantrel, broken by vantrel-cli, waits for its new version.
in_root --auto-deconfigure --unpack "$cli_deb" "$window_deb"
in_root --configure --pending
[ "$(status_of vantrel-cli)" = "install ok installed $version" ] || fail "vantrel-cli: $(status_of vantrel-cli)"
[ "$(status_of vantrel)" = "install ok installed $version" ] || fail "vantrel: $(status_of vantrel)"
owner=$(dpkg-query --admindir="$ROOT/var/lib/dpkg" -S /usr/bin/vantrel-cli)
[ "$owner" = "vantrel-cli: /usr/bin/vantrel-cli" ] || fail "owner of /usr/bin/vantrel-cli: $owner"
"$ROOT/usr/bin/vantrel-cli" --version | grep -qF "(Build: ${version##*.})" || fail "the upgraded vantrel-cli"
expect_file "$ROOT/usr/bin/vantrel"
expect_file "$ROOT/usr/share/vantrel/Device/vantrel-x2.map"

# And removed again, nothing of either is left behind.
in_root --purge vantrel vantrel-cli
left=$(cd "$ROOT" && find usr -type f 2>/dev/null || true)
[ -z "$left" ] || fail "files left after the purge: $left"
echo "ok"
