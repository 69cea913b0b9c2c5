"""Bitcoin wire formats for fakenode: hashing, transactions, blocks, scripts.

Self-contained on purpose: fakenode checks the mining server's work, so it must
never share code with it.
"""

import hashlib
import struct
from dataclasses import dataclass, field

WITNESS_MAGIC = bytes.fromhex("aa21a9ed")
NULL_HASH = bytes(32)


def sha256d(data: bytes) -> bytes:
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def display_hex(h: bytes) -> str:
    """Hashes are shown byte-reversed, as nodes print them."""
    return h[::-1].hex()


def varint(n: int) -> bytes:
    if n < 0xFD:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    if n <= 0xFFFFFFFF:
        return b"\xfe" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<Q", n)


def merkle_root(hashes: list) -> bytes:
    """Merkle root of internal-order hashes; an odd level repeats its last hash."""
    if not hashes:
        return NULL_HASH
    level = list(hashes)
    while len(level) > 1:
        if len(level) % 2:
            level.append(level[-1])
        level = [sha256d(level[i] + level[i + 1]) for i in range(0, len(level), 2)]
    return level[0]


def bits_to_target(bits: int) -> int:
    exponent = bits >> 24
    mantissa = bits & 0x007FFFFF
    if exponent <= 3:
        return mantissa >> (8 * (3 - exponent))
    return mantissa << (8 * (exponent - 3))


DIFF1_TARGET = bits_to_target(0x1D00FFFF)


def bits_difficulty(bits: int) -> float:
    return DIFF1_TARGET / max(bits_to_target(bits), 1)


def script_number(n: int) -> bytes:
    """Minimal little-endian script number with sign bit, as in CScriptNum."""
    if n == 0:
        return b""
    negative = n < 0
    value = abs(n)
    out = bytearray()
    while value:
        out.append(value & 0xFF)
        value >>= 8
    if out[-1] & 0x80:
        out.append(0x80 if negative else 0x00)
    elif negative:
        out[-1] |= 0x80
    return bytes(out)


def push_int(n: int) -> bytes:
    """The script a node writes for "push integer n": OP_0, OP_1..OP_16 or a data push."""
    if n == 0:
        return b"\x00"
    if 1 <= n <= 16:
        return bytes([0x50 + n])
    if n == -1:
        return b"\x4f"
    data = script_number(n)
    return bytes([len(data)]) + data


def push_data(data: bytes) -> bytes:
    if len(data) < 0x4C:
        return bytes([len(data)]) + data
    if len(data) <= 0xFF:
        return b"\x4c" + bytes([len(data)]) + data
    return b"\x4d" + struct.pack("<H", len(data)) + data


@dataclass
class TxIn:
    prev_hash: bytes
    prev_index: int
    script_sig: bytes
    sequence: int = 0xFFFFFFFF


@dataclass
class TxOut:
    value: int
    script: bytes


@dataclass
class Tx:
    version: int = 2
    inputs: list = field(default_factory=list)
    outputs: list = field(default_factory=list)
    witnesses: list = field(default_factory=list)  # one list of items per input, or empty
    locktime: int = 0

    def has_witness(self) -> bool:
        return any(len(items) for items in self.witnesses)

    def serialize(self, with_witness: bool = True) -> bytes:
        witness = with_witness and self.has_witness()
        out = bytearray(struct.pack("<i", self.version))
        if witness:
            out += b"\x00\x01"
        out += varint(len(self.inputs))
        for txin in self.inputs:
            out += txin.prev_hash + struct.pack("<I", txin.prev_index)
            out += varint(len(txin.script_sig)) + txin.script_sig
            out += struct.pack("<I", txin.sequence)
        out += varint(len(self.outputs))
        for txout in self.outputs:
            out += struct.pack("<q", txout.value) + varint(len(txout.script)) + txout.script
        if witness:
            for i in range(len(self.inputs)):
                items = self.witnesses[i] if i < len(self.witnesses) else []
                out += varint(len(items))
                for item in items:
                    out += varint(len(item)) + item
        out += struct.pack("<I", self.locktime)
        return bytes(out)

    def txid(self) -> bytes:
        return sha256d(self.serialize(with_witness=False))

    def wtxid(self) -> bytes:
        return sha256d(self.serialize(with_witness=True))

    def weight(self) -> int:
        base = len(self.serialize(with_witness=False))
        total = len(self.serialize(with_witness=True))
        return base * 3 + total

    def is_coinbase(self) -> bool:
        return (
            len(self.inputs) == 1
            and self.inputs[0].prev_hash == NULL_HASH
            and self.inputs[0].prev_index == 0xFFFFFFFF
        )


class DecodeError(Exception):
    pass


class Reader:
    def __init__(self, data: bytes):
        self.data = data
        self.pos = 0

    def take(self, n: int) -> bytes:
        if n < 0 or self.pos + n > len(self.data):
            raise DecodeError("unexpected end of data")
        chunk = self.data[self.pos : self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt: str):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def varint(self) -> int:
        first = self.take(1)[0]
        if first < 0xFD:
            return first
        return self.unpack({0xFD: "<H", 0xFE: "<I", 0xFF: "<Q"}[first])

    def done(self) -> bool:
        return self.pos == len(self.data)


def read_tx(r: Reader) -> Tx:
    tx = Tx(version=r.unpack("<i"))
    count = r.varint()
    witness = False
    if count == 0:
        if r.take(1) != b"\x01":
            raise DecodeError("bad witness flag")
        witness = True
        count = r.varint()
    for _ in range(count):
        prev_hash = r.take(32)
        prev_index = r.unpack("<I")
        script = r.take(r.varint())
        tx.inputs.append(TxIn(prev_hash, prev_index, script, r.unpack("<I")))
    for _ in range(r.varint()):
        value = r.unpack("<q")
        tx.outputs.append(TxOut(value, r.take(r.varint())))
    if witness:
        for _ in range(len(tx.inputs)):
            tx.witnesses.append([r.take(r.varint()) for _ in range(r.varint())])
        if not tx.has_witness():
            raise DecodeError("superfluous witness record")
    tx.locktime = r.unpack("<I")
    return tx


@dataclass
class Header:
    version: int
    prev_hash: bytes
    merkle_root: bytes
    time: int
    bits: int
    nonce: int

    def serialize(self) -> bytes:
        return (
            struct.pack("<i", self.version)
            + self.prev_hash
            + self.merkle_root
            + struct.pack("<III", self.time, self.bits, self.nonce)
        )

    def hash(self) -> bytes:
        return sha256d(self.serialize())


def parse_header(raw: bytes) -> Header:
    version, = struct.unpack("<i", raw[0:4])
    time, bits, nonce = struct.unpack("<III", raw[68:80])
    return Header(version, raw[4:36], raw[36:68], time, bits, nonce)


def parse_block(raw: bytes):
    """Returns (header, [Tx]); raises DecodeError on malformed or trailing data."""
    if len(raw) < 81:
        raise DecodeError("block too short")
    r = Reader(raw)
    header = parse_header(r.take(80))
    txs = [read_tx(r) for _ in range(r.varint())]
    if not r.done():
        raise DecodeError("trailing data after block")
    return header, txs


def serialize_block(header: Header, txs: list) -> bytes:
    out = bytearray(header.serialize()) + varint(len(txs))
    for tx in txs:
        out += tx.serialize()
    return bytes(out)


def witness_commitment_script(wtxids_without_coinbase: list, reserved: bytes = NULL_HASH) -> bytes:
    """BIP141: OP_RETURN push of magic + sha256d(witness root || reserved value)."""
    root = merkle_root([NULL_HASH] + list(wtxids_without_coinbase))
    return b"\x6a\x24" + WITNESS_MAGIC + sha256d(root + reserved)


def find_witness_commitment(coinbase: Tx):
    """Index of the last output carrying a witness commitment, or None (BIP141)."""
    found = None
    for i, out in enumerate(coinbase.outputs):
        if len(out.script) >= 38 and out.script[:2] == b"\x6a\x24" and out.script[2:6] == WITNESS_MAGIC:
            found = i
    return found
