# Sourced by ./run and ./test: installs the Debian packages the build and the tests need.
# Fast when everything is present: one dpkg query, no apt call.
trelvin_install() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # The arm64 cross build's libraries come from Debian's arm64 archive (multiarch).
  if printf '%s\n' "${missing[@]}" | grep -q ':arm64$' && [ "$(dpkg --print-architecture)" != arm64 ] &&
     ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
  fi
  $sudo apt-get update -qq >&2 || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
  # What the build finds (the mingw-w64 compiler for the Windows build) may have changed.
  TRELVIN_INSTALLED=1
}

# What building the show needs (./run): the show speaks to PipeWire and PulseAudio
# through their own client libraries; trelvin-capture encodes through the FFmpeg libraries
# and xm-compare resamples through libswresample (the configure step looks for them with
# the rest); the packed kernels are written through SIMD Everywhere (headers only).
TRELVIN_BUILD_PACKAGES=(g++ cmake make pkg-config libsimde-dev libsdl2-dev libpulse-dev libpipewire-0.3-dev libpng-dev
                        libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev)
# The unit tests' and the benchmarks' libraries, and help2man for the tools' manual pages
# (./test only; a build without them has no tests and no tools' manual pages).
TRELVIN_TEST_BUILD_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev help2man)
# Two independent XM players whose renderings tools/measure-fidelity.sh compares the
# importer's output with; no test needs them.
TRELVIN_MEASURE_PACKAGES=(openmpt123 xmp)
# The web build: Debian's emscripten (its JS optimiser needs acorn, from node-acorn), node
# for the kernels' twin tests and benchmark in WebAssembly, and Python for the local server.
TRELVIN_WEB_PACKAGES=(emscripten node-acorn nodejs cmake make python3)
# The browser tests: Debian's Chromium, its WebDriver and Selenium; Firefox ESR (driven
# through its own Marionette protocol: Debian has no geckodriver); WebKitGTK's WebDriver
# (with its MiniBrowser) under Xvfb; a private PulseAudio for the latter two to play to;
# npm for axe-core, which the accessibility check fetches into the build folder (a node
# from elsewhere may bring its own npm, which Debian's would clash with).
TRELVIN_BROWSER_PACKAGES=(chromium chromium-driver python3-selenium firefox-esr webkit2gtk-driver
                          xvfb pulseaudio pulseaudio-utils)
command -v npm >/dev/null 2>&1 || TRELVIN_BROWSER_PACKAGES+=(npm)
# The Windows build: Debian's mingw-w64 cross compiler (posix thread model; its binutils
# bring windres for the resources) for trelvin.exe, and Wine to run it here. About 180 MB
# to fetch and 1.1 GB on disk, most of it Wine's.
TRELVIN_WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
TRELVIN_WINDOWS_PACKAGES=("${TRELVIN_WINDOWS_BUILD_PACKAGES[@]}" wine64)
# Wine's PulseAudio driver feeds the server in small steps from threads of ordinary
# priority, which a busy desktop holds up for longer: the sound breaks. libpulse gives each
# stream the server buffer PULSE_LATENCY_MSEC names; Wine is started with this one, as the
# Linux show asks for.
TRELVIN_WINE_PULSE_MSEC=200
# The sound-server tests (tests/servers) and tools/measure-av-sync.sh: a private PulseAudio
# and a private PipeWire with its PulseAudio service, their command-line clients, ffmpeg to
# record the screen and the sink together, and NumPy for the analysis.
TRELVIN_SOUND_PACKAGES=(pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon ffmpeg python3-numpy)
# The window tests (tests/window, tests/soak): Xvfb with openbox, the X clients that drive
# and look at the window, and the X libraries the cursor test reads the cursor with.
TRELVIN_WINDOW_TEST_PACKAGES=(xvfb xauth x11-utils x11-apps x11-xserver-utils xdotool openbox wmctrl imagemagick
                              libx11-dev libxfixes-dev)
# The release (./run --release, scripts/package.sh): the source package and the binary
# packages built from it by debhelper, xz for the upstream tarball, zip for the downloads;
# the arm64 packages cross-built with Debian's cross compiler against the :arm64 libraries
# (multiarch), their tools run under qemu-user for their manual pages (help2man).
TRELVIN_ARM64_LIBRARIES=(libsdl2-dev:arm64 libpulse-dev:arm64 libpipewire-0.3-dev:arm64 libpng-dev:arm64 libavformat-dev:arm64
                         libavcodec-dev:arm64 libswscale-dev:arm64 libswresample-dev:arm64 libavutil-dev:arm64)
TRELVIN_RELEASE_PACKAGES=(dpkg-dev debhelper help2man xz-utils binutils zip g++-aarch64-linux-gnu qemu-user
                          "${TRELVIN_ARM64_LIBRARIES[@]}")
# The packages' test (tests/package) beyond the release's: the checks a distribution runs on
# them (lintian, hardening-check from devscripts, the desktop entry's and AppStream's
# validators, man for the manual pages), diffoscope to show where two builds differ.
TRELVIN_PACKAGING_PACKAGES=("${TRELVIN_RELEASE_PACKAGES[@]}" lintian devscripts desktop-file-utils appstream
                            man-db unzip file diffoscope-minimal)
# Everything the whole suite needs beyond the build (the fuzz targets' compiler apart).
TRELVIN_TEST_PACKAGES=("${TRELVIN_TEST_BUILD_PACKAGES[@]}" "${TRELVIN_WINDOW_TEST_PACKAGES[@]}"
                       "${TRELVIN_WEB_PACKAGES[@]}" "${TRELVIN_BROWSER_PACKAGES[@]}"
                       "${TRELVIN_WINDOWS_PACKAGES[@]}" "${TRELVIN_SOUND_PACKAGES[@]}"
                       "${TRELVIN_PACKAGING_PACKAGES[@]}")
# The fuzz targets (tests/fuzz): Debian's default clang and its runtime libraries, which
# hold libFuzzer and the sanitizers.
TRELVIN_FUZZ_PACKAGES=(clang libclang-rt-dev)

# Configures build/ (Release) once, and again after trelvin_install installed packages, and
# builds the given targets (all when none is named). Under CI (CI set) warnings are errors.
trelvin_build() {
  if [ -n "${CI:-}" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTRELVIN_WERROR=ON >/dev/null
  elif [ ! -f build/CMakeCache.txt ] || [ -n "${TRELVIN_INSTALLED:-}" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build build -j "$(nproc)" "${targets[@]}"
}

# Configures the web builds once with emcmake (Release) and builds the page into its site/:
# build/web, or the folder given (the tests pass the web/ of the build they belong to). The
# plain build lives in that folder, the SIMD build (WebAssembly's vectors) in its simd/,
# the single-threaded form for pages without shared memory in its single/, and all write
# their show into the one site/.
# Debian's emscripten runs its JS tools with whatever node comes first on the path; a node
# that is not Debian's does not look in /usr/share/nodejs, where acorn is, unless told to.
# Its cache is frozen: the build uses only the libraries it ships. At most two jobs: the
# machine is shared.
trelvin_build_web() {
  local dir=${1:-build/web}
  export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  if [ ! -f "$dir/CMakeCache.txt" ] || [ -n "${CI:-}" ]; then
    emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTRELVIN_WERROR=$werror >/dev/null
  fi
  if [ ! -f "$dir/simd/CMakeCache.txt" ] || [ -n "${CI:-}" ]; then
    emcmake cmake -S . -B "$dir/simd" -DCMAKE_BUILD_TYPE=Release -DTRELVIN_WERROR=$werror \
      -DTRELVIN_WEB_SIMD=ON -DTRELVIN_SITE_DIR="$(realpath -m "$dir/site")" >/dev/null
  fi
  if [ ! -f "$dir/single/CMakeCache.txt" ] || [ -n "${CI:-}" ]; then
    emcmake cmake -S . -B "$dir/single" -DCMAKE_BUILD_TYPE=Release -DTRELVIN_WERROR=$werror \
      -DTRELVIN_WEB_THREADS=OFF -DTRELVIN_SITE_DIR="$(realpath -m "$dir/site")" >/dev/null
  fi
  local jobs
  jobs=$(nproc)
  [ "$jobs" -gt 2 ] && jobs=2
  cmake --build "$dir" -j "$jobs" && cmake --build "$dir/simd" -j "$jobs" &&
    cmake --build "$dir/single" -j "$jobs"
}

# Configures the arm64 cross build once (Release, Debian's cross compiler and the :arm64
# libraries, cmake/aarch64-linux-gnu.cmake) in the folder given (default build/arm64) and
# builds the test programs that run under qemu-user (tests/CMakeLists.txt, arm64.*): no
# tools, benchmarks or Windows build. Under CI warnings are errors.
trelvin_build_arm64() {
  local dir=${1:-build/arm64}
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  if [ -n "${CI:-}" ] || [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
      -DCMAKE_BUILD_TYPE=Release -DTRELVIN_WERROR=$werror -DTRELVIN_BENCH=OFF -DTRELVIN_WINDOWS=OFF >/dev/null
  fi
  local jobs
  jobs=$(nproc)
  [ "$jobs" -gt 2 ] && jobs=2
  cmake --build "$dir" -j "$jobs" --target test_support test_visual test_display test_show \
    test_music_player test_music_codec
}

# Configures build/win once (Release, cross-built with mingw-w64) and builds trelvin.exe
# and the tools that build for Windows; the normal build in build/ makes the same folder.
# Under CI warnings are errors.
trelvin_build_windows() {
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  if [ -n "${CI:-}" ] || [ ! -f build/win/CMakeCache.txt ]; then
    cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DTRELVIN_WERROR=$werror >/dev/null
  fi
  cmake --build build/win -j "$(nproc)" "$@"
}

# The release: everything built afresh in Release into build/release (the show and the
# tools, the Windows build in build/release/win, the page in build/release/web), without
# tests or benchmarks, and the downloads made into dist/ (scripts/package.sh: the Debian
# packages and the tarballs from the source package, built in build/release/packages for
# this machine and arm64; the Windows and web zips from those builds).
# Configured every time, so that no option left in its cache from an earlier run differs
# from a fresh clone's.
trelvin_release() {
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRELVIN_WERROR=$werror \
    -DTRELVIN_TESTS=OFF -DTRELVIN_BENCH=OFF -DTRELVIN_WINDOWS=ON >/dev/null
  cmake --build build/release -j "$(nproc)"
  trelvin_build_web build/release/web
  rm -rf dist
  local arches
  arches=$(dpkg --print-architecture)
  [ "$arches" = arm64 ] || arches="$arches arm64"
  bash scripts/package.sh --out dist --work build/release/packages --arch "$arches" \
    --windows build/release/win --web build/release/web
}
