#!/usr/bin/env python3
"""An RFC 3161 timestamp server on 127.0.0.1 for the signing tests: each POSTed TimeStampReq is
answered by `openssl ts -reply` with the settings of tests/wine/assinatura_teste.sh. Prints its
port, then serves until killed.

    carimbo.py CARIMBO_CNF
"""
import http.server
import subprocess
import sys
import tempfile

CONFIGURACAO = sys.argv[1]


class Carimbo(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        pedido = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.NamedTemporaryFile() as f:
            f.write(pedido)
            f.flush()
            r = subprocess.run(["openssl", "ts", "-reply", "-config", CONFIGURACAO,
                                "-queryfile", f.name], capture_output=True)
        if r.returncode != 0:
            sys.stderr.write(r.stderr.decode(errors="replace"))
        self.send_response(200 if r.returncode == 0 else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(r.stdout)))
        self.end_headers()
        self.wfile.write(r.stdout)

    def log_message(self, *args):
        pass


servidor = http.server.HTTPServer(("127.0.0.1", 0), Carimbo)
print(servidor.server_address[1], flush=True)
servidor.serve_forever()
