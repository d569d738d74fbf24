#!/usr/bin/env bash
# validate-install.sh BUILD_DIR APP_ID: installs the build into a temporary prefix and checks it.
set -euo pipefail
build=$1
app_id=$2
for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/bootstrap.sh installs it)"
    exit 77
  fi
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
need() {
  if [ ! -e "$prefix/$1" ]; then
    echo "missing: $1"
    fail=1
  fi
}
need bin/lumivane
need bin/lumivane-cli
need share/lumivane/resources/Defaults.plist
need share/lumivane/resources/Presets
need share/lumivane/translations/lumivane.ts
need share/applications/lumivane.desktop
need "share/metainfo/$app_id.metainfo.xml"
need share/icons/hicolor/scalable/apps/lumivane.svg
for size in 16 22 24 32 48 64 128 256 512; do
  png="share/icons/hicolor/${size}x${size}/apps/lumivane.png"
  need "$png"
  # A PNG of the size its folder names.
  if [ -e "$prefix/$png" ]; then
    dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$prefix/$png")
    [ "$dims" = "$size $size" ] || { echo "$png is $dims"; fail=1; }
  fi
done

desktop="$prefix/share/applications/lumivane.desktop"
desktop-file-validate "$desktop" || fail=1
grep -q '^MimeType=.*video/mp4;' "$desktop" || { echo "no movie MIME types"; fail=1; }
grep -q '^MimeType=.*x-scheme-handler/lumivane3;' "$desktop" || { echo "no lumivane3 URL scheme"; fail=1; }
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" || fail=1

ts="$prefix/share/lumivane/translations/lumivane.ts"
for text in "Show Movie Inspector" "No more search results found" "More Corvane apps..." "Send &amp;Feedback"; do
  grep -qF "<source>$text</source>" "$ts" || { echo "not in the translation source: $text"; fail=1; }
done
exit $fail
