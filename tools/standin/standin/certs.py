"""A throw-away certificate authority and a server certificate for 127.0.0.1, made with the openssl command.

Clients keep certificate verification on and trust only ca.crt, so the test traffic goes through the same checks as
real traffic. EC keys keep generation in the tens of milliseconds.
"""

import pathlib
import subprocess
from dataclasses import dataclass

_CURVE = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
_DAYS = ["-days", "30"]


@dataclass
class Certificates:
    ca_file: pathlib.Path
    cert_file: pathlib.Path
    key_file: pathlib.Path


def _start(*args: str) -> subprocess.Popen:
    return subprocess.Popen(["openssl", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def _finish(process: subprocess.Popen) -> None:
    _, errors = process.communicate()
    if process.returncode != 0:
        raise RuntimeError(" ".join(process.args[:3]) + " failed: " + errors.strip())


def make_certificates(folder: pathlib.Path) -> Certificates:
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca_crt = folder / "ca.key", folder / "ca.crt"
    key, csr, crt = folder / "server.key", folder / "server.csr", folder / "server.crt"
    extensions = folder / "server.ext"

    # The authority and the server's key are independent, so both are made at once.
    authority = _start("req", "-x509", *_CURVE, "-keyout", str(ca_key), "-out", str(ca_crt), *_DAYS,
                       "-subj", "/CN=Talmo stand-in test authority",
                       "-addext", "basicConstraints=critical,CA:TRUE",
                       "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    request = _start("req", "-new", *_CURVE, "-keyout", str(key), "-out", str(csr), "-subj", "/CN=localhost")
    extensions.write_text("basicConstraints=CA:FALSE\n"
                          "keyUsage=critical,digitalSignature\n"
                          "extendedKeyUsage=serverAuth\n"
                          "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    _finish(authority)
    _finish(request)
    _finish(_start("x509", "-req", "-in", str(csr), "-CA", str(ca_crt), "-CAkey", str(ca_key), "-CAcreateserial",
                     "-out", str(crt), *_DAYS, "-extfile", str(extensions)))
    return Certificates(ca_file=ca_crt, cert_file=crt, key_file=key)
