# Two packagings of one build give the same .deb bytes, however the files' dates in the staged tree differ:
# every file is dated at the commit (SOURCE_DATE_EPOCH), not at the time it was built or copied, and the
# folders have their modes whatever the umask. (The archive members' own modes follow the umask of the
# packaging: Debian packages under 022.)
source "$(dirname "$0")/common.sh"

for tool in cpack dpkg-deb cmp; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

epoch=$(sed -n 's/^set(ENV{SOURCE_DATE_EPOCH} \([0-9]*\))$/\1/p' "$BUILD/dist/CPackProject.cmake")
[ -n "$epoch" ] || fail "no SOURCE_DATE_EPOCH in the packaging's configuration"
if git -C "$SOURCE" rev-parse HEAD >/dev/null 2>&1 && [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    [ "$epoch" = "$(git -C "$SOURCE" log -1 --format=%ct HEAD)" ] || fail "SOURCE_DATE_EPOCH $epoch is not the commit's"
fi

# The second packaging dates every staged file now, as a rebuild would.
cat >"$WORK/touch.cmake" <<'SCRIPT'
file(GLOB_RECURSE _staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file IN LISTS _staged)
    file(TOUCH_NOCREATE "${_file}")
endforeach()
SCRIPT
env -u SOURCE_DATE_EPOCH cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/first" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log" >&2; fail "cpack"; }
sleep 1.1 # the dates of the second staging differ from the first by a second at least
env -u SOURCE_DATE_EPOCH cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/second" \
    -D CPACK_PRE_BUILD_SCRIPTS="$WORK/touch.cmake" >"$WORK/cpack2.log" 2>&1 ||
    { cat "$WORK/cpack2.log" >&2; fail "cpack with the files dated now"; }

count=0
for deb in "$WORK"/first/*.deb "$WORK"/first/*.ddeb; do
    name=$(basename "$deb")
    cmp "$deb" "$WORK/second/$name" || fail "$name differs between two packagings of one build"
    # Every member dated at the commit.
    dates=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time --utc | awk '{print $4 " " $5}' | sort -u)
    [ "$dates" = "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" ] || fail "dates in $name: $dates"
    count=$((count + 1))
done
((count > 0)) || fail "cpack made no package"
echo "ok"
