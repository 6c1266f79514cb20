#!/bin/bash
# The kernels' benchmark in WebAssembly under node, the page's plain build beside its SIMD
# build: ns per call of each kernel and of whole passes, and the ratio. Builds the web
# builds' benchmark programs first (trelvin_build_web). Run from the top of the tree:
#   bench/wasm/run.sh [web build folder, default build/web]
set -euo pipefail
dir=${1:-build/web}
. scripts/deps.sh
trelvin_build_web "$dir" >/dev/null
plain=$(node --no-experimental-fetch "$dir/bin/trelvin_wasm_bench.js")
simd=$(node --no-experimental-fetch "$dir/simd/bin/trelvin_wasm_bench.js")
printf '%-24s %12s %12s %8s\n' kernel "plain ns" "simd ns" ratio
join <(grep -v '^#' <<<"$plain" | sort) <(grep -v '^#' <<<"$simd" | sort) |
  awk '{ printf "%-24s %12d %12d %8.2f\n", $1, $2, $3, $2 / $3 }'
