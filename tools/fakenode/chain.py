"""The fake node's own chain: tip, mempool, templates, block checks, mining.

All public methods take the chain lock, so the HTTP threads may call them at
the same time. `on_new_tip` is called (under the lock) with the new tip hash
in internal byte order whenever the tip moves.
"""

import json
import random
import threading
import time
from dataclasses import dataclass

import bitcoin as btc

HALVING_INTERVAL = 210000
FUTURE_LIMIT_SECONDS = 2 * 60 * 60


@dataclass
class Options:
    bits: int = 0x207FFFFF
    txcount: int = 20
    start_height: int = 200
    segwit: bool = True
    seed: int = 1
    chain_name: str = "regtest"
    miner_fund_script: bytes = b""
    miner_fund_minimum: int = 0
    multi_algo: bool = False


@dataclass
class MempoolTx:
    tx: btc.Tx
    raw: bytes
    txid: bytes
    wtxid: bytes
    fee: int
    sigops: int
    weight: int


class Reject(Exception):
    """A block that fails a check; the text is the node's reject reason."""


def subsidy(height: int) -> int:
    halvings = height // HALVING_INTERVAL
    return 0 if halvings >= 64 else (50 * 100_000_000) >> halvings


class TxFactory:
    """Makes valid-looking spends: P2WPKH (most), P2PKH and two-input P2WPKH."""

    def __init__(self, seed: int):
        self.rng = random.Random(seed)

    def _bytes(self, n: int) -> bytes:
        return self.rng.randbytes(n)

    def _signature(self) -> bytes:
        # DER-shaped ECDSA signature with SIGHASH_ALL; the content is random.
        r, s = b"\x00" + self._bytes(32), self._bytes(32)
        body = b"\x02" + bytes([len(r)]) + r + b"\x02" + bytes([len(s)]) + s
        return b"\x30" + bytes([len(body)]) + body + b"\x01"

    def _pubkey(self) -> bytes:
        return bytes([self.rng.choice((2, 3))]) + self._bytes(32)

    def _output(self) -> btc.TxOut:
        value = self.rng.randint(5_000, 50_000_000)
        if self.rng.random() < 0.6:
            return btc.TxOut(value, b"\x00\x14" + self._bytes(20))
        if self.rng.random() < 0.5:
            return btc.TxOut(value, b"\x51\x20" + self._bytes(32))
        return btc.TxOut(value, b"\x76\xa9\x14" + self._bytes(20) + b"\x88\xac")

    def make(self, segwit: bool) -> MempoolTx:
        kind = self.rng.random()
        legacy = not segwit or kind < 0.15
        n_inputs = 2 if (not legacy and kind > 0.85) else 1
        tx = btc.Tx(version=2, locktime=0)
        for _ in range(n_inputs):
            prev = btc.TxIn(self._bytes(32), self.rng.randint(0, 3), b"", 0xFFFFFFFD)
            if legacy:
                prev.script_sig = btc.push_data(self._signature()) + btc.push_data(self._pubkey())
            tx.inputs.append(prev)
            tx.witnesses.append([] if legacy else [self._signature(), self._pubkey()])
        tx.outputs = [self._output() for _ in range(self.rng.choice((1, 2, 2, 2, 3)))]
        sigops = sum(4 for o in tx.outputs if o.script[:1] == b"\x76") + (0 if legacy else n_inputs)
        if legacy:
            sigops += 4 * n_inputs
        return MempoolTx(
            tx=tx,
            raw=tx.serialize(),
            txid=tx.txid(),
            wtxid=tx.wtxid(),
            fee=self.rng.randint(200, 20_000),
            sigops=sigops,
            weight=tx.weight(),
        )


class RawJson:
    """A JSON text put into an RPC reply as it stands: the template's
    transaction list is encoded once per mempool, not on every request."""

    def __init__(self, text: str):
        self.text = text


@dataclass
class Block:
    hash: bytes
    height: int
    time: int


class Chain:
    def __init__(self, opts: Options, on_new_tip=None):
        self.opts = opts
        self.on_new_tip = on_new_tip or (lambda _hash: None)
        self.lock = threading.RLock()
        self.factory = TxFactory(opts.seed)
        self.blocks = {}
        genesis = btc.sha256d(b"fakenode genesis %d" % opts.seed)
        self.tip = Block(genesis, opts.start_height, int(time.time()) - 600)
        self.blocks[genesis] = self.tip
        self.mempool = []
        self.mempool_parts = None  # cached (transactions JSON, commitment hex, fees)
        self.served = set()  # tuples of txids of templates served at the current tip
        self.stats = {"submitted": 0, "accepted": 0, "rejected": 0, "last_reject": ""}
        self._refill_mempool(opts.txcount)

    # ---- queries -------------------------------------------------------

    def tip_hex(self) -> str:
        with self.lock:
            return btc.display_hex(self.tip.hash)

    def height(self) -> int:
        with self.lock:
            return self.tip.height

    def difficulty(self) -> float:
        return btc.bits_difficulty(self.opts.bits)

    def pooled(self) -> int:
        with self.lock:
            return len(self.mempool)

    def submit_stats(self) -> dict:
        with self.lock:
            return dict(self.stats)

    # ---- templates -----------------------------------------------------

    def template(self, rules: list) -> dict:
        with self.lock:
            self.served.add(tuple(m.txid for m in self.mempool))
            return self._template_locked(rules)

    def _template_locked(self, rules: list) -> dict:
        height = self.tip.height + 1
        mintime = self.tip.time + 1
        tx_json, commitment, fees = self._mempool_parts_locked()
        tmpl = {
            "capabilities": ["proposal"],
            "version": 0x20000000,
            "rules": ["csv", "!segwit", "taproot"] if self.opts.segwit else ["csv"],
            "vbavailable": {},
            "vbrequired": 0,
            "previousblockhash": btc.display_hex(self.tip.hash),
            "transactions": RawJson(tx_json),
            "coinbaseaux": {},
            "coinbasevalue": subsidy(height) + fees,
            "longpollid": "%s%d" % (btc.display_hex(self.tip.hash), len(self.mempool)),
            "target": "%064x" % btc.bits_to_target(self.opts.bits),
            "mintime": mintime,
            "mutable": ["time", "transactions", "prevblock"],
            "noncerange": "00000000ffffffff",
            "sigoplimit": 80000,
            "sizelimit": 4000000,
            "weightlimit": 4000000,
            "curtime": max(int(time.time()), mintime),
            "bits": "%08x" % self.opts.bits,
            "height": height,
        }
        if self.opts.segwit:
            tmpl["default_witness_commitment"] = commitment
        if self.opts.miner_fund_script:
            tmpl["coinbasetxn"] = {
                "minerfund": {
                    "addresses": [],
                    "minimumvalue": self.opts.miner_fund_minimum,
                    "payoutscript": {"hex": self.opts.miner_fund_script.hex()},
                }
            }
        return tmpl

    def _mempool_parts_locked(self):
        """What a template takes from the mempool, built once per mempool
        state (a real node answers a template request in milliseconds)."""
        if self.mempool_parts is None:
            entries = [self._tx_entry(m) for m in self.mempool]
            commitment = ""
            if self.opts.segwit:
                commitment = btc.witness_commitment_script([m.wtxid for m in self.mempool]).hex()
            fees = sum(m.fee for m in self.mempool)
            self.mempool_parts = (json.dumps(entries, separators=(",", ":")), commitment, fees)
        return self.mempool_parts

    @staticmethod
    def _tx_entry(m: MempoolTx) -> dict:
        return {
            "data": m.raw.hex(),
            "txid": btc.display_hex(m.txid),
            "hash": btc.display_hex(m.wtxid),
            "depends": [],
            "fee": m.fee,
            "sigops": m.sigops,
            "weight": m.weight,
        }

    def add_transactions(self, count: int) -> int:
        with self.lock:
            self._refill_mempool(len(self.mempool) + count)
            return len(self.mempool)

    def _refill_mempool(self, count: int):
        while len(self.mempool) < count:
            self.mempool.append(self.factory.make(self.opts.segwit))
        self.mempool_parts = None

    # ---- tip moves -----------------------------------------------------

    def _advance(self, block_hash: bytes, block_time: int):
        self.tip = Block(block_hash, self.tip.height + 1, block_time)
        self.blocks[block_hash] = self.tip
        self.mempool = []
        self.served = set()
        self._refill_mempool(self.opts.txcount)
        self._mempool_parts_locked()  # ready before anyone hears of the tip
        self.on_new_tip(block_hash)

    def generate(self, count: int) -> list:
        """Mines `count` coinbase-only blocks on the tip. The proof of work is
        ground for a bounded number of nonces; on a hard target the block is
        taken without it (this is the node's own chain)."""
        hashes = []
        with self.lock:
            for _ in range(max(count, 0)):
                header = self._own_block_header()
                self._advance(header.hash(), header.time)
                hashes.append(btc.display_hex(header.hash()))
        return hashes

    def _own_block_header(self) -> btc.Header:
        height = self.tip.height + 1
        coinbase = btc.Tx(version=1)
        script_sig = btc.push_int(height) + b"\x08fakenode"
        coinbase.inputs = [btc.TxIn(btc.NULL_HASH, 0xFFFFFFFF, script_sig)]
        coinbase.outputs = [btc.TxOut(subsidy(height), b"\x51")]
        header = btc.Header(
            0x20000000,
            self.tip.hash,
            coinbase.txid(),
            max(int(time.time()), self.tip.time + 1),
            self.opts.bits,
            0,
        )
        target = btc.bits_to_target(self.opts.bits)
        for nonce in range(200_000):
            header.nonce = nonce
            if int.from_bytes(header.hash(), "little") <= target:
                break
        return header

    # ---- submitblock ---------------------------------------------------

    def submit(self, raw: bytes):
        """Returns None when accepted, else the reject reason.
        Raises btc.DecodeError when the block cannot be decoded."""
        header, txs = btc.parse_block(raw)
        with self.lock:
            self.stats["submitted"] += 1
            try:
                self._check_block(header, txs)
            except Reject as reject:
                self.stats["rejected"] += 1
                self.stats["last_reject"] = str(reject)
                return str(reject)
            self.stats["accepted"] += 1
            self._advance(header.hash(), header.time)
            return None

    def _check_block(self, header: btc.Header, txs: list):
        block_hash = header.hash()
        if block_hash in self.blocks:
            raise Reject("duplicate")
        if header.prev_hash != self.tip.hash:
            raise Reject("bad-prevblk")
        if header.bits != self.opts.bits:
            raise Reject("bad-diffbits")
        if int.from_bytes(block_hash, "little") > btc.bits_to_target(header.bits):
            raise Reject("high-hash")
        if header.time <= self.tip.time:
            raise Reject("time-too-old")
        if header.time > int(time.time()) + FUTURE_LIMIT_SECONDS:
            raise Reject("time-too-new")
        self._check_coinbase_shape(txs)
        if btc.merkle_root([tx.txid() for tx in txs]) != header.merkle_root:
            raise Reject("bad-txnmrklroot")
        self._check_bip34(txs[0])
        self._check_witness(txs)
        fees = self._check_transactions(txs[1:])
        self._check_coinbase_value(txs[0], fees)

    @staticmethod
    def _check_coinbase_shape(txs: list):
        if not txs or not txs[0].is_coinbase():
            raise Reject("bad-cb-missing")
        if any(tx.is_coinbase() for tx in txs[1:]):
            raise Reject("bad-cb-multiple")
        if not 2 <= len(txs[0].inputs[0].script_sig) <= 100:
            raise Reject("bad-cb-length")

    def _check_bip34(self, coinbase: btc.Tx):
        expected = btc.push_int(self.tip.height + 1)
        if not coinbase.inputs[0].script_sig.startswith(expected):
            raise Reject("bad-cb-height")

    @staticmethod
    def _check_witness(txs: list):
        coinbase = txs[0]
        index = btc.find_witness_commitment(coinbase)
        if index is None:
            if any(tx.has_witness() for tx in txs):
                raise Reject("unexpected-witness")
            return
        items = coinbase.witnesses[0] if coinbase.witnesses else []
        if len(items) != 1 or len(items[0]) != 32:
            raise Reject("bad-witness-nonce-size")
        wtxids = [tx.wtxid() for tx in txs[1:]]
        expected = btc.witness_commitment_script(wtxids, items[0])
        if coinbase.outputs[index].script[:38] != expected:
            raise Reject("bad-witness-merkle-match")

    def _check_transactions(self, txs: list) -> int:
        by_txid = {m.txid: m for m in self.mempool}
        txids = tuple(tx.txid() for tx in txs)
        if any(t not in by_txid for t in txids):
            raise Reject("bad-txns-inputs-missingorspent")
        if any(tx.serialize() != by_txid[t].raw for tx, t in zip(txs, txids)):
            raise Reject("bad-txns-witness-mismatch")
        if txids not in self.served:
            raise Reject("bad-txns-template-mismatch")
        return sum(by_txid[t].fee for t in txids)

    def _check_coinbase_value(self, coinbase: btc.Tx, fees: int):
        paid = sum(o.value for o in coinbase.outputs)
        if paid > subsidy(self.tip.height + 1) + fees:
            raise Reject("bad-cb-amount")
        script = self.opts.miner_fund_script
        if script and not any(
            o.script == script and o.value >= self.opts.miner_fund_minimum for o in coinbase.outputs
        ):
            raise Reject("bad-cb-minerfund")


