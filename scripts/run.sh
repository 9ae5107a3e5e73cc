#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
if [[ -f frontend/package.json ]]; then
  (cd frontend && npm ci --no-audit --no-fund && npm run build)
fi
cmake --preset release
cmake --build --preset release -j "$(nproc)"

if [[ ! -x build/release/app/kel-quenby ]]; then
  echo "The desktop application is not part of this build yet; the libraries and tests are built."
  exit 0
fi
exec build/release/app/kel-quenby
