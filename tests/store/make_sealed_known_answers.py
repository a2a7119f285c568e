#!/usr/bin/env python3
"""Known answers for the sealed form of accounts and passwords, computed with
the Python 'cryptography' package's AES-GCM (not with the program's code).

Form: "$dk1$" + Base64(nonce(12) || cipher text || tag(16)); the plain text
is UTF-8; the associated data is "<table>/<row id>/<column>"."""

import base64

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

KEY = bytes(range(32))
ROWS = [
    # name, nonce, table, row id, column, plain
    ("ascii", bytes(12), "ServerItem", 1, "password", "password"),
    ("chinese", bytes(range(12)), "ServerItem", 7, "account", "\u7ba1\u7406\u5458"),
    ("emoji", bytes([0xff] * 12), "ServerItem", 2147483647, "password", "pw\U0001F600"),
    ("check", bytes(range(100, 112)), "Protection", 1, "check", "deskloom key check"),
]

for name, nonce, table, row_id, column, plain in ROWS:
    ad = f"{table}/{row_id}/{column}".encode()
    sealed = AESGCM(KEY).encrypt(nonce, plain.encode("utf-8"), ad)
    print(f'{{"{name}", "{nonce.hex()}", {{"{table}", {row_id}, "{column}"}}, '
          f'u"{plain.encode("unicode_escape").decode()}", "$dk1${base64.b64encode(nonce + sealed).decode()}"}},')
