#!/usr/bin/env bash
# Installs what is missing and builds only what it runs: the application, the Kel test server
# and the sample profile writer. Then starts the test server with demo data on 127.0.0.1, writes
# a folder of sample profiles, prints the login values and opens the application. The server
# stops when the application closes.
#
#   scripts/run.sh              the application with the local demo server
#   scripts/run.sh --no-demo    only the application, for a Kel server of one's own
#
#   KQ_DEMO_PORT                 port of the demo server (default 50051)
#   CMAKE_BUILD_PARALLEL_LEVEL   build jobs (default: one a processor)
#
# The build's output goes to build/run.log; a failing step shows the log's last lines.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=true
case "${1-}" in
  "") ;;
  --no-demo) demo=false ;;
  *)
    echo "usage: scripts/run.sh [--no-demo]" >&2
    exit 2
    ;;
esac

build=build/release
app=$build/app/kel-quenby
server=$build/testing/kel-test-server
samples=$build/app/kel-sample-profiles
log=build/run.log
mkdir -p build
: >"$log"

# Runs one step with its output in the log. On a terminal, the build's "[done/total]" lines
# become a counter on the step's line.
step() {
  local what=$1
  shift
  local terminal=false
  [[ -t 1 ]] && terminal=true
  printf '%s ...' "$what"
  if "$@" 2>&1 | while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if $terminal && [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      printf '\r%s ... %s/%s' "$what" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
  done; then
    $terminal && printf '\r%s ...\033[K' "$what"
    echo " done"
  else
    $terminal && printf '\r%s ...\033[K' "$what"
    echo " failed"
    echo "run.sh: the last lines of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# A step runs as the condition of an `if`, where `set -e` does not hold: each command checks.
# shellcheck disable=SC2317  # called through step
page() (
  cd frontend || exit 1
  # npm ci starts from scratch each time; skip it while the installed packages match the lock.
  if [[ ! node_modules/.package-lock.json -nt package-lock.json ]]; then
    npm ci --no-audit --no-fund || exit 1
  fi
  npm run build
)

if $demo; then
  programs="the application, test server and sample writer"
  targets=(kel-quenby kel-test-server kel-sample-profiles)
else
  programs="the application"
  targets=(kel-quenby)
fi

[[ -x $app ]] || echo "The first build takes several minutes; its output goes to $log."
step "Installing missing packages" bash scripts/setup.sh
step "Building the page" page
step "Configuring the build" cmake --preset release
step "Building $programs" \
  cmake --build --preset release --target "${targets[@]}" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

if ! $demo; then
  exec "$app"
fi

demo_dir=$PWD/$build/demo
profiles=$demo_dir/profiles
rm -rf "$profiles"
"$samples" "$profiles" >/dev/null

# Every call the server answers, one JSON line each, so that a user can check an upload.
requests=$demo_dir/requests.jsonl

# The server prints its login values and then "ready"; it reads nothing and prints nothing
# more, so the pipe is read only until then.
coproc DEMO_SERVER {
  exec "$server" --scenario testing/scenarios/demo.json --port "${KQ_DEMO_PORT:-50051}" \
    --certificate-dir "$demo_dir/certificates" --record "$requests" 2>&1
}
server_pid=$DEMO_SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT

declare -A login=()
ready=false
while IFS= read -r -t 30 line <&"${DEMO_SERVER[0]}"; do
  if [[ $line == ready ]]; then
    ready=true
    break
  fi
  if [[ $line =~ ^(host|port|user|password|certificate\ \(crt\)):\ (.*)$ ]]; then
    login[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  fi
done
if [[ $ready != true ]]; then
  echo "run.sh: the Kel test server did not start (is port ${KQ_DEMO_PORT:-50051} in use?" \
    "Set KQ_DEMO_PORT to another port)." >&2
  exit 1
fi

# The certificate dialog offers *.crt files; the server writes its authority under that name.
cat <<TEXT

Kel test server with demo data is running. Log in with:
  Host:         ${login[host]}
  Port:         ${login[port]}
  User:         ${login[user]}
  Password:     ${login[password]}
  SSL Cert:     ${login[certificate (crt)]}

Sample profile folder: $profiles
  Masks: location prefix L_, horizon prefix H_, fault prefix F_, misc prefix M_
  Name attribute NAME (optional), exaggeration attribute VEX

What the server received: $requests
  One JSON line per answered call: its method, user, status and, for an upload
  (create_feature2, one per profile), the number of stream messages. To follow it:
  tail -f $requests

TEXT

status=0
"$app" || status=$?
exit "$status"
