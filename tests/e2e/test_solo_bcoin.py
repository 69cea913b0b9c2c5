"""Solo mining against a real, independent full node: bcoin in regtest. Orefold
takes the node's template (with SegWit transactions from its mempool), an
independent test miner grinds the block, and bcoin must take it as its tip."""
import hashlib
import struct
import time

import pytest

from bcoin_node import BcoinNode
from conftest import PAYOUT_SCRIPT, free_port, solo_config
from stratum_miner import Miner, target_from_bits

SEGWIT_ACTIVE_HEIGHT = 432  # bcoin's regtest activates SegWit after this many blocks
COINBASE_MATURITY = 100
FEE_SATS = 100_000
# A witness output anyone can spend with the witness script OP_TRUE: no keys or
# signatures needed, yet every spend of it is a real SegWit transaction.
OP_TRUE = b"\x51"
ANYONE_CAN_SPEND = b"\x00\x20" + hashlib.sha256(OP_TRUE).digest()


@pytest.fixture
def bcoin(tmp_path):
    node = BcoinNode(tmp_path, free_port())
    yield node
    node.stop()


def compact_size(n: int) -> bytes:
    assert n < 0xFD
    return bytes([n])


def output(value: int, script: bytes) -> bytes:
    return struct.pack("<q", value) + compact_size(len(script)) + script


def witness_spend(txid: str, vout: int, value: int) -> str:
    """Spends one anyone-can-spend output back to the same script, paying a fee."""
    tx_in = bytes.fromhex(txid)[::-1] + struct.pack("<I", vout) + b"\x00" + b"\xff" * 4
    witness = compact_size(1) + compact_size(len(OP_TRUE)) + OP_TRUE
    return (struct.pack("<I", 2) + b"\x00\x01" + compact_size(1) + tx_in + compact_size(1) +
            output(value - FEE_SATS, ANYONE_CAN_SPEND) + witness + struct.pack("<I", 0)).hex()


def address_of(node, script: bytes) -> str:
    """The node's own address for a script (its regtest prefix is its own)."""
    probe = (struct.pack("<I", 1) + compact_size(1) + b"\x00" * 36 + b"\x00" + b"\xff" * 4 +
             compact_size(1) + output(1000, script) + struct.pack("<I", 0))
    decoded = node.call("decoderawtransaction", [probe.hex()])
    return decoded["vout"][0]["scriptPubKey"]["addresses"][0]


def sats(btc: float) -> int:
    return round(btc * 100_000_000)


def send_segwit_transactions(node, count: int) -> list:
    """Activates SegWit, then puts `count` witness spends of mature coinbases in the mempool."""
    node.call("generatetoaddress", [SEGWIT_ACTIVE_HEIGHT, address_of(node, ANYONE_CAN_SPEND)])
    assert node.call("getblockchaininfo")["bip9_softforks"]["segwit"]["status"] == "active"
    sent = []
    for height in range(1, count + 1):
        assert height + COINBASE_MATURITY <= SEGWIT_ACTIVE_HEIGHT
        block = node.call("getblock", [node.call("getblockhash", [height]), True, True])
        coinbase = block["tx"][0]
        sent.append(node.call("sendrawtransaction", [
            witness_spend(coinbase["txid"], 0, sats(coinbase["vout"][0]["value"]))]))
    deadline = time.monotonic() + 10
    while not set(sent) <= set(node.call("getrawmempool")):
        assert time.monotonic() < deadline, "transactions did not reach the mempool"
        time.sleep(0.1)
    return sent


def start_solo(orefold, node) -> int:
    port = free_port()
    orefold.write_config(solo_config(node.rpc_port, port, node_password=node.api_key))
    orefold.start()
    assert orefold.wait_for_log("stratum server started (solo mode, poll)"), orefold.log_text()
    return port


def connect_miner(port) -> Miner:
    miner = Miner(port)
    miner.subscribe()
    miner.configure_version_rolling()
    result, error = miner.authorize("rig1")
    assert result is True, error
    return miner


def test_found_block_with_segwit_transactions_becomes_the_nodes_tip(orefold, bcoin):
    sent = send_segwit_transactions(bcoin, 3)
    template = bcoin.call("getblocktemplate", [{"rules": ["segwit"]}])
    assert {tx["txid"] for tx in template["transactions"]} == set(sent)
    assert all(tx["hash"] != tx["txid"] for tx in template["transactions"]), "witness data"
    tip_before = bcoin.call("getbestblockhash")

    port = start_solo(orefold, bcoin)
    assert orefold.wait_for_log(f"initial block template ready: height={SEGWIT_ACTIVE_HEIGHT + 1}")
    miner = connect_miner(port)
    job = miner.next_job()
    assert PAYOUT_SCRIPT in job.coinb2, "the coinbase pays the configured address"
    assert len(job.branches) == 2, "coinbase and three transactions"

    block_target = min(target_from_bits(job.nbits), miner.share_target())
    result, error = miner.submit(miner.grind(job, block_target))
    assert result is True, error
    assert orefold.wait_for_log("BLOCK ACCEPTED by node!"), orefold.log_text()

    tip = bcoin.call("getbestblockhash")
    assert f"BLOCK ACCEPTED by node! Hash: {tip} " in orefold.log_text()
    block = bcoin.call("getblock", [tip, True, True])
    assert block["previousblockhash"] == tip_before
    assert block["height"] == SEGWIT_ACTIVE_HEIGHT + 1
    coinbase, *transactions = block["tx"]
    assert [tx["txid"] for tx in transactions] == [tx["txid"] for tx in template["transactions"]]
    assert all(tx["hash"] != tx["txid"] for tx in transactions), "witnesses kept in the block"
    assert coinbase["vout"][0]["scriptPubKey"]["hex"] == PAYOUT_SCRIPT
    assert sats(sum(out["value"] for out in coinbase["vout"])) == template["coinbasevalue"]
    assert bcoin.call("getrawmempool") == []

    new_job = miner.next_job(clean=True)  # the poll notices the new tip
    assert new_job.prevhash != job.prevhash
    assert orefold.stop() == 0
    miner.close()
