#!/usr/bin/env bash
# A throwaway code-signing setup for the Windows build's tests, made in FOLDER:
#   ac.pem          a certificate authority of its own (what osslsigncode verify is told to trust)
#   assinatura.pfx  a code-signing certificate it issued, with its key, under a random password
#   senha           that password (a file: the signing script hands it to osslsigncode as such)
#   carimbo.cnf     `openssl ts` settings of a timestamp authority the same CA issued, which
#                   tests/wine/carimbo.py serves on 127.0.0.1
# Valid for two days; nothing of it leaves FOLDER.
#
#   assinatura_teste.sh FOLDER
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: assinatura_teste.sh FOLDER" >&2; exit 2; }
d=$(cd "$1" && pwd)

cat >"$d/extensoes.cnf" <<'EOF'
[req]
distinguished_name = nome
[nome]
[ac]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[assinatura]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[carimbo]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=LirovaDek AC de teste" \
  -config "$d/extensoes.cnf" -extensions ac -keyout "$d/ac.key" -out "$d/ac.pem" 2>/dev/null
for nome in assinatura carimbo; do
  openssl req -newkey rsa:2048 -nodes -subj "/CN=LirovaDek $nome de teste" \
    -config "$d/extensoes.cnf" -keyout "$d/$nome.key" -out "$d/$nome.csr" 2>/dev/null
  openssl x509 -req -in "$d/$nome.csr" -CA "$d/ac.pem" -CAkey "$d/ac.key" -CAcreateserial \
    -days 2 -extfile "$d/extensoes.cnf" -extensions "$nome" -out "$d/$nome.pem" 2>/dev/null
done

(umask 077 && openssl rand -base64 18 >"$d/senha")
openssl pkcs12 -export -inkey "$d/assinatura.key" -in "$d/assinatura.pem" -certfile "$d/ac.pem" \
  -passout "file:$d/senha" -out "$d/assinatura.pfx"

echo 01 >"$d/carimbo.serie"
cat >"$d/carimbo.cnf" <<EOF
[tsa]
default_tsa = carimbo
[carimbo]
serial = $d/carimbo.serie
crypto_device = builtin
signer_cert = $d/carimbo.pem
signer_key = $d/carimbo.key
certs = $d/ac.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha256, sha384, sha512, sha1
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
