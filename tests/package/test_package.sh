#!/usr/bin/env bash
# The release's downloads as a distribution and a user meet them: scripts/package.sh makes
# them (the source package, and the binary packages dpkg-buildpackage builds from it, for
# this machine and, where Debian's arm64 cross compiler is installed, for arm64), twice,
# and the two sets are byte for byte the same; the packages pass lintian (no error, and no
# warning or info but those listed below), every shipped executable passes hardening-check,
# the packaged programs render what the build's do, the arm64 package holds what this
# machine's holds and its programs run under qemu-user to the same bytes; the desktop entry
# and the AppStream metadata pass their validators; the packages install with apt-get, the
# installed programs print the version, the show started by its desktop entry's Exec line
# runs under Xvfb and ends with Escape, its action "Play with reduced flashing" starts it
# with --reduce-flashing, and removing the packages with --purge leaves none of their files. The machine is left as found: whatever the test installed is removed, on
# failure too.
#   test_package.sh SOURCE BUILD [--windows DIR] [--web DIR]
# Exits 77 (skipped) when it may not install packages: not root, or trelvin already
# installed.
source_dir=$1
build=$2
shift 2
# The Xvfb helpers of the window tests, with the installed show.
. "$source_dir/tests/window/lib.sh" /usr/games/trelvin
set -o pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: installing packages needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}' trelvin trelvin-tools 2>/dev/null | grep -q 'ok installed'; then
  echo "SKIP: trelvin is installed on this machine already; the test does not touch it"
  exit 77
fi

windows="" web=""
while [ $# -gt 0 ]; do
  case $1 in
    --windows) windows=$2; shift 2 ;;
    --web) web=$2; shift 2 ;;
    *) fail "unknown argument $1" ;;
  esac
done
native=$(dpkg --print-architecture)
arches=$native
cross=""
if [ "$native" != arm64 ] && command -v aarch64-linux-gnu-g++ >/dev/null &&
   dpkg-query -W -f='${Status}' libsdl2-dev:arm64 2>/dev/null | grep -q 'ok installed'; then
  cross=arm64
  arches="$native arm64"
else
  echo "no arm64 packages: g++-aarch64-linux-gnu or the :arm64 libraries are not installed"
fi
package_args=(--arch "$arches")
if [ -n "$windows" ]; then package_args+=(--windows "$windows"); else echo "no Windows zip: the mingw-w64 build is off"; fi
if [ -n "$web" ]; then package_args+=(--web "$web"); else echo "no web zip: emscripten is not installed"; fi

installed=0
purge() { apt-get remove --purge -y -qq trelvin trelvin-tools >"$WORK/purge.log" 2>&1; }
finish() {
  local rc=$?
  if [ $installed = 1 ]; then purge || echo "could not remove the packages: $(cat "$WORK/purge.log")" >&2; fi
  cleanup
  exit $rc
}
trap finish EXIT

# Two builds from the same sources, in different folders, with a different umask, time
# zone and locale, must give the same bytes.
bash "$source_dir/scripts/package.sh" "${package_args[@]}" --out "$WORK/dist" --work "$WORK/work" \
  2>"$WORK/package.err" || fail "package.sh: $(cat "$WORK/package.err")"
(umask 0002; export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
 bash "$source_dir/scripts/package.sh" "${package_args[@]}" --out "$WORK/again" \
   --work "$WORK/elsewhere/work" 2>"$WORK/package.err") || fail "package.sh, again: $(cat "$WORK/package.err")"
if ! diff "$WORK/dist/SHA256SUMS" "$WORK/again/SHA256SUMS" >"$WORK/sums.diff"; then
  for file in $(sed -n 's/^[<>] [0-9a-f]*  //p' "$WORK/sums.diff" | sort -u); do
    diffoscope --text - "$WORK/dist/$file" "$WORK/again/$file" 2>&1 | head -40
  done
  fail "two builds differ: $(cat "$WORK/sums.diff")"
fi
version=$("$build/bin/trelvin" --version | cut -d' ' -f2)
dist=$WORK/dist
show_deb=$dist/trelvin_${version}-1_$native.deb
tools_deb=$dist/trelvin-tools_${version}-1_$native.deb
[ -f "$show_deb" ] && [ -f "$tools_deb" ] || fail "no packages of $version for $native in $(ls "$dist")"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
expected=$(($(ls "$dist" | wc -l) - 1))
[ "$(wc -l <"$dist/SHA256SUMS")" = "$expected" ] || fail "SHA256SUMS does not cover every download"

# What each archive must hold.
for arch in $arches; do
  tar tzf "$dist/trelvin-$version-linux-$arch.tar.gz" >"$WORK/tar.list" || fail "no Linux tarball for $arch"
  for file in trelvin tools/xm-import README.txt CHANGELOG.md LICENSE share/applications/org.trelvin.trelvin.desktop \
              share/icons/hicolor/48x48/apps/trelvin.png share/icons/hicolor/scalable/apps/trelvin.svg \
              share/man/man6/trelvin.6.gz share/man/man1/xm-import.1.gz \
              share/metainfo/org.trelvin.trelvin.metainfo.xml; do
    grep -qx "trelvin-$version-linux-$arch/$file" "$WORK/tar.list" || fail "the $arch tarball has no $file"
  done
done
for file in trelvin_$version.orig.tar.xz trelvin_$version-1.debian.tar.xz trelvin_$version-1.dsc \
            trelvin-$version-screenshot.png; do
  [ -f "$dist/$file" ] || fail "no $file"
done
tar tJf "$dist/trelvin_$version.orig.tar.xz" >"$WORK/orig.list" || fail "cannot read the upstream tarball"
grep -qx "trelvin-$version/CMakeLists.txt" "$WORK/orig.list" ||
  fail "the upstream tarball has no CMakeLists.txt"
if [ -n "$windows" ]; then
  unzip -Z1 "$dist/trelvin-$version-windows-x64.zip" >"$WORK/win.list" || fail "no Windows zip"
  for file in trelvin.exe trelvin-reduced-flashing.cmd README.txt; do
    grep -qx "trelvin-$version-windows-x64/$file" "$WORK/win.list" || fail "the Windows zip has no $file"
  done
fi
if [ -n "$web" ]; then
  unzip -Z1 "$dist/trelvin-$version-web.zip" >"$WORK/web.list" || fail "no web zip"
  for file in index.html show.js show.wasm show-simd.js show-simd.wasm show-single.js show-single.wasm \
              _headers .htaccess nginx-trelvin.conf screenshot.png; do
    grep -qx "trelvin-$version-web/$file" "$WORK/web.list" || fail "the web zip has no $file"
  done
fi

# lintian, info tags shown: no error, and no warning or info but these:
#   initial-upload-closes-no-bugs (W): the first upload of a package to Debian's archive
#     closes the bug that asked for it there; these packages are made outside the archive.
#   debian-watch-file-is-missing (I): debian/watch tells Debian where new upstream releases
#     appear; the source package is made by the project itself, from its own tree.
allowed_tags='^(initial-upload-closes-no-bugs|debian-watch-file-is-missing)$'
for arch in $arches; do
  lintian --fail-on error --display-info "$dist/trelvin_$version-1.dsc" "$dist/trelvin_${version}-1_$arch.deb" \
    "$dist/trelvin-tools_${version}-1_$arch.deb" >"$WORK/lintian.out" 2>&1 ||
    fail "lintian ($arch): $(cat "$WORK/lintian.out")"
  cat "$WORK/lintian.out"
  unexpected=$(sed -n 's/^[EWIP]: [^:]*: \([^ ]*\).*/\1/p' "$WORK/lintian.out" | grep -Ev "$allowed_tags" || true)
  [ -z "$unexpected" ] || fail "lintian ($arch) tags: $unexpected"
done

# Hardening on every executable the packages ship. Debian 12's start files carry no CET
# or BTI marker, so no executable can claim control-flow protection: that check is left
# out (debian/rules says more). hardening-check reads foreign executables with the
# binutils of their architecture.
mkdir -p "$WORK/arm64-binutils"
ln -sf "$(command -v aarch64-linux-gnu-objdump || echo /bin/false)" "$WORK/arm64-binutils/objdump"
ln -sf "$(command -v aarch64-linux-gnu-readelf || echo /bin/false)" "$WORK/arm64-binutils/readelf"
for arch in $arches; do
  dpkg-deb -x "$dist/trelvin_${version}-1_$arch.deb" "$WORK/$arch"
  dpkg-deb -x "$dist/trelvin-tools_${version}-1_$arch.deb" "$WORK/$arch"
  path=$PATH
  [ "$arch" = "$native" ] || path=$WORK/arm64-binutils:$PATH
  count=0
  for exe in "$WORK/$arch"/usr/games/* "$WORK/$arch"/usr/bin/*; do
    PATH=$path hardening-check --nocfprotection "$exe" >"$WORK/hardening.out" 2>&1 ||
      fail "hardening-check ($arch): $(cat "$WORK/hardening.out")"
    count=$((count + 1))
  done
  [ $count -ge 11 ] || fail "only $count executables in the $arch packages"
done

# The packaged (hardened) programs draw and play exactly what the build's own do.
"$build/bin/trelvin-frames" --times 0:180000:15000 --raw --out "$WORK/frames.build" >/dev/null
"$WORK/$native/usr/bin/trelvin-frames" --times 0:180000:15000 --raw --out "$WORK/frames.package" >/dev/null
diff -r "$WORK/frames.build" "$WORK/frames.package" >/dev/null || fail "the packaged trelvin-frames draws other frames"
song=$source_dir/../shared/modules/drozerix_-_crush.xm
"$build/bin/xm-import" "$song" "$WORK/build.mxm" 2>/dev/null || fail "xm-import could not import $song"
"$build/bin/mxm-render" "$WORK/build.mxm" --out "$WORK/build.wav" --seconds 20 2>/dev/null
"$WORK/$native/usr/bin/xm-import" "$song" "$WORK/package.mxm" 2>/dev/null
"$WORK/$native/usr/bin/mxm-render" "$WORK/package.mxm" --out "$WORK/package.wav" --seconds 20 2>/dev/null
cmp -s "$WORK/build.mxm" "$WORK/package.mxm" && cmp -s "$WORK/build.wav" "$WORK/package.wav" ||
  fail "the packaged xm-import and mxm-render give other bytes"

# The arm64 packages hold the same files as this machine's, and their programs, run under
# qemu-user, print the version and import and render the song to the same bytes.
if [ -n "$cross" ]; then
  for package in trelvin trelvin-tools; do
    diff <(dpkg-deb -c "$dist/${package}_${version}-1_$native.deb" | awk '{print $6}') \
         <(dpkg-deb -c "$dist/${package}_${version}-1_arm64.deb" | awk '{print $6}') >"$WORK/contents.diff" ||
      fail "$package for arm64 holds other files: $(cat "$WORK/contents.diff")"
  done
  dpkg-deb -f "$dist/trelvin_${version}-1_arm64.deb" Architecture | grep -qx arm64 || fail "not an arm64 package"
  file -L "$WORK/arm64/usr/games/trelvin" | grep -q 'ARM aarch64' || fail "the arm64 show is not an arm64 program"
  [ "$(qemu-aarch64 "$WORK/arm64/usr/games/trelvin" --version)" = "trelvin $version" ] ||
    fail "arm64 trelvin --version: $(qemu-aarch64 "$WORK/arm64/usr/games/trelvin" --version 2>&1)"
  qemu-aarch64 "$WORK/arm64/usr/bin/xm-import" "$song" "$WORK/arm64.mxm" 2>/dev/null || fail "arm64 xm-import failed"
  qemu-aarch64 "$WORK/arm64/usr/bin/mxm-render" "$WORK/arm64.mxm" --out "$WORK/arm64.wav" --seconds 20 2>/dev/null ||
    fail "arm64 mxm-render failed"
  cmp -s "$WORK/build.mxm" "$WORK/arm64.mxm" || fail "the arm64 xm-import gives other bytes"
  cmp -s "$WORK/build.wav" "$WORK/arm64.wav" || fail "the arm64 mxm-render gives other bytes"
fi

# The desktop entry and the AppStream metadata, as the package installs them.
desktop=$WORK/$native/usr/share/applications/org.trelvin.trelvin.desktop
desktop-file-validate "$desktop" >"$WORK/desktop.out" 2>&1 || true
[ ! -s "$WORK/desktop.out" ] || fail "desktop-file-validate: $(cat "$WORK/desktop.out")"
appstreamcli validate --no-net --pedantic "$WORK/$native/usr/share/metainfo/org.trelvin.trelvin.metainfo.xml" \
  >"$WORK/appstream.out" 2>&1 || fail "appstreamcli: $(cat "$WORK/appstream.out")"
# Clean: not even a pedantic remark or an info.
! grep -Eq '^[EWIP]: ' "$WORK/appstream.out" || fail "appstreamcli: $(cat "$WORK/appstream.out")"

# Install, and note every file the packages put on the machine.
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$show_deb" "$tools_deb" >"$WORK/install.log" 2>&1 ||
  fail "apt-get install: $(cat "$WORK/install.log")"
dpkg -L trelvin trelvin-tools | sort -u >"$WORK/files"
while read -r path; do [ -d "$path" ] || echo "$path"; done <"$WORK/files" >"$WORK/own-files"
grep -qx /usr/games/trelvin "$WORK/own-files" || fail "the show is not /usr/games/trelvin"
[ "$(/usr/games/trelvin --version)" = "trelvin $version" ] || fail "installed --version: $(/usr/games/trelvin --version)"
for tool in $(grep '^/usr/bin/' "$WORK/own-files"); do
  [ "$("$tool" --version)" = "$(basename "$tool") $version" ] || fail "$tool --version: $("$tool" --version)"
  man -l "/usr/share/man/man1/$(basename "$tool").1.gz" >/dev/null 2>&1 || fail "no manual page for $tool"
done
[ "$(grep -c '^/usr/bin/' "$WORK/own-files")" -ge 10 ] || fail "not every tool is installed"

# The show, started as a desktop starts it: the Exec line of its installed entry, its
# field codes dropped.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/org.trelvin.trelvin.desktop)
read -ra command <<<"${exec_line//%[a-zA-Z]/}"
start_display 800x600x24
"${command[@]}" >"$WORK/show.out" 2>"$WORK/show.err" &
SHOW_PID=$!
show_window >/dev/null || fail "no window from '$exec_line'; $(cat "$WORK/show.err")"
wait_geometry "800 600" 5 || fail "not fullscreen at start"
xdotool keydown Escape; sleep 0.2; xdotool keyup Escape
wait_exit 5 || fail "Escape did not end the show"
[ "$RC" = 0 ] || fail "exit code $RC"
reported=$(grep -v '^ALSA lib ' "$WORK/show.err" || true)
[ -z "$reported" ] || fail "the show reported: $reported"
# The entry's action, started the same way: the reduced show.
action_exec=$(sed -n '/^\[Desktop Action reduce-flashing\]$/,/^\[/s/^Exec=//p' \
  /usr/share/applications/org.trelvin.trelvin.desktop)
[ "$(sed -n '/^\[Desktop Action reduce-flashing\]$/,/^\[/s/^Name=//p' \
  /usr/share/applications/org.trelvin.trelvin.desktop)" = "Play with reduced flashing" ] ||
  fail "no action \"Play with reduced flashing\""
read -ra command <<<"${action_exec//%[a-zA-Z]/}"
"${command[@]}" >"$WORK/show.out" 2>"$WORK/show.err" &
SHOW_PID=$!
show_window >/dev/null || fail "no window from '$action_exec'; $(cat "$WORK/show.err")"
tr '\0' ' ' <"/proc/$SHOW_PID/cmdline" | grep -q -- ' --reduce-flashing ' ||
  fail "the action started: $(tr '\0' ' ' <"/proc/$SHOW_PID/cmdline")"
xdotool keydown Escape; sleep 0.2; xdotool keyup Escape
wait_exit 5 || fail "Escape did not end the reduced show"
[ "$RC" = 0 ] || fail "the reduced show's exit code $RC"

# Removal leaves nothing of the packages behind.
installed=0
purge || fail "apt-get remove --purge: $(cat "$WORK/purge.log")"
dpkg-query -W -f='${Status}\n' trelvin trelvin-tools 2>/dev/null | grep -q 'ok installed' &&
  fail "still installed after the purge"
left=$(while read -r path; do [ -e "$path" ] && echo "$path"; done <"$WORK/own-files")
[ -z "$left" ] || fail "left after the purge: $left"
[ ! -e /usr/share/doc/trelvin ] || fail "/usr/share/doc/trelvin is left"
echo ok
