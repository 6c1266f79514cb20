#!/usr/bin/env bash
# Makes the release's downloads from the sources of this tree:
#   trelvin_<version>.orig.tar.xz, trelvin_<version>-1.debian.tar.xz, trelvin_<version>-1.dsc
#                                          the source package (debian/), from the files git
#                                          tracks or would track (the tree as it stands)
#   trelvin_<version>-1_<arch>.deb        the show (/usr/games/trelvin), its desktop entry,
#                                          icons, AppStream metadata and manual page
#   trelvin-tools_<version>-1_<arch>.deb  the tools (/usr/bin) and their manual pages
#   trelvin-<version>-linux-<arch>.tar.gz the show and the tools as the packages hold them,
#                                          the desktop entry, icons, manual pages, a README
#   trelvin-<version>-screenshot.png      the show's own frame the AppStream metadata shows
#   trelvin-<version>-windows-x64.zip     trelvin.exe, trelvin-reduced-flashing.cmd and README.txt
#   trelvin-<version>-web.zip             the page's folder with its server settings
#   SHA256SUMS                             over all of them
#
#   scripts/package.sh --out DIR [--work DIR] [--arch "ARCH..."] [--windows DIR] [--web DIR]
#     --work     where the packages are built (kept: the build trees, .changes, .buildinfo);
#                without it a temporary folder
#     --arch     the Debian architectures to build packages for (default: this machine's);
#                another one is cross-built with Debian's cross compiler (g++-aarch64-linux-gnu
#                and the :arm64 libraries for arm64) and its tools run under qemu-user
#     --windows  the Windows build (holds trelvin.exe); without it no Windows zip
#     --web      the web build (its site/ is the page); without it no web zip
# The binary packages are built by dpkg-buildpackage from the source package, each
# architecture in a folder of its own under --work (the path does not reach the packages:
# dpkg-buildflags maps it away). The version is the project's (CMakeLists.txt); CHANGELOG.md
# must have an entry for it and debian/changelog must be its first Debian revision. Every
# file's time is that of debian/changelog's entry, so that the same sources give the same
# bytes.
# Needs dpkg-dev, debhelper, xz-utils, zip and, for the Windows zip, mingw-w64's strip.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out="" work="" windows="" web=""
native=$(dpkg --print-architecture)
arches=$native
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --arch) arches=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    --web) web=$2; shift 2 ;;
    *) echo "usage: scripts/package.sh --out DIR [--work DIR] [--arch \"ARCH...\"] [--windows DIR] [--web DIR]" >&2
       exit 2 ;;
  esac
done
[ -n "$out" ] || { echo "package: --out is needed" >&2; exit 2; }
fail() { echo "package: $*" >&2; exit 1; }

version=$(sed -n 's/^project(trelvin VERSION \([0-9][0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "cannot read the version from CMakeLists.txt"
# "## 1.1.0 (2027-01-03)" in CHANGELOG.md.
date=$(sed -n "s/^## $(printf '%s' "$version" | sed 's/\./\\./g') (\([0-9-]*\))\$/\1/p" \
  "$source_dir/CHANGELOG.md")
[ -n "$date" ] || fail "CHANGELOG.md has no entry \"## $version (YYYY-MM-DD)\""
debian_version=$version-1
changelog_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[ "$changelog_version" = "$debian_version" ] ||
  fail "debian/changelog is at $changelog_version, not $debian_version"
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
stamp="@$SOURCE_DATE_EPOCH"

# The tools: every folder under tools/ with C++ sources but common/ is one, and each must
# have its line in packaging/tools.txt.
mapfile -t tools < <(grep -Ev '^(#|$)' "$source_dir/packaging/tools.txt" | cut -f1)
for dir in "$source_dir"/tools/*/; do
  name=$(basename "$dir")
  [ "$name" = common ] && continue
  compgen -G "$dir*.cpp" >/dev/null || continue
  printf '%s\n' "${tools[@]}" | grep -qx "$name" || fail "tools/$name has no line in packaging/tools.txt"
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
# Downloads of an earlier version would otherwise stand beside these in SHA256SUMS.
rm -f "$out"/trelvin*.deb "$out"/trelvin_* "$out"/trelvin-*.tar.gz "$out"/trelvin-*.zip \
  "$out"/trelvin-*.png "$out/SHA256SUMS"
temporary=$(mktemp -d)
trap 'rm -rf "$temporary"' EXIT
if [ -z "$work" ]; then work=$temporary/work; fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Text with the version and the release's date written in.
fill() { sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@TRELVIN_RELEASE_DATE@/$date/g" "$1"; }
# Deterministic archives: names sorted, root's ownership, the release's time.
tarball() { tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="$stamp" -C "$1" -czf "$2" "$3"; }
zipped() {
  find "$1/$3" -exec touch -h -d "$stamp" {} +
  (cd "$1" && find "$3" -print | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$2")
}

# The source package: the upstream tarball holds the tree as git sees it (tracked files and
# new ones it does not ignore, debian/ apart); dpkg-source adds debian/.
upstream=trelvin-$version
orig=trelvin_$version.orig.tar.xz
mkdir -p "$work/source/$upstream"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) |
  while IFS= read -r -d '' file; do
    case $file in debian/*) continue ;; esac
    if [ -e "$source_dir/$file" ] || [ -L "$source_dir/$file" ]; then printf '%s\0' "$file"; fi
  done >"$work/files"
tar -C "$source_dir" --null -T "$work/files" -cf - | tar -C "$work/source/$upstream" -xf -
chmod -R u+w,go-w,go+rX "$work/source/$upstream"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="$stamp" --format=gnu \
  -C "$work/source" -cf - "$upstream" | xz -6 -T1 >"$work/source/$orig"
cp -R "$source_dir/debian" "$work/source/$upstream/debian"
chmod -R u+w,go-w,go+rX "$work/source/$upstream/debian"
(cd "$work/source" && dpkg-source --compression=xz -b "$upstream" >"$work/source.log" 2>&1) ||
  fail "dpkg-source -b: $(cat "$work/source.log")"
dsc=$work/source/trelvin_$debian_version.dsc

# The binary packages, each architecture from the source package unpacked afresh.
export DEB_BUILD_OPTIONS="noddebs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"
case " $DEB_BUILD_OPTIONS " in *" parallel="*) ;; *) DEB_BUILD_OPTIONS+=" parallel=$(nproc)" ;; esac
for arch in $arches; do
  tree=$work/$arch/$upstream
  mkdir -p "$work/$arch"
  dpkg-source -x "$dsc" "$tree" >"$work/$arch.log" 2>&1 || fail "dpkg-source -x: $(cat "$work/$arch.log")"
  host=()
  [ "$arch" = "$native" ] || host=(--host-arch="$arch")
  (cd "$tree" && dpkg-buildpackage -us -uc -B "${host[@]}" >>"$work/$arch.log" 2>&1) ||
    fail "dpkg-buildpackage for $arch (log: $work/$arch.log): $(tail -20 "$work/$arch.log")"
  cp "$work/$arch/trelvin_${debian_version}_$arch.deb" "$work/$arch/trelvin-tools_${debian_version}_$arch.deb" "$out/"

  # The Linux tarball: the programs as the packages hold them (stripped, hardened), the
  # desktop entry naming the show on the PATH, the icons, AppStream, the manual pages.
  name=trelvin-$version-linux-$arch
  root=$work/linux-$arch/$name
  show=$tree/debian/trelvin
  install -D -m 755 "$show/usr/games/trelvin" "$root/trelvin"
  for tool in "${tools[@]}"; do
    install -D -m 755 "$tree/debian/trelvin-tools/usr/bin/$tool" "$root/tools/$tool"
  done
  mkdir -p "$root/share/man"
  cp -R "$show/usr/share/icons" "$show/usr/share/metainfo" "$show/usr/share/applications" "$root/share/"
  cp -R "$show/usr/share/man/man6" "$tree/debian/trelvin-tools/usr/share/man/man1" "$root/share/man/"
  sed -i 's|^Exec=/usr/games/trelvin|Exec=trelvin|' "$root/share/applications/org.trelvin.trelvin.desktop"
  fill "$source_dir/packaging/README-linux.txt" | sed "s/@ARCH@/$arch/g" >"$root/README.txt"
  install -m 644 "$source_dir/CHANGELOG.md" "$source_dir/LICENSE" "$root/"
  find "$root" -type d -exec chmod 755 {} +
  find "$root/share" "$root/README.txt" -type f -exec chmod 644 {} +
  tarball "$work/linux-$arch" "$out/$name.tar.gz" "$name"
done
cp "$dsc" "$work/source/$orig" "$work/source/trelvin_$debian_version.debian.tar.xz" "$out/"

# The screenshot the AppStream metadata shows: the show's own frame at 70 s, made by the
# tools of this machine's package.
screenshot=$out/trelvin-$version-screenshot.png
if [ -x "$work/$native/$upstream/debian/trelvin-tools/usr/bin/trelvin-frames" ]; then
  "$work/$native/$upstream/debian/trelvin-tools/usr/bin/trelvin-frames" --times 70000 \
    --out "$work/screenshot" >/dev/null || fail "trelvin-frames could not make the screenshot"
  install -m 644 "$work/screenshot/frame-70000.png" "$screenshot"
fi

# The Windows zip.
if [ -n "$windows" ]; then
  [ -f "$windows/trelvin.exe" ] || fail "$windows/trelvin.exe is not built"
  name=trelvin-$version-windows-x64
  mkdir -p "$work/windows/$name"
  x86_64-w64-mingw32-strip -o "$work/windows/$name/trelvin.exe" "$windows/trelvin.exe"
  chmod 644 "$work/windows/$name/trelvin.exe"
  fill "$source_dir/packaging/README-windows.txt" | sed 's/$/\r/' >"$work/windows/$name/README.txt"
  sed 's/$/\r/' "$source_dir/packaging/trelvin-reduced-flashing.cmd" >"$work/windows/$name/trelvin-reduced-flashing.cmd"
  # Modes of their own, not the umask's: the same sources give the same zip.
  find "$work/windows/$name" -type d -exec chmod 755 {} +
  find "$work/windows/$name" -type f -exec chmod 644 {} +
  rm -f "$out/$name.zip"
  zipped "$work/windows" "$out/$name.zip" "$name"
fi

# The web zip: the site as it is, and the settings a server needs to give the page the
# cross-origin isolation its shared memory asks for.
if [ -n "$web" ]; then
  [ -f "$web/site/index.html" ] || fail "$web/site is not built"
  grep -q "content=\"$version\"" "$web/site/index.html" || fail "$web/site is not version $version"
  name=trelvin-$version-web
  mkdir -p "$work/web/$name"
  cp -R "$web/site/." "$work/web/$name/"
  cp "$source_dir/packaging/web/_headers" "$source_dir/packaging/web/.htaccess" \
    "$source_dir/packaging/web/nginx-trelvin.conf" "$work/web/$name/"
  # The address the AppStream metadata gives its screenshot: the site's screenshot.png.
  [ ! -f "$screenshot" ] || install -m 644 "$screenshot" "$work/web/$name/screenshot.png"
  fill "$source_dir/packaging/web/README.txt" >"$work/web/$name/README.txt"
  find "$work/web/$name" -type d -exec chmod 755 {} +
  find "$work/web/$name" -type f -exec chmod 644 {} +
  rm -f "$out/$name.zip"
  zipped "$work/web" "$out/$name.zip" "$name"
fi

(cd "$out" && rm -f SHA256SUMS && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort |
 xargs sha256sum -- >"$temporary/SHA256SUMS" && mv "$temporary/SHA256SUMS" SHA256SUMS)
echo "package: $out:" >&2
(cd "$out" && ls -l) >&2
