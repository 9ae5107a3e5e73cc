#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the release build under a virtual display, then the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
mkdir -p test-artifacts

if [[ -f frontend/package.json ]]; then
  (cd frontend && npm ci --no-audit --no-fund && npm run build && npm test)
fi

cmake --preset release
cmake --build --preset release -j "$jobs"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset release -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
