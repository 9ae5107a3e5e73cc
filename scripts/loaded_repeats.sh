#!/usr/bin/env bash
# Runs the window tests and the tests against the Kel test server many times (30 unless told) on a
# machine loaded several times over, to find tests that depend on timing; prints each run's
# failures. Needs the `ci` build of those tests; the load comes from the tests themselves (the
# window tests 8 at a time, the others 12 at a time) and from `stress-ng` when installed
# (KQ_STRESS_CPUS workers, 3 for every 2 cores unless told), or from whatever else runs.
#
# Usage: scripts/loaded_repeats.sh [runs]   (logs in test-artifacts/loaded-repeats/)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

runs=${1:-30}
build=build/ci
out=test-artifacts/loaded-repeats
mkdir -p "$out"

# The tests of these programs, as ctest names them (suite.test).
server_programs=(kel-network/kel_network_upload_tests kel-api/kel_api_tests
  kel-api/src/driver/kel_api_driver_server_tests testing/kel_testing_tests
  app/quenby_upload_server_tests app/quenby_main_view_tests app/quenby_login_tests
  app/quenby_keyring_tests)
suites=$(for program in "${server_programs[@]}"; do
  "$build/$program" --gtest_list_tests | grep -v '^ ' | grep -v '^Running' | sed 's/\..*//'
done | sort -u | paste -sd'|')

if command -v stress-ng > /dev/null; then
  stress-ng --cpu "${KQ_STRESS_CPUS:-$((3 * $(nproc) / 2))}" > /dev/null 2>&1 &
  stress=$!
  trap 'kill "$stress"' EXIT
fi

repeat() {
  local name=$1 jobs=$2
  shift 2
  for run in $(seq 1 "$runs"); do
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "$@" > "$out/$name-$run.log" 2>&1 || true
    echo "$name run $run (load $(cut -d' ' -f1 /proc/loadavg)): $(grep -E '^\s+[0-9]+ - ' "$out/$name-$run.log" | tr -s ' \n' ' ')"
  done
}

repeat window 8 -L gui &
window=$!
repeat server 12 -R "^($suites)\\." &
server=$!
wait "$window" "$server"

failed=$({ grep -l -E '^\s+[0-9]+ - ' "$out"/*.log || true; } | wc -l)
echo "$failed of $((2 * runs)) runs had a failing test"
