#!/usr/bin/env bash
# Makes the release's downloads from finished Release builds:
#   trelvin_<version>-1_<arch>.deb        the show (/usr/games/trelvin), its desktop entry,
#                                          icons, AppStream metadata and manual page
#   trelvin-tools_<version>-1_<arch>.deb  the tools (/usr/bin) and their manual pages
#   trelvin-<version>-linux-<arch>.tar.gz the show and the tools, with the README
#   trelvin-<version>-windows-x64.zip     trelvin.exe and README.txt
#   trelvin-<version>-web.zip             the page's folder with its server settings
#   SHA256SUMS                             over all of them
#
#   scripts/package.sh --build DIR --out DIR [--windows DIR] [--web DIR]
#     --build    the Linux build (its bin/ holds trelvin and the tools)
#     --windows  the Windows build (holds trelvin.exe); without it no Windows zip
#     --web      the web build (its site/ is the page); without it no web zip
# The version is the one the built show prints (the project's version in CMakeLists.txt);
# CHANGELOG.md must have an entry for it, whose date becomes the release's date. The
# files' times are that of the last commit, so that the same sources give the same bytes.
# Needs dpkg-dev (dpkg-shlibdeps), zip, binutils and, for the Windows zip, mingw-w64's strip.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build="" out="" windows="" web=""
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --windows) windows=$2; shift 2 ;;
    --web) web=$2; shift 2 ;;
    *) echo "usage: scripts/package.sh --build DIR --out DIR [--windows DIR] [--web DIR]" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] && [ -n "$out" ] || { echo "package: --build and --out are needed" >&2; exit 2; }
fail() { echo "package: $*" >&2; exit 1; }

bin=$(cd "$build/bin" && pwd)
version=$("$bin/trelvin" --version | sed -n 's/^trelvin \([0-9][0-9.]*\)$/\1/p')
[ -n "$version" ] || fail "cannot read the version from $bin/trelvin --version"
# "## 1.0.0 (2026-12-16)" in CHANGELOG.md.
date=$(sed -n "s/^## $(printf '%s' "$version" | sed 's/\./\\./g') (\([0-9-]*\))\$/\1/p" \
  "$source_dir/CHANGELOG.md")
[ -n "$date" ] || fail "CHANGELOG.md has no entry \"## $version (YYYY-MM-DD)\""
debian_version=$version-1
arch=$(dpkg --print-architecture)
maintainer="trelvin maintainers <maintainers@users.noreply.c-seed-c8b9eb0b.example>"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}
stamp="@$SOURCE_DATE_EPOCH"

mkdir -p "$out"
out=$(cd "$out" && pwd)
# Downloads of an earlier version would otherwise stand beside these in SHA256SUMS.
rm -f "$out"/trelvin*.deb "$out"/trelvin-*.tar.gz "$out"/trelvin-*.zip "$out/SHA256SUMS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tools: every folder under tools/ with C++ sources but common/ is one, and each must
# have its line in packaging/tools.txt.
mapfile -t tools < <(grep -Ev '^(#|$)' "$source_dir/packaging/tools.txt" | cut -f1)
for dir in "$source_dir"/tools/*/; do
  name=$(basename "$dir")
  [ "$name" = common ] && continue
  compgen -G "$dir*.cpp" >/dev/null || continue
  printf '%s\n' "${tools[@]}" | grep -qx "$name" || fail "tools/$name has no line in packaging/tools.txt"
done
for tool in "${tools[@]}"; do [ -x "$bin/$tool" ] || fail "$bin/$tool is not built"; done

# Text with the version and the release's date written in.
fill() { sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@TRELVIN_RELEASE_DATE@/$date/g" "$1"; }

# gzip -9n: no name, no time, as Debian compresses documentation.
gz() { gzip -9n >"$1"; }

# A manual page in section 1 from a tool's --help and --version (help2man).
man_from_help() { "$source_dir/scripts/tool-man-page.sh" "$1" "$2" "$date" "$bin/$1"; }

# Copies an executable without its symbols and the notes a release has no use for.
install_stripped() {
  install -D -m 755 "$1" "$2"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$2"
}

# The parts both packages share in /usr/share/doc/<package>.
install_docs() {
  local root=$1 package=$2 doc=$1/usr/share/doc/$2
  install -d -m 755 "$doc"
  fill "$source_dir/packaging/copyright" >"$doc/copyright"
  chmod 644 "$doc/copyright"
  {
    printf '%s (%s) unstable; urgency=medium\n\n' "$package" "$debian_version"
    printf '  * Release %s; changelog.gz beside this file says what changed.\n\n' "$version"
    printf ' -- %s  %s\n' "$maintainer" "$(date -u -R -d "$date")"
  } | gz "$doc/changelog.Debian.gz"
  gz "$doc/changelog.gz" <"$source_dir/CHANGELOG.md"
}

# build_deb ROOT PACKAGE SECTION "SUMMARY" DESCRIPTION-FILE: the control file, with the
# dependencies dpkg-shlibdeps finds for the executables in ROOT, and the package itself.
build_deb() {
  local root=$1 package=$2 section=$3 summary=$4 description=$5
  # dpkg-shlibdeps works in a source tree: debian/control naming the package, whose files
  # lie in debian/<package>, which its DEBIAN folder marks.
  install -d -m 755 "$root/DEBIAN"
  printf 'Source: trelvin\n\nPackage: %s\nArchitecture: any\n' "$package" >"$work/debian/control"
  local executables=()
  mapfile -t executables < <(cd "$work" && find "debian/$package" -type f -perm -u+x | sort)
  local depends
  depends=$(cd "$work" && dpkg-shlibdeps -O "${executables[@]}" 2>"$work/shlibdeps.err" |
            sed -n 's/^shlibs:Depends=//p') || fail "dpkg-shlibdeps: $(cat "$work/shlibdeps.err")"
  [ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies for $package"
  find "$root" -type d -exec chmod 755 {} +
  find "$root" -exec touch -h -d "$stamp" {} +
  {
    printf 'Package: %s\nVersion: %s\nArchitecture: %s\nMaintainer: %s\n' \
      "$package" "$debian_version" "$arch" "$maintainer"
    printf 'Installed-Size: %s\n' "$(du -sk --exclude=DEBIAN "$root" | cut -f1)"
    printf 'Depends: %s\nSection: %s\nPriority: optional\n' "$depends" "$section"
    printf 'Description: %s\n' "$summary"
    sed -e 's/^$/./' -e 's/^/ /' "$description"
  } >"$root/DEBIAN/control"
  [ ! -s "$work/shlibdeps.err" ] || echo "package: dpkg-shlibdeps: $(cat "$work/shlibdeps.err")" >&2
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/${package}_${debian_version}_${arch}.deb" >/dev/null
}

# The show's package.
show=$work/debian/trelvin
install_stripped "$bin/trelvin" "$show/usr/games/trelvin"
install -D -m 644 "$source_dir/packaging/org.trelvin.trelvin.desktop" \
  "$show/usr/share/applications/org.trelvin.trelvin.desktop"
install -d -m 755 "$show/usr/share/metainfo"
fill "$source_dir/packaging/org.trelvin.trelvin.metainfo.xml.in" \
  >"$show/usr/share/metainfo/org.trelvin.trelvin.metainfo.xml"
for png in "$source_dir"/packaging/icons/hicolor/*/apps/trelvin.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  install -D -m 644 "$png" "$show/usr/share/icons/hicolor/$size/apps/trelvin.png"
done
install -D -m 644 "$source_dir/packaging/icons/trelvin.svg" \
  "$show/usr/share/icons/hicolor/scalable/apps/trelvin.svg"
install -d -m 755 "$show/usr/share/man/man6"
fill "$source_dir/packaging/man/trelvin.6" | gz "$show/usr/share/man/man6/trelvin.6.gz"
install_docs "$show" trelvin
find "$show/usr/share" -type f -exec chmod 644 {} +
build_deb "$show" trelvin games "self-running audio-visual show" \
  "$source_dir/packaging/description-trelvin.txt"

# The tools' package.
tools_root=$work/debian/trelvin-tools
install -d -m 755 "$tools_root/usr/share/man/man1"
while IFS=$'\t' read -r tool summary; do
  case $tool in ''|'#'*) continue ;; esac
  install_stripped "$bin/$tool" "$tools_root/usr/bin/$tool"
  man_from_help "$tool" "$summary" | gz "$tools_root/usr/share/man/man1/$tool.1.gz"
done <"$source_dir/packaging/tools.txt"
install_docs "$tools_root" trelvin-tools
find "$tools_root/usr/share" -type f -exec chmod 644 {} +
build_deb "$tools_root" trelvin-tools utils "tools that make and check trelvin's content" \
  "$source_dir/packaging/description-trelvin-tools.txt"

# Deterministic archives: names sorted, root's ownership, the commit's time.
tarball() { tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="$stamp" -C "$1" -czf "$2" "$3"; }
zipped() {
  find "$1/$3" -exec touch -h -d "$stamp" {} +
  (cd "$1" && find "$3" -print | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$2")
}

# The Linux tarball.
name=trelvin-$version-linux-$arch
install -D -m 755 "$show/usr/games/trelvin" "$work/linux/$name/trelvin"
for tool in "${tools[@]}"; do install -D -m 755 "$tools_root/usr/bin/$tool" "$work/linux/$name/tools/$tool"; done
install -m 644 "$source_dir/README.md" "$source_dir/CHANGELOG.md" "$work/linux/$name/"
find "$work/linux/$name" -type d -exec chmod 755 {} +
rm -f "$out/$name.tar.gz"
tarball "$work/linux" "$out/$name.tar.gz" "$name"

# The Windows zip.
if [ -n "$windows" ]; then
  [ -f "$windows/trelvin.exe" ] || fail "$windows/trelvin.exe is not built"
  name=trelvin-$version-windows-x64
  mkdir -p "$work/windows/$name"
  x86_64-w64-mingw32-strip -o "$work/windows/$name/trelvin.exe" "$windows/trelvin.exe"
  chmod 644 "$work/windows/$name/trelvin.exe"
  fill "$source_dir/packaging/README-windows.txt" | sed 's/$/\r/' >"$work/windows/$name/README.txt"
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
  fill "$source_dir/packaging/web/README.txt" >"$work/web/$name/README.txt"
  find "$work/web/$name" -type d -exec chmod 755 {} +
  find "$work/web/$name" -type f -exec chmod 644 {} +
  rm -f "$out/$name.zip"
  zipped "$work/web" "$out/$name.zip" "$name"
fi

(cd "$out" && rm -f SHA256SUMS &&
 sha256sum -- *.deb *.tar.gz $(compgen -G '*.zip' || true) >SHA256SUMS)
echo "package: $out:" >&2
(cd "$out" && ls -l -- *.deb *.tar.gz $(compgen -G '*.zip' || true) SHA256SUMS) >&2
