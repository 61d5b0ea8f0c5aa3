#!/usr/bin/env bash
# Checks a built Debian package the way Debian would: lintian on the package,
# desktop-file-validate on its desktop entry, appstreamcli on its metainfo and
# the shared MIME database's own check of its MIME types, and that the desktop
# entry claims no text type. Any error, warning or hint fails the check.
#
#   scripts/check-deb.sh build/release/qpl_VERSION_ARCH.deb
set -euo pipefail

deb=${1:?usage: scripts/check-deb.sh PACKAGE.deb}
[ -f "$deb" ] || { echo "check-deb: no package $deb" >&2; exit 1; }
fail() { echo "check-deb: FAIL: $*" >&2; exit 1; }

work=$(mktemp -d /tmp/qpl-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

# lintian: anything it reports (E:, W:, I: or a pedantic P: line) is a finding, but
# for spelling-error-in-binary: it reads words out of machine code and data too, so
# a build whose code bytes happen to spell "ment " fails with nothing to mend.
echo "check-deb: lintian $deb"
lintian --tag-display-limit 0 --display-info --suppress-tags spelling-error-in-binary "$deb" \
  >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -qE '^[EWI]: ' "$work/lintian.log"; then fail "lintian reports the lines above"; fi

desktop=$work/root/usr/share/applications/qpl.desktop
[ -f "$desktop" ] || fail "the package has no desktop entry"
echo "check-deb: desktop-file-validate qpl.desktop"
desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || true
cat "$work/desktop.log"
[ ! -s "$work/desktop.log" ] || fail "desktop-file-validate reports the lines above"

metainfo=$(find "$work/root/usr/share/metainfo" -name '*.metainfo.xml' | head -n 1)
[ -n "$metainfo" ] || fail "the package has no AppStream metainfo"
echo "check-deb: appstreamcli validate $(basename "$metainfo")"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects the metainfo"

mime=$work/root/usr/share/mime/packages/qpl.xml
[ -f "$mime" ] || fail "the package has no MIME types"
echo "check-deb: update-mime-database over qpl.xml"
mkdir -p "$work/share/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime" "$work/share/mime/packages/"
XDG_DATA_HOME=$work/share XDG_DATA_DIRS=$work/share update-mime-database "$work/share/mime" \
  >"$work/mime.log" 2>&1 || { cat "$work/mime.log"; fail "update-mime-database rejects qpl.xml"; }
if [ -s "$work/mime.log" ]; then cat "$work/mime.log"; fail "update-mime-database warns about qpl.xml"; fi
for type in $(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' '); do
  grep -q "^$type\$" "$work/share/mime/types" || fail "the desktop entry's MIME type $type is not defined"
done

# A type the entry claims is one the desktop may make QPL the default opener of:
# no text type (a unit, a project) may be among them.
echo "check-deb: update-desktop-database over qpl.desktop"
mkdir -p "$work/apps"
cp "$desktop" "$work/apps/"
update-desktop-database "$work/apps"
if grep -E '^text/[^=]*=.*qpl\.desktop' "$work/apps/mimeinfo.cache"; then
  fail "the desktop entry claims the text types above"
fi

echo "check-deb: OK: $(basename "$deb")"
