"""A test certificate authority and one server certificate for every test host, made with the
openssl command at test time. `*.vimel.test` would not cover `a.b.vimel.test`, so each name is
listed explicitly."""

import pathlib
import subprocess
from dataclasses import dataclass


@dataclass
class Certificates:
    ca_file: pathlib.Path  # PEM certificate of the test CA
    cert_file: pathlib.Path  # PEM server certificate (leaf) naming every host
    key_file: pathlib.Path  # its private key
    hosts: tuple


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(directory: pathlib.Path, hosts) -> Certificates:
    directory.mkdir(parents=True, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
             "-subj", "/CN=Vimel end-to-end test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
    _openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr",
             "-subj", f"/CN={hosts[0]}", cwd=directory)
    names = ",".join([f"DNS:{h}" for h in hosts] + ["IP:127.0.0.1"])
    (directory / "server.ext").write_text(
        f"subjectAltName={names}\n"
        "basicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature\n"
        "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext",
             cwd=directory)
    return Certificates(directory / "ca.pem", directory / "server.pem", directory / "server.key",
                        tuple(hosts))
