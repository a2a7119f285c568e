#!/usr/bin/env bash
# validate-install.sh <build dir>: installs the build into a temporary prefix
# and checks what a desktop sees of it: the program, the desktop entry, the
# AppStream metainfo (with the validators of desktop-file-utils and
# appstream) and the icon at every size the repository has.
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is missing (desktop-file-utils and appstream, scripts/install-deps)"
        exit 77
    fi
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

[ -x "$prefix/bin/deskloom" ] || fail "bin/deskloom is not installed"

desktop=("$prefix"/share/applications/*.desktop)
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
[ ${#desktop[@]} -eq 1 ] && [ -f "${desktop[0]}" ] || fail "expected one desktop entry"
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "expected one metainfo file"
desktop-file-validate "${desktop[0]}" || fail "desktop-file-validate: ${desktop[0]}"
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli validate: ${metainfo[0]}"

# The metainfo launches the desktop entry; the entry names the program and its icon.
id=$(basename "${desktop[0]}")
grep -q "<launchable type=\"desktop-id\">$id</launchable>" "${metainfo[0]}" ||
    fail "the metainfo does not launch $id"
grep -qx "Exec=deskloom" "${desktop[0]}" || fail "Exec is not deskloom"
icon=$(sed -n 's/^Icon=//p' "${desktop[0]}")
grep -qx "Categories=Network;RemoteAccess;" "${desktop[0]}" || fail "Categories"
for key in 'Name\[zh_CN\]' 'Comment=' 'Comment\[zh_CN\]'; do
    grep -q "^$key" "${desktop[0]}" || fail "the desktop entry has no $key"
done

hicolor=$prefix/share/icons/hicolor
for png in "$source_dir"/src/resources/icon/logo_*.png; do
    name=$(basename "$png" .png)
    size=${name#logo_}
    case $size in
    *@2x) folder=${size%@2x}x${size%@2x}@2 ;;
    *) folder=${size}x${size} ;;
    esac
    cmp -s "$png" "$hicolor/$folder/apps/$icon.png" || fail "icon $folder/apps/$icon.png"
done
cmp -s "$source_dir/src/resources/icon/logo.svg" "$hicolor/scalable/apps/$icon.svg" ||
    fail "icon scalable/apps/$icon.svg"

[ $status -eq 0 ] && echo "installed files are valid"
exit $status
