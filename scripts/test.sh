#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the release build (without debug information, the `ci` preset) under a virtual
# display, then the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), and every fuzz target for 15 seconds (longer runs: scripts/fuzz.sh by hand).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
# Most release tests wait more than they compute (on a server, a timer, the display), so twice as
# many run at once as there are cores. The sanitizer build computes several times as much per
# test, so its tests run one per core.
test_jobs=$((2 * jobs))
mkdir -p test-artifacts

if [[ -f frontend/package.json ]]; then
  (cd frontend && npm ci --no-audit --no-fund && npm run build && npm test)
fi

cmake --preset ci
# Files compiled in one unit must not share file-local names; the compiler misses some clashes.
python3 scripts/check_unity_names.py build/ci
cmake --build --preset ci -j "$jobs"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset ci -j "$test_jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
bash scripts/fuzz.sh 15
