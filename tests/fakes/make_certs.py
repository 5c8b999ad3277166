#!/usr/bin/python3
"""Makes the test certificates: a trusted CA and server certificates signed by it.

Usage: make_certs.py OUTDIR [NAME ...]

Writes into OUTDIR:
  ca.pem                     the CA to trust (point SSL_CERT_FILE at it)
  server.pem, server.key     a certificate for NAME... (default: localhost 127.0.0.1 ::1)
  wrong-name.pem, .key       signed by the same CA, valid only for wrong-name.invalid
  untrusted.pem, .key        valid for the same names, signed by a CA nobody trusts
"""
import argparse
import pathlib

import trustme


def write_pair(cert, directory, stem):
    cert.private_key_pem.write_to_path(str(directory / f"{stem}.key"))
    chain = b"".join(blob.bytes() for blob in cert.cert_chain_pems)
    (directory / f"{stem}.pem").write_bytes(chain)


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


if __name__ == "__main__":
    main()
