"""Certificates for the loopback FTP server's TLS, made at test time (python3-cryptography,
which python3-openssl brings along).

    make(folder, kind) -> path of the server's certificate and key (PEM, one file)
    make_certificates.py FOLDER KIND

Writes folder/ca.pem, a test authority that a test may make "the system's" (SSL_CERT_FILE),
and folder/server.pem, a certificate signed by it:

    "loopback"    names 127.0.0.1, ::1 and localhost
    "other-name"  names other.example only
"""

import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def _name(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def _certificate(subject, issuer, key, signing_key, authority, names):
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder()
               .subject_name(_name(subject))
               .issuer_name(_name(issuer))
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(hours=1))
               .not_valid_after(now + datetime.timedelta(days=2))
               .add_extension(x509.BasicConstraints(ca=authority, path_length=None),
                              critical=True))
    if authority:
        builder = builder.add_extension(
            x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                          content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False,
                          encipher_only=False, decipher_only=False), critical=True)
    if names:
        builder = builder.add_extension(x509.SubjectAlternativeName(names), critical=False)
    return builder.sign(signing_key, hashes.SHA256())


def _pem(certificate, key=None):
    text = certificate.public_bytes(serialization.Encoding.PEM)
    if key is not None:
        text += key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption())
    return text


def make(folder, kind):
    authority_key = ec.generate_private_key(ec.SECP256R1())
    authority = _certificate("Kortel Test Authority", "Kortel Test Authority",
                             authority_key, authority_key, True, None)
    if kind == "loopback":
        names = [x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                 x509.IPAddress(ipaddress.ip_address("::1")),
                 x509.DNSName("localhost")]
        subject = "localhost"
    elif kind == "other-name":
        names = [x509.DNSName("other.example")]
        subject = "other.example"
    else:
        raise ValueError("unknown certificate kind " + kind)
    key = ec.generate_private_key(ec.SECP256R1())
    certificate = _certificate(subject, "Kortel Test Authority", key, authority_key, False, names)
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(_pem(authority))
    path = os.path.join(folder, "server.pem")
    with open(path, "wb") as f:
        f.write(_pem(certificate, key))
    return path


if __name__ == "__main__":
    import sys
    make(sys.argv[1], sys.argv[2])
