#!/usr/bin/env bash
# fetch_calendar through the real bridge and fetch (libsoup) against the loopback HTTPS server of
# calendar_server.py, inside tests/media/private-network.sh: calendar.onvela.test is 127.0.0.1 and
# the run's test CA is trusted there alone. A second server on another port shows a certificate of
# a CA trusted nowhere. In every case the address's secret token must appear in none of the
# program's output but the body it was asked for.
# Usage: calendar_fetch.sh CASE TOOL
#   CASE: body not_found too_large redirects webcal slow untrusted
#   TOOL: the fetch_calendar program (calendar_fetch_main.cpp)
set -euo pipefail
case=$1 tool=$2
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
fail() {
  echo "FAIL: $*"
  exit 1
}

if [ -z "${ONVELA_PRIVATE_NETWORK:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  status=0
  bash "$here/../media/private-network.sh" "$work/net" bash "$0" "$@" || status=$?
  exit "$status"
fi

net=$ONVELA_PRIVATE_NETWORK
servers=()
stop_servers() {
  kill "${servers[@]}" 2>/dev/null || true
  wait
}
trap stop_servers EXIT

# Starts calendar_server.py with CERT/KEY on PORT and waits until it listens.
serve() {
  local port=$1 cert=$2 key=$3 log="$net/server$1.log"
  "$python" "$here/calendar_server.py" "$port" "$cert" "$key" >"$log" 2>&1 &
  servers+=($!)
  until grep -q '^ready ' "$log"; do
    kill -0 "${servers[-1]}" 2>/dev/null || fail "the server on port $port ended: $(cat "$log")"
    sleep 0.05
  done
}
serve 443 "$net/probe.pem" "$net/probe.key"

secret=t0p-s3cret-$RANDOM$RANDOM
feed="https://calendar.onvela.test/private-$secret/basic.ics"

# Asks for ADDRESS (with an optional cap in ms); sets `answer` and `ms`. The secret token may
# appear only inside the body of its own feed.
ask() {
  local out
  out=$("$tool" "$@" 2>"$net/stderr") || fail "the program failed: $out $(cat "$net/stderr")"
  answer=$(sed -n 1p <<<"$out")
  ms=$(sed -n 2p <<<"$out")
  echo "$1 answered in $ms ms: ${answer:0:120}"
  if grep -qF "$secret" "$net/stderr"; then fail "the address reached stderr"; fi
  if grep -qF "$secret" <<<"$answer"; then fail "the address is in the answer"; fi
  if [ -s "$net/stderr" ]; then
    echo "stderr:"
    cat "$net/stderr"
  fi
}

expect_error() {
  [ "$answer" = "error: $1" ] || fail "expected the error \"$1\", got: $answer"
}

expect_feed() {
  "$python" -c 'import json, sys
body = json.loads(sys.argv[1])["body"]
sys.exit(0 if body.startswith("BEGIN:VCALENDAR") and "SUMMARY:Caf\u00e9 stand-up" in body else 1)' \
    "$answer" || fail "expected the feed's text, got: $answer"
}

case $case in
  body)
    ask "$feed"
    expect_feed
    ask "https://calendar.onvela.test/private-$secret/../missing.ics"
    expect_error "HTTP 404"
    ;;
  not_found)
    ask "https://calendar.onvela.test/missing.ics?token=$secret"
    expect_error "HTTP 404"
    ;;
  too_large)
    for path in big-length big-chunked; do
      ask "https://calendar.onvela.test/$path.ics?k=$secret"
      expect_error "It is larger than 10 MB."
      [ "$ms" -lt 15000 ] || fail "$path took $ms ms"
    done
    ;;
  redirects)
    ask "https://calendar.onvela.test/to-https.ics?k=$secret"
    expect_feed
    ask "https://calendar.onvela.test/to-http.ics?k=$secret"
    expect_error "It redirected to an address that is not https://."
    ask "https://calendar.onvela.test/loop-0.ics?k=$secret"
    expect_error "HTTP 302"
    ;;
  webcal)
    ask "webcal://calendar.onvela.test/private-$secret/basic.ics"
    expect_feed
    ask "WEBCAL://calendar.onvela.test/private-$secret/basic.ics"
    expect_feed
    ask "http://calendar.onvela.test/private-$secret/basic.ics"
    expect_error "Use an https:// or webcal:// address."
    ;;
  slow)
    ask "https://calendar.onvela.test/slow.ics?k=$secret" 1500
    expect_error "It took longer than 20 s."
    [ "$ms" -ge 1400 ] && [ "$ms" -lt 5000 ] || fail "the capped exchange took $ms ms"
    ;;
  untrusted)
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
      -subj "/CN=calendar.onvela.test" -addext "subjectAltName=DNS:calendar.onvela.test" \
      -keyout "$net/own.key" -out "$net/own.pem" >/dev/null 2>&1
    serve 8443 "$net/own.pem" "$net/own.key"
    ask "https://calendar.onvela.test:8443/private-$secret/basic.ics"
    expect_error "The server could not be reached."
    # Nothing listens on the discard port: the connection is refused.
    ask "https://calendar.onvela.test:9/private-$secret/basic.ics"
    expect_error "The server could not be reached."
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
echo "PASS: $case"
