#!/bin/sh
# Makes the certificates of the TLS delivery tests in DIR with the openssl command: a CA made for
# the test run (ca.pem), a server certificate it signed for localhost and 127.0.0.1
# (server.pem, server.key), and one it signed for another name (wrong-name.pem, wrong-name.key).
# usage: make_test_certificates.sh DIR
set -eu
dir=$1
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -subj "/CN=Corvantis Test CA" -days 2 -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
sign() {  # name, subjectAltName
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" \
    > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
sign server "DNS:localhost,IP:127.0.0.1"
sign wrong-name "DNS:mail.wrong.example"
