#!/bin/sh
# Makes the test certificate authority and the stand-in shop's certificates in the directory
# given as the only argument. Only the tests trust this authority; nothing here touches the
# system's store. EC keys keep generation and handshakes fast.
set -eu

out="$1"
mkdir -p "$out"
cd "$out"

days=3650
curve="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"

# The authority.
openssl req -x509 $curve -keyout ca.key -out ca.pem -days "$days" \
    -subj "/O=Velmora test authority/CN=Velmora test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

issue() { # name, subject CN (UTF-8), subjectAltName (empty: none, so the CN is the name)
    openssl req -new $curve -utf8 -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' >"$1.ext"
    if [ -n "$3" ]; then printf 'subjectAltName=%s\n' "$3" >>"$1.ext"; fi
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
        -days "$days" -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

issue server 127.0.0.1 "IP:127.0.0.1,DNS:localhost,DNS:www.localhost"
issue wronghost shop.invalid "DNS:shop.invalid"
# A name that, shown raw, reverses the rest of a line (U+202E) and clears a terminal (ESC[2J).
issue controlname "$(printf '\342\200\256etats\033[2J')" ""

# Right names, but no authority the tests trust vouches for it.
openssl req -x509 $curve -keyout selfsigned.key -out selfsigned.pem -days "$days" \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null
