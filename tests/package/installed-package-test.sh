#!/usr/bin/env bash
# installed-package-test.sh [build dir]: builds the Debian package from a
# Release build without sanitizers, installs it with apt-get, starts
# /usr/bin/deskloom as an ordinary user (uid 65534) on $DISPLAY and checks
# that its main window maps and that its data lands in the user's data
# folder; the package is removed again in any case. Needs root and a display
# (scripts/test runs it in CI, after the suite).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$source_dir/build-package}
user=65534

[ "$(id -u)" -eq 0 ] || { echo "installed-package-test: needs root (apt-get, setpriv)" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "installed-package-test: needs DISPLAY (scripts/display)" >&2; exit 1; }

started=$SECONDS
# Only what the package holds: no tests, no sanitizers.
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDESKLOOM_SANITIZE=OFF \
    -DDESKLOOM_TSAN=OFF -DDESKLOOM_TESTS=OFF -DDESKLOOM_BENCH=OFF -DDESKLOOM_FUZZ=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target deskloom
rm -f "$build"/deskloom_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/deskloom_*.deb)
[ -f "${debs[0]}" ] || { echo "installed-package-test: cpack made no package" >&2; exit 1; }
deb=$(realpath "${debs[0]}")
echo "installed-package-test: built $(basename "$deb") in $((SECONDS - started)) s"

home=$(mktemp -d /tmp/deskloom-package.XXXXXX)
pid=
apt_opts=(-o DPkg::Lock::Timeout=900 -y -q)
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
    DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" remove deskloom >/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
trap "exit 1" INT TERM

DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install "$deb" >/dev/null
dpkg-query -W -f='${Status}\n' deskloom | grep -q 'install ok installed'
for f in /usr/bin/deskloom /usr/share/applications/io.github.deskloom.Deskloom.desktop \
    /usr/share/metainfo/io.github.deskloom.Deskloom.metainfo.xml \
    /usr/share/icons/hicolor/256x256/apps/deskloom.png; do
    [ -f "$f" ] || { echo "FAIL: the package did not install $f"; exit 1; }
done
# Nothing of the sanitizers in the packaged program.
if ldd /usr/bin/deskloom | grep -q 'libasan\|libubsan'; then
    echo "FAIL: /usr/bin/deskloom is a sanitizer build"
    exit 1
fi

chown "$user:$user" "$home"
setpriv --reuid="$user" --regid="$user" --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home" DISPLAY="$DISPLAY" LANG=C.UTF-8 \
    /usr/bin/deskloom >"$home/stderr.log" 2>&1 &
pid=$!

# The main window is titled with the product name.
window=
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ] && kill -0 "$pid" 2>/dev/null; do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Deskloom$' 2>/dev/null | head -n1) || true
    if [ -n "$window" ] && xwininfo -id "$window" | grep -q 'Map State: IsViewable'; then
        break
    fi
    window=
    sleep 0.5
done
if [ -z "$window" ]; then
    echo "FAIL: the main window of /usr/bin/deskloom did not map within 60 s"
    cat "$home/stderr.log"
    exit 1
fi

data=$home/share/deskloom/dkdata
mode() { stat -c %a "$1"; }
deadline=$((SECONDS + 30))
until grep -q '^wnd=' "$data/config.ini" 2>/dev/null || [ $SECONDS -ge $deadline ]; do
    sleep 0.2
done
grep -q '^wnd=' "$data/config.ini" 2>/dev/null || { echo "FAIL: no settings in $data"; exit 1; }
[ "$(mode "$data")" = 700 ] || { echo "FAIL: $data has mode $(mode "$data")"; exit 1; }
[ "$(mode "$data/rdp.db")" = 600 ] || { echo "FAIL: $data/rdp.db has mode $(mode "$data/rdp.db")"; exit 1; }
[ ! -e /usr/bin/dkdata ] || { echo "FAIL: /usr/bin/dkdata was created"; exit 1; }

echo "installed-package-test: /usr/bin/deskloom mapped window $window as uid $user," \
    "data in the user's folder ($((SECONDS - started)) s in all)"
