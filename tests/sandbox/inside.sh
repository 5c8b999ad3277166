#!/usr/bin/env bash
# The first process of the test sandbox: brings loopback up, mounts private /etc/hosts,
# /etc/resolv.conf and CA store (trusting only a CA made now), then runs the command.
# Usage (from run.sh only): inside.sh MOUNT_POINT COMMAND [ARG...]
set -euo pipefail

dir=$1
shift

if [[ $$ -ne 1 ]] || ip -o link show | grep -qv ': lo:'; then
  echo "inside.sh: not in a fresh network and pid namespace; use tests/sandbox/run.sh" >&2
  exit 2
fi

ip link set lo up
mount -t tmpfs -o mode=0755 larkspan-sandbox "$dir"
mkdir "$dir/ca" "$dir/certs" "$dir/files"

# Hosts: the machine's entries (so localhost still resolves) plus whatever the tests add.
{ cat /etc/hosts; echo; } >"$dir/hosts"
mount --bind "$dir/hosts" /etc/hosts

# Every lookup that /etc/hosts cannot answer goes to 127.0.0.1:53, where nothing listens:
# it fails at once and never reaches the machine's resolver.
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$dir/resolv.conf"
mount --bind "$dir/resolv.conf" /etc/resolv.conf

# The test CA replaces the whole system store: /etc/ssl/certs holds both the bundle that
# OpenSSL, libcurl and Python read (ca-certificates.crt; /usr/lib/ssl/cert.pem points to it) and
# the hashed directory they search.
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/O=larkspan tests/CN=larkspan test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$dir/ca/ca.key" -out "$dir/ca/ca.pem" 2>/dev/null
cp "$dir/ca/ca.pem" "$dir/certs/ca-certificates.crt"
ln -s ca-certificates.crt "$dir/certs/$(openssl x509 -hash -noout -in "$dir/ca/ca.pem").0"
mount --bind "$dir/certs" /etc/ssl/certs

# Nothing from the caller's environment may point traffic or trust elsewhere.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY \
  SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE REQUESTS_CA_BUNDLE LARKSPAN_API_KEY LARKSPAN_REGION
export LARKSPAN_SANDBOX="$dir"
# grpcio clients in tests: its own resolver stalls on this resolv.conf, and it ships its own roots.
export GRPC_DNS_RESOLVER=native
export GRPC_DEFAULT_SSL_ROOTS_FILE_PATH=/etc/ssl/certs/ca-certificates.crt

# Not exec: this shell stays the namespace's first process and reaps orphans; when it exits,
# every process left in the namespace is killed.
status=0
"$@" || status=$?
exit $status
