#!/usr/bin/env bash
# Installs what is missing, builds the application, starts the Kel test server with demo data
# on 127.0.0.1, writes a folder of sample profiles, prints the login values and opens the
# application. The server stops when the application closes.
#
#   KQ_DEMO_PORT   port of the demo server (default 50051)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
if [[ -f frontend/package.json ]]; then
  (cd frontend && npm ci --no-audit --no-fund && npm run build)
fi
cmake --preset release
cmake --build --preset release -j "$(nproc)"

build=build/release
app=$build/app/kel-quenby
server=$build/testing/kel-test-server
samples=$build/app/kel-sample-profiles
for program in "$app" "$server" "$samples"; do
  if [[ ! -x $program ]]; then
    echo "run.sh: $program was not built; see the build output above." >&2
    exit 1
  fi
done

demo=$PWD/$build/demo
profiles=$demo/profiles
rm -rf "$profiles"
"$samples" "$profiles" >/dev/null

# The server prints its login values and then "ready"; it reads nothing and prints nothing
# more, so the pipe is read only until then.
coproc DEMO_SERVER {
  exec "$server" --scenario testing/scenarios/demo.json --port "${KQ_DEMO_PORT:-50051}" \
    --certificate-dir "$demo/certificates" 2>&1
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
  if [[ $line =~ ^(host|port|user|password|certificate):\ (.*)$ ]]; then
    login[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  fi
done
if [[ $ready != true ]]; then
  echo "run.sh: the Kel test server did not start (is port ${KQ_DEMO_PORT:-50051} in use?" \
    "Set KQ_DEMO_PORT to another port)." >&2
  exit 1
fi

cat <<TEXT

Kel test server with demo data is running. Log in with:
  Host:         ${login[host]}
  Port:         ${login[port]}
  User:         ${login[user]}
  Password:     ${login[password]}
  Certificate:  ${login[certificate]}

Sample profile folder: $profiles
  Masks: location prefix L_, horizon prefix H_, fault prefix F_, misc prefix M_
  Name attribute NAME (optional), exaggeration attribute VEX

TEXT

status=0
"$app" || status=$?
exit "$status"
