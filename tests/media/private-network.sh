#!/usr/bin/env bash
# Runs a command in a network and mount namespace of its own: nothing but the loopback device, the
# default route on it so the web engine counts itself online, the probe, STUN and calendar host
# names on 127.0.0.1 and a test CA trusted there alone. The machine's files stay as they are: the hosts file
# and the CA bundle are bind-mounted over inside the namespace, which ends with its last process.
#   private-network.sh FOLDER COMMAND...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "private-network.sh: a private network (unshare -n -m) needs root, as scripts/setup does" >&2
  exit 1
fi
for tool in unshare ip mount openssl nft turnserver; do
  command -v "$tool" >/dev/null || {
    echo "private-network.sh: $tool is missing; ONVELA_SETUP_TEST=1 scripts/setup installs it" >&2
    exit 1
  }
done
# Everything below mounts and routes; only ever inside the namespace made here.
if [ "${1:-}" != --inside ]; then
  exec unshare --net --mount --propagation private -- bash "$here/private-network.sh" --inside "$@"
fi
dir=$2
shift 2
mkdir -p "$dir"

ip link set lo up
ip route add default dev lo
# glibc's AI_ADDRCONFIG counts an IPv4 address other than 127.0.0.1 as the sign of IPv4, and GLib
# looks names up with it: a second loopback address, else every name fails to resolve.
ip addr add 127.0.0.2/8 dev lo

names=(www.gstatic.com www.cloudflare.com stun.cloudflare.com stun.l.google.com calendar.onvela.test)
{
  echo "127.0.0.1 localhost"
  echo "::1 localhost"
  for name in "${names[@]}"; do echo "127.0.0.1 $name"; done
} >"$dir/hosts"
mount --bind "$dir/hosts" /etc/hosts

# A CA made for this run signs the certificate of the loopback servers that answer both probes and
# the calendar addresses.
quiet() { "$@" >/dev/null 2>"$dir/openssl.err" || { cat "$dir/openssl.err" >&2; exit 1; }; }
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=Onvela test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -keyout "$dir/ca.key" -out "$dir/ca.pem"
quiet openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=www.gstatic.com" -keyout "$dir/probe.key" -out "$dir/probe.csr"
printf '%s\n' "subjectAltName=DNS:www.gstatic.com,DNS:www.cloudflare.com,DNS:calendar.onvela.test" \
  "basicConstraints=critical,CA:FALSE" "extendedKeyUsage=serverAuth" >"$dir/probe.ext"
quiet openssl x509 -req -days 2 -in "$dir/probe.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
  -extfile "$dir/probe.ext" -out "$dir/probe.pem"
bundle=/etc/ssl/certs/ca-certificates.crt
cat "$bundle" "$dir/ca.pem" >"$dir/ca-certificates.crt"
mount --bind "$dir/ca-certificates.crt" "$bundle"

export ONVELA_PRIVATE_NETWORK="$dir"
exec "$@"
