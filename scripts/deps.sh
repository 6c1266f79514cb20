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
  $sudo apt-get update -qq >&2 || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
}

TRELVIN_BUILD_PACKAGES=(g++ cmake make pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev)
# Two independent XM players whose renderings tools/measure-fidelity.sh compares the
# importer's output with; no test needs them.
TRELVIN_MEASURE_PACKAGES=(openmpt123 xmp)
TRELVIN_TEST_PACKAGES=(xvfb xauth x11-utils x11-apps x11-xserver-utils xdotool openbox wmctrl imagemagick)
# The fuzz targets (tests/fuzz): Debian's default clang and its runtime libraries, which
# hold libFuzzer and the sanitizers.
TRELVIN_FUZZ_PACKAGES=(clang libclang-rt-dev)

# Configures build/ once (Release) and builds the given targets (all when none is named).
# Under CI (CI set) warnings are errors.
trelvin_build() {
  if [ -n "${CI:-}" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTRELVIN_WERROR=ON >/dev/null
  elif [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build build -j "$(nproc)" "${targets[@]}"
}
