#!/usr/bin/env bash
# network_path through the real bridge and probes against real STUN servers (coturn, or the
# muddling responder beside this script), in private network, mount and process namespaces: the
# two STUN names map to 127.0.0.1 in a hosts file bind-mounted over /etc/hosts there, and nftables
# there drops what the case says. Nothing of the machine's own network or files changes, and every
# process started here ends with the namespace.
# Usage: network_path.sh CASE TOOL
#   CASE: passes lossy udp_blocked first_blocked strays no_server no_lookup
#   TOOL: the network_path program (network_path_main.cpp)
set -euo pipefail
case=$1 tool=$2
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
fail() {
  echo "FAIL: $*"
  exit 1
}

if [ "${ONVELA_NETWORK_PATH_INSIDE:-}" != 1 ]; then
  # scripts/setup installs every one of these.
  for t in unshare ip nft ss turnserver "$python"; do
    command -v "$t" >/dev/null || fail "$t is missing (scripts/setup installs coturn, nftables, iproute2)"
  done
  exec unshare --net --mount --pid --fork --mount-proc \
    env ONVELA_NETWORK_PATH_INSIDE=1 bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'jobs -p | xargs -r kill 2>/dev/null; wait; rm -rf "$work"' EXIT
ip link set lo up
printf '127.0.0.1 localhost\n' >"$work/hosts"
if [ "$case" != no_lookup ]; then
  printf '127.0.0.1 stun.cloudflare.com\n127.0.0.1 stun.l.google.com\n' >>"$work/hosts"
fi
mount --bind "$work/hosts" /etc/hosts

# Polls until something listens on UDP 127.0.0.1:PORT.
wait_listening() {
  local port=$1 tries=0
  until [ -n "$(ss -Hunl "sport = :$port")" ]; do
    tries=$((tries + 1))
    [ $tries -lt 400 ] || fail "nothing listens on UDP port $port: $(cat "$work"/*.log 2>/dev/null)"
    sleep 0.025
  done
}

coturn() {
  local port=$1
  turnserver -S -L 127.0.0.1 -p "$port" --no-cli --no-tls --no-dtls --no-rfc5780 \
    --log-file stdout --pidfile "$work/turn$port.pid" >"$work/turn$port.log" 2>&1 &
  wait_listening "$port"
}

drop() {
  nft add table inet t
  nft add chain inet t out '{ type filter hook output priority 0; }'
  nft add rule inet t out "$@" drop
}

# Asks once; sets `answer` and `ms` (how long the command took).
ask() {
  local out
  out=$("$tool") || fail "the program failed: $out"
  answer=$(sed -n 1p <<<"$out")
  ms=$(sed -n 2p <<<"$out")
  echo "answer in $ms ms: $answer"
}

# expect PYTHON-EXPRESSION over the answer `a` (the parsed JSON) and `ms`.
expect() {
  "$python" -c 'import json, sys
a, ms = json.loads(sys.argv[1]), int(sys.argv[2])
sys.exit(0 if eval(sys.argv[3]) else 1)' "$answer" "$ms" "$1" || fail "expected $1"
}

# A whole answer, with every key, within the command's budget.
expect_in_time() {
  expect 'set(a) == {"udp", "wifi"} and ms < 2500'
  expect 'a["wifi"] is None'  # the namespace has no default route
}

expect_udp_from() {
  expect "a['udp'] is not None and a['udp']['server'] == '$1' and a['udp']['sent'] == 50"
  expect 'set(a["udp"]) == {"server", "sent", "received", "lossPercent", "rttMs", "jitterMs"}'
}

case $case in
  passes)
    coturn 3478
    coturn 19302
    ask
    expect_in_time
    expect_udp_from stun.cloudflare.com
    expect 'a["udp"]["received"] == 50 and a["udp"]["lossPercent"] == 0'
    expect '0 <= a["udp"]["rttMs"] < 1000 and 0 <= a["udp"]["jitterMs"] < 1000'
    ;;
  lossy)
    coturn 3478
    coturn 19302
    drop udp dport 3478 numgen random mod 100 '<' 10
    # Bounds that a tenth dropped at random leaves for one burst and for three together, each
    # side missed less often than once in two thousand runs (binomial).
    read -r run_high all_low all_high < <("$python" -c '
from math import comb
def below(n, k): return sum(comb(n, i) * 0.1**i * 0.9**(n - i) for i in range(k))
high = lambda n: next(k for k in range(n + 1) if 1 - below(n, k + 1) < 0.0005)
low = next(k for k in range(151) if below(150, k + 1) >= 0.0005)
print(high(50), low, high(150))')
    lost=0
    losses=()
    for _ in 1 2 3; do
      ask
      expect_in_time
      expect_udp_from stun.cloudflare.com
      expect "50 - a['udp']['received'] <= $run_high"
      expect 'a["udp"]["lossPercent"] == round(100 * (50 - a["udp"]["received"]) / 50, 1)'
      lost=$((lost + 50 - $("$python" -c 'import json, sys; print(json.loads(sys.argv[1])["udp"]["received"])' "$answer")))
      losses+=("$("$python" -c 'import json, sys; print(json.loads(sys.argv[1])["udp"]["lossPercent"])' "$answer")")
    done
    echo "loss with a tenth dropped: ${losses[*]} % (lost $lost of 150; bounds $all_low..$all_high)"
    [ "$lost" -ge "$all_low" ] && [ "$lost" -le "$all_high" ] || fail "lost $lost of 150"
    ;;
  udp_blocked)
    coturn 3478
    coturn 19302
    drop meta l4proto udp
    ask
    expect_in_time
    expect 'a["udp"] is None'
    ;;
  first_blocked)
    coturn 3478
    coturn 19302
    drop udp dport 3478
    ask
    expect_in_time
    expect_udp_from stun.l.google.com
    expect 'a["udp"]["received"] == 50 and a["udp"]["lossPercent"] == 0'
    ;;
  strays)
    "$python" "$here/stun_responder.py" 3478 >"$work/responder.log" 2>&1 &
    wait_listening 3478
    ask
    expect_in_time
    expect_udp_from stun.cloudflare.com
    expect 'a["udp"]["received"] == 50 and a["udp"]["lossPercent"] == 0'
    ;;
  no_server | no_lookup)
    ask
    expect_in_time
    expect 'a["udp"] is None'
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS: $case"
