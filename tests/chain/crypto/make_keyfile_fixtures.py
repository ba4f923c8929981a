#!/usr/bin/python3
"""Writes the key-file fixtures in fixtures/ with tools independent of the service's code:
hashlib.scrypt (OpenSSL's scrypt through Python), AES-128-CTR from python3-cryptography and a plain
Python Keccak-256 checked against published digests. Re-run after changing a fixture:
    /usr/bin/python3 tests/chain/crypto/make_keyfile_fixtures.py
"""
import hashlib
import json
import os

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HERE = os.path.dirname(os.path.abspath(__file__))
DEV_WIF = "5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP79zkvFD3"
DEV_PVT_K1 = "PVT_K1_2bfGi9rYsXQSXXTvJbDAPhHLQUojjaNLomdm3cEJ1XTzMqUt3V"

ROUND_CONSTANTS = [
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000,
    0x000000000000808B, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008A, 0x0000000000000088, 0x0000000080008009, 0x000000008000000A,
    0x000000008000808B, 0x800000000000008B, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
]
ROTATIONS = [[0, 36, 3, 41, 18], [1, 44, 10, 45, 2], [62, 6, 43, 15, 61], [28, 55, 25, 21, 56],
             [27, 20, 39, 8, 14]]
MASK = (1 << 64) - 1


def rol(x, n):
    return ((x << n) | (x >> (64 - n))) & MASK if n else x


def keccak_f(a):
    for rc in ROUND_CONSTANTS:
        c = [a[x][0] ^ a[x][1] ^ a[x][2] ^ a[x][3] ^ a[x][4] for x in range(5)]
        d = [c[(x - 1) % 5] ^ rol(c[(x + 1) % 5], 1) for x in range(5)]
        a = [[a[x][y] ^ d[x] for y in range(5)] for x in range(5)]
        b = [[0] * 5 for _ in range(5)]
        for x in range(5):
            for y in range(5):
                b[y][(2 * x + 3 * y) % 5] = rol(a[x][y], ROTATIONS[x][y])
        a = [[b[x][y] ^ (~b[(x + 1) % 5][y] & b[(x + 2) % 5][y]) for y in range(5)] for x in range(5)]
        a[0][0] ^= rc
    return a


def keccak256(data):
    rate = 136
    padded = bytearray(data) + b"\x01" + b"\x00" * ((-len(data) - 1) % rate)
    padded[-1] |= 0x80
    a = [[0] * 5 for _ in range(5)]
    for off in range(0, len(padded), rate):
        block = padded[off:off + rate]
        for i in range(rate // 8):
            x, y = i % 5, i // 5
            a[x][y] ^= int.from_bytes(block[8 * i:8 * i + 8], "little")
        a = keccak_f(a)
    out = b"".join(a[i % 5][i // 5].to_bytes(8, "little") for i in range(4))
    return out


assert keccak256(b"").hex() == "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"
assert keccak256(b"abc").hex() == "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"


def key_file(account, plaintext, password, salt, iv, n, r, p, dklen=32, with_mac=True):
    derived = hashlib.scrypt(password.encode(), salt=salt, n=n, r=r, p=p, dklen=dklen, maxmem=1 << 30)
    encryptor = Cipher(algorithms.AES(derived[:16]), modes.CTR(iv)).encryptor()
    ciphertext = encryptor.update(plaintext.encode()) + encryptor.finalize()
    crypto = {
        "cipher": "aes-128-ctr",
        "ciphertext": ciphertext.hex(),
        "cipherparams": {"iv": iv.hex()},
        "kdf": "scrypt",
        "kdfparams": {"dklen": dklen, "n": n, "p": p, "r": r, "salt": salt.hex()},
    }
    if with_mac:
        crypto["mac"] = keccak256(derived[16:32] + ciphertext).hex()
    return {"account": account, "crypto": crypto, "id": "3198bc9c-6672-5ab3-d995-4942343ae5b6", "version": 3}


def write(name, content):
    with open(os.path.join(HERE, "fixtures", name), "w") as f:
        json.dump(content, f, indent=2, sort_keys=True)
        f.write("\n")


def main():
    salt = bytes.fromhex("ab0c7876052600dd703518d6fc3fe8984592145b591fc8fb5c6d43190334ba19")
    iv = bytes.fromhex("83dbcc02d8ccb40e466191a123791e0e")
    # Small cost for the table tests.
    write("small_with_mac.json", key_file("poolaccount1", DEV_WIF, "correct horse battery", salt, iv, 1024, 8, 1))
    write("small_without_mac.json",
          key_file("poolaccount1", DEV_WIF, "correct horse battery", salt, iv, 1024, 8, 1, with_mac=False))
    # Counter block all ones: the keystream must wrap to zero after the first block.
    write("counter_wrap.json",
          key_file("wrap.account", DEV_PVT_K1, "wrap", bytes(range(16)), b"\xff" * 16, 2048, 8, 2))
    # The usual settings of key-file tools.
    write("usual_cost.json", key_file("poolaccount1", DEV_WIF, "usual password", salt, iv, 1 << 18, 8, 1))
    # Keccak of a multi-block input, for the service's own Keccak.
    long_input = bytes(range(256)) * 2
    write("keccak_vectors.json", {"input_hex": long_input.hex(), "keccak256": keccak256(long_input).hex()})


if __name__ == "__main__":
    main()
