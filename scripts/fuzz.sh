#!/usr/bin/env bash
# Runs every fuzz target of the sanitizer build for a while (10 minutes unless told), as many at
# once as there are cores (or KQ_FUZZ_JOBS). Each target starts from its committed seeds and its
# own corpus in build/asan/fuzz/corpus/<target>, which keeps what earlier runs found. A target
# that fails leaves the input that failed it in build/asan/fuzz/findings/<target>/; running the
# target's program on that file alone reproduces the failure.
#
# Targets whose names match KQ_FUZZ_SKIP (an extended regular expression) are not run.
#
# Usage: scripts/fuzz.sh [seconds] [name-pattern]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
pattern=${2:-.}
jobs=${KQ_FUZZ_JOBS:-$(nproc)}
build=build/asan
out=$build/fuzz

[[ -f $build/CMakeCache.txt ]] || cmake --preset asan
cmake --build --preset asan --target fuzzers -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}

# One target: fuzzes it, then writes one line of result to <log>.result.
fuzz_one() {
  local name=$1 program=$2 max_len=$3
  shift 3
  local corpus=$out/corpus/$name findings=$out/findings/$name log=$out/logs/$name.log
  mkdir -p "$corpus" "$findings"
  rm -f "$findings"/*
  local seeds=()
  for dir in "$@"; do [[ -d $dir ]] && seeds+=("$dir"); done
  # A single input taking 25 s is a finding even on a loaded machine: no import of a
  # fuzz-sized file needs that long.
  local status=0
  "$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if ((status == 0)); then
    local kept=("$corpus"/*)
    [[ -e ${kept[0]} ]] || kept=()
    echo "ok $name: ${runs:-0} inputs, ${rate:-0}/s, corpus of ${#kept[@]}" >"$log.result"
  else
    local inputs=("$findings"/*)
    [[ -e ${inputs[0]} ]] || inputs=("none written")
    echo "FAILED $name (exit $status): input ${inputs[0]}; log $log; rerun: $program ${inputs[0]}" \
      >"$log.result"
  fi
}

mkdir -p "$out/logs"
rm -f "$out"/logs/*.result
names=()
while IFS=$'\t' read -r -a fields; do
  name=${fields[0]}
  [[ $name =~ $pattern ]] || continue
  if [[ -n ${KQ_FUZZ_SKIP:-} && $name =~ $KQ_FUZZ_SKIP ]]; then
    echo "fuzz: $name not run (KQ_FUZZ_SKIP)"
    continue
  fi
  names+=("$name")
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  fuzz_one "${fields[@]}" &
done <"$build/fuzz-targets.txt"
wait

passed=0
failed=0
for name in "${names[@]}"; do
  result=$(cat "$out/logs/$name.log.result" 2>/dev/null || echo "FAILED $name: no result")
  echo "fuzz: ${result#ok }"
  if [[ $result == ok* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    # The report, from its first line on.
    awk '/==[0-9]+==ERROR|runtime error:|ERROR: libFuzzer/ { shown = 1 } shown && n++ < 50' \
      "$out/logs/$name.log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
