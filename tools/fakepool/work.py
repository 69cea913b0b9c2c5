"""Proof-of-work arithmetic for fakepool: hashing, coinbase, merkle branch, header.

Self-contained on purpose: fakepool checks the shares that Orefold forwards, so
it shares no code with Orefold (nor with fakenode).
"""

import hashlib
import struct
from fractions import Fraction

# Difficulty 1 as pools count shares: 0xffff * 2^208 (the block-header form
# 0x00000000ffff0000...0, slightly below 2^224 - 1).
DIFF1_TARGET = 0xFFFF << 208

COINBASE_TAG = b"/fakepool/"
COINBASE_VALUE = 50 * 100_000_000
PAYOUT_SCRIPT = bytes.fromhex("0014") + bytes(range(20))  # P2WPKH shape, made-up key hash


def sha256d(data: bytes) -> bytes:
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def compact_size(n: int) -> bytes:
    if n < 0xFD:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    return b"\xfe" + struct.pack("<I", n)


def height_push(height: int) -> bytes:
    """BIP34: the height as a minimal script number push."""
    if 1 <= height <= 16:
        return bytes([0x50 + height])
    body = height.to_bytes((height.bit_length() + 7) // 8, "little")
    if body[-1] & 0x80:
        body += b"\x00"
    return bytes([len(body)]) + body


def coinbase_parts(height: int, extranonce_bytes: int) -> tuple:
    """Coinbase transaction split around extranonce1 + extranonce2 (which
    occupy `extranonce_bytes` of the input script, between the height push
    and the pool tag). Returns (coinb1, coinb2) as bytes."""
    prefix = height_push(height)
    script_len = len(prefix) + extranonce_bytes + len(COINBASE_TAG)
    coinb1 = (
        struct.pack("<I", 1)
        + b"\x01"  # one input
        + bytes(32)
        + b"\xff\xff\xff\xff"
        + compact_size(script_len)
        + prefix
    )
    output = struct.pack("<q", COINBASE_VALUE) + compact_size(len(PAYOUT_SCRIPT)) + PAYOUT_SCRIPT
    coinb2 = COINBASE_TAG + b"\xff\xff\xff\xff" + b"\x01" + output + struct.pack("<I", 0)
    return coinb1, coinb2


def merkle_branch(txids: list) -> list:
    """Stratum branch for a coinbase at index 0 followed by `txids` (internal order)."""
    branch = []
    level = [None] + list(txids)
    while len(level) > 1:
        branch.append(level[1])
        if len(level) % 2:
            level.append(level[-1])
        level = [None] + [sha256d(level[i] + level[i + 1]) for i in range(2, len(level), 2)]
    return branch


def merkle_root(coinbase: bytes, branch: list) -> bytes:
    root = sha256d(coinbase)
    for step in branch:
        root = sha256d(root + step)
    return root


def swap_words(data: bytes) -> bytes:
    """Reverses the bytes of each 4-byte word: the Stratum previous-hash form."""
    return b"".join(data[i : i + 4][::-1] for i in range(0, len(data), 4))


def header(version: int, prevhash: bytes, root: bytes, ntime: int, nbits: int, nonce: int) -> bytes:
    return struct.pack("<I", version) + prevhash + root + struct.pack("<III", ntime, nbits, nonce)


def hash_value(header_bytes: bytes) -> int:
    """The header's double SHA-256 as the number proof of work compares."""
    return int.from_bytes(sha256d(header_bytes), "little")


def meets_difficulty(value: int, difficulty: float) -> bool:
    """value <= DIFF1_TARGET / difficulty, exactly; a difficulty <= 0 accepts anything."""
    if difficulty <= 0:
        return True
    return value * Fraction(difficulty) <= DIFF1_TARGET


def share_difficulty(value: int) -> float:
    return DIFF1_TARGET / value if value else float("inf")
