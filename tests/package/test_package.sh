#!/usr/bin/env bash
# The release's downloads as a distribution and a user meet them: scripts/package.sh makes
# them from this build; the Debian packages pass lintian (no error, only the warnings
# listed below), the desktop entry and the AppStream metadata pass their validators; the
# packages install with apt-get, the installed programs print the version, the show
# started by its desktop entry's Exec line runs under Xvfb and ends with Escape, and
# removing the packages with --purge leaves none of their files. The machine is left as
# found: whatever the test installed is removed, on failure too.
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
package_args=(--build "$build" --out "$WORK/dist")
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

bash "$source_dir/scripts/package.sh" "${package_args[@]}" 2>"$WORK/package.err" ||
  fail "package.sh: $(cat "$WORK/package.err")"
version=$("$build/bin/trelvin" --version | cut -d' ' -f2)
dist=$WORK/dist
show_deb=$(compgen -G "$dist/trelvin_${version}-1_*.deb") || fail "no show package in $(ls "$dist")"
tools_deb=$(compgen -G "$dist/trelvin-tools_${version}-1_*.deb") || fail "no tools package"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
expected=$(($(ls "$dist" | wc -l) - 1))
[ "$(wc -l <"$dist/SHA256SUMS")" = "$expected" ] || fail "SHA256SUMS does not cover every download"

# What each archive must hold.
tar tzf "$dist"/trelvin-"$version"-linux-*.tar.gz >"$WORK/tar.list" || fail "no Linux tarball"
for file in trelvin tools/xm-import README.md CHANGELOG.md; do
  grep -q "^trelvin-$version-linux-[^/]*/$file\$" "$WORK/tar.list" || fail "the tarball has no $file"
done
if [ -n "$windows" ]; then
  unzip -Z1 "$dist/trelvin-$version-windows-x64.zip" >"$WORK/win.list" || fail "no Windows zip"
  for file in trelvin.exe README.txt; do
    grep -qx "trelvin-$version-windows-x64/$file" "$WORK/win.list" || fail "the Windows zip has no $file"
  done
fi
if [ -n "$web" ]; then
  unzip -Z1 "$dist/trelvin-$version-web.zip" >"$WORK/web.list" || fail "no web zip"
  for file in index.html show.js show.wasm show-simd.js show-simd.wasm show-single.js show-single.wasm _headers .htaccess \
      nginx-trelvin.conf; do
    grep -qx "trelvin-$version-web/$file" "$WORK/web.list" || fail "the web zip has no $file"
  done
fi

# lintian: no error, and no warning but this one:
#   initial-upload-closes-no-bugs: the first upload of a package to Debian's archive closes
#     the bug that asked for it there; these packages are made outside the archive.
allowed_warnings='^(initial-upload-closes-no-bugs)$'
for deb in "$show_deb" "$tools_deb"; do
  lintian --fail-on error --display-level '>=warning' "$deb" >"$WORK/lintian.out" 2>&1 ||
    fail "lintian $(basename "$deb"): $(cat "$WORK/lintian.out")"
  cat "$WORK/lintian.out"
  unexpected=$(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' "$WORK/lintian.out" | grep -Ev "$allowed_warnings" || true)
  [ -z "$unexpected" ] || fail "lintian $(basename "$deb") warns: $unexpected"
done

# The desktop entry and the AppStream metadata, as the package installs them.
dpkg-deb -x "$show_deb" "$WORK/root"
desktop=$WORK/root/usr/share/applications/org.trelvin.trelvin.desktop
desktop-file-validate "$desktop" >"$WORK/desktop.out" 2>&1 || true
[ ! -s "$WORK/desktop.out" ] || fail "desktop-file-validate: $(cat "$WORK/desktop.out")"
appstreamcli validate --no-net --pedantic "$WORK/root/usr/share/metainfo/org.trelvin.trelvin.metainfo.xml" \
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

# Removal leaves nothing of the packages behind.
installed=0
purge || fail "apt-get remove --purge: $(cat "$WORK/purge.log")"
dpkg-query -W -f='${Status}\n' trelvin trelvin-tools 2>/dev/null | grep -q 'ok installed' &&
  fail "still installed after the purge"
left=$(while read -r path; do [ -e "$path" ] && echo "$path"; done <"$WORK/own-files")
[ -z "$left" ] || fail "left after the purge: $left"
[ ! -e /usr/share/doc/trelvin ] || fail "/usr/share/doc/trelvin is left"
echo ok
