# The AppStream screenshot: the window with the sample image open, made under a private X server at the size
# the metadata names, and the metadata checked by appstream-util validate-strict with the screenshot served
# from a local address (so the validator reads the picture itself: its size, its shape). With
# VANTREL_SCREENSHOT_OUT set, the picture is also copied there (scripts/screenshot uses it to renew
# dist/screenshots/vantrel.png).
source "$(dirname "$0")/common.sh"
SHOT_PROGRAM=$1

for tool in Xvfb appstream-util python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

start_xvfb 1600x900
APP=$WORK/app
mkdir -p "$APP" "$WORK/shots"
cp -r "$SOURCE/Device" "$SOURCE/Binimg" "$APP/"
"$SHOT_PROGRAM" "$APP" "$WORK/shots" >"$WORK/shots.log" 2>&1 || { cat "$WORK/shots.log" >&2; fail "ui_screenshot"; }
shot=$WORK/shots/window-appstream.png
expect_file "$shot"
metainfo=$BUILD/dist/com.teq.vantrel.metainfo.xml
width=$(sed -n 's/.*<image type="source" width="\([0-9]*\)".*/\1/p' "$metainfo")
height=$(sed -n 's/.*<image type="source" [^>]*height="\([0-9]*\)".*/\1/p' "$metainfo")
size=$(od -An -tu1 -j16 -N8 "$shot" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
[ "$size" = "$width $height" ] || fail "the screenshot is $size pixels, the metadata says $width $height"
[ -z "${VANTREL_SCREENSHOT_OUT:-}" ] || cp "$shot" "$VANTREL_SCREENSHOT_OUT"

# The home page on a local port: the screenshot under the path the metadata names.
homepage=$(sed -n 's/.*<url type="homepage">\(.*\)<\/url>.*/\1/p' "$metainfo")
mkdir -p "$WORK/site/screenshots"
cp "$shot" "$WORK/site/screenshots/vantrel.png"
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.HTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()
' "$WORK/site" >"$WORK/http.port" 2>"$WORK/http.log" &
HTTP_PID=$!
stop_http() { kill -TERM "$HTTP_PID" 2>/dev/null || true; wait "$HTTP_PID" 2>/dev/null || true; }
CLEANUPS+=(stop_http)
for ((k = 0; k < 300; k++)); do
    [ -s "$WORK/http.port" ] && break
    kill -0 "$HTTP_PID" 2>/dev/null || { cat "$WORK/http.log" >&2; fail "the local web server ended"; }
    sleep 0.1
done
port=$(head -1 "$WORK/http.port")
[ -n "$port" ] || fail "the local web server gave no port"
mkdir -p "$WORK/local"
sed "s|$homepage|http://127.0.0.1:$port|g" "$metainfo" >"$WORK/local/com.teq.vantrel.metainfo.xml"
env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY \
    appstream-util validate-strict "$WORK/local/com.teq.vantrel.metainfo.xml" || fail "appstream-util validate-strict"
grep -q 'GET /screenshots/vantrel.png' "$WORK/http.log" || fail "the validator did not read the screenshot"
echo "ok"
