#!/usr/bin/python3
"""Makes the test certificates: a trusted CA and server certificates signed by it.

Usage: make_certs.py OUTDIR [NAME ...]

Writes into OUTDIR:
  ca.pem                     the CA to trust (point SSL_CERT_FILE at it)
  server.pem, server.key     a certificate for NAME... (default: localhost 127.0.0.1 ::1)
  wrong-name.pem, .key       signed by the same CA, valid only for wrong-name.invalid
  untrusted.pem, .key        valid for the same names, signed by a CA nobody trusts
  cn-only.pem, .key          signed by the same CA, naming the first NAME as its subject's
                             common name only, with no subject alternative name
  cn-ip-san.pem, .key        the same, with the subject alternative name 127.0.0.1 alone
"""
import argparse
import datetime
import ipaddress
import pathlib

import trustme
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def write_pair(cert, directory, stem):
    cert.private_key_pem.write_to_path(str(directory / f"{stem}.key"))
    chain = b"".join(blob.bytes() for blob in cert.cert_chain_pems)
    (directory / f"{stem}.pem").write_bytes(chain)


def issue_subject_cert(ca, common_name, ip_alt_names=()):
    """A server certificate signed by `ca` (a trustme.CA) that names `common_name` in its
    subject only; its subject alternative names, when any, are the addresses `ip_alt_names`.
    Returns the PEM certificate chain and the PEM key."""
    issuer = x509.load_pem_x509_certificate(ca.cert_pem.bytes())
    issuer_key = serialization.load_pem_private_key(ca.private_key_pem.bytes(), password=None)
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder()
               .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)]))
               .issuer_name(issuer.subject)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(hours=1))
               .not_valid_after(now + datetime.timedelta(days=2))
               .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True))
    if ip_alt_names:
        builder = builder.add_extension(x509.SubjectAlternativeName(
            [x509.IPAddress(ipaddress.ip_address(name)) for name in ip_alt_names]),
            critical=False)
    cert = builder.sign(issuer_key, hashes.SHA256())
    key_pem = key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    return cert.public_bytes(serialization.Encoding.PEM) + ca.cert_pem.bytes(), key_pem


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("names", nargs="*", default=["localhost", "127.0.0.1", "::1"])
    args = parser.parse_args()
    outdir = pathlib.Path(args.outdir)
    outdir.mkdir(parents=True, exist_ok=True)

    trusted = trustme.CA()
    trusted.cert_pem.write_to_path(str(outdir / "ca.pem"))
    write_pair(trusted.issue_cert(*args.names), outdir, "server")
    write_pair(trusted.issue_cert("wrong-name.invalid"), outdir, "wrong-name")
    write_pair(trustme.CA().issue_cert(*args.names), outdir, "untrusted")
    for stem, ip_alt_names in (("cn-only", ()), ("cn-ip-san", ("127.0.0.1",))):
        chain, key = issue_subject_cert(trusted, args.names[0], ip_alt_names)
        (outdir / f"{stem}.pem").write_bytes(chain)
        (outdir / f"{stem}.key").write_bytes(key)


if __name__ == "__main__":
    main()
