"""Self-test of fakenode over its real sockets. Run: /usr/bin/python3 -m pytest tools/fakenode"""

import base64
import http.client
import json
import os
import subprocess
import sys
import time

import pytest
import zmq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bitcoin as btc  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fakenode.py")


class Node:
    def __init__(self, *extra):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", SCRIPT, "--rpcuser", "u", "--rpcpassword", "p", *extra],
            stdout=subprocess.PIPE,
            text=True,
        )
        self.ports = json.loads(self.proc.stdout.readline())
        self.ids = 0

    def post(self, body: bytes, password="p"):
        conn = http.client.HTTPConnection("127.0.0.1", self.ports["rpc_port"], timeout=10)
        auth = base64.b64encode(("u:" + password).encode()).decode()
        conn.request("POST", "/", body, {"Authorization": "Basic " + auth})
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        return resp.status, data

    def call(self, method, *params):
        self.ids += 1
        body = json.dumps({"jsonrpc": "1.0", "id": self.ids, "method": method, "params": list(params)})
        _, data = self.post(body.encode())
        reply = json.loads(data)
        return reply["result"], reply["error"]

    def stop(self):
        self.proc.terminate()
        assert self.proc.wait(timeout=5) == 0


@pytest.fixture
def node():
    n = Node("--txcount", "5")
    yield n
    n.stop()


def build_block(tmpl, mutate=None):
    """A block from a template: coinbase with BIP34 height and witness commitment."""
    txs = [btc.read_tx(btc.Reader(bytes.fromhex(t["data"]))) for t in tmpl["transactions"]]
    coinbase = btc.Tx(version=1)
    coinbase.inputs = [btc.TxIn(btc.NULL_HASH, 0xFFFFFFFF, btc.push_int(tmpl["height"]) + b"\x04test")]
    coinbase.outputs = [btc.TxOut(tmpl["coinbasevalue"], b"\x51")]
    if "default_witness_commitment" in tmpl:
        coinbase.outputs.append(btc.TxOut(0, bytes.fromhex(tmpl["default_witness_commitment"])))
        coinbase.witnesses = [[btc.NULL_HASH]]
    all_txs = [coinbase] + txs
    if mutate:
        mutate(coinbase, all_txs)
    header = btc.Header(
        tmpl["version"],
        bytes.fromhex(tmpl["previousblockhash"])[::-1],
        btc.merkle_root([t.txid() for t in all_txs]),
        tmpl["curtime"],
        int(tmpl["bits"], 16),
        0,
    )
    target = int(tmpl["target"], 16)
    while int.from_bytes(header.hash(), "little") > target:
        header.nonce += 1
    return btc.serialize_block(header, all_txs).hex(), btc.display_hex(header.hash())


def template(node):
    tmpl, err = node.call("getblocktemplate", {"rules": ["segwit"]})
    assert err is None
    return tmpl


def test_valid_block_is_accepted_and_published(node):
    sub = zmq.Context.instance().socket(zmq.SUB)
    sub.setsockopt(zmq.SUBSCRIBE, b"hashblock")
    sub.connect("tcp://127.0.0.1:%d" % node.ports["zmq_port"])
    time.sleep(0.3)  # let the subscription reach the publisher
    tmpl = template(node)
    block_hex, block_hash = build_block(tmpl)
    assert node.call("submitblock", block_hex) == (None, None)
    assert node.call("getbestblockhash")[0] == block_hash
    assert sub.poll(5000)
    frames = sub.recv_multipart()
    assert frames[0] == b"hashblock" and frames[1].hex() == block_hash and len(frames[2]) == 4
    sub.close(0)


def drop_last_transaction(coinbase, txs):
    txs.pop()
    coinbase.outputs[1].script = btc.witness_commitment_script([t.wtxid() for t in txs[1:]])


@pytest.mark.parametrize(
    "mutate,reason",
    [
        (drop_last_transaction, "bad-txns-template-mismatch"),
        (lambda cb, txs: setattr(cb.inputs[0], "script_sig", b"\x01\x05xx"), "bad-cb-height"),
        (lambda cb, txs: setattr(cb.outputs[0], "value", cb.outputs[0].value + 1), "bad-cb-amount"),
        (lambda cb, txs: setattr(cb, "witnesses", [[b"\x01" * 32]]), "bad-witness-merkle-match"),
        (lambda cb, txs: cb.outputs.pop(), "unexpected-witness"),
    ],
)
def test_bad_blocks_are_rejected(node, mutate, reason):
    block_hex, _ = build_block(template(node), mutate)
    assert node.call("submitblock", block_hex) == (reason, None)


def test_wrong_merkle_root_and_high_hash(node):
    tmpl = template(node)
    block = bytearray.fromhex(build_block(tmpl)[0])
    block[40] ^= 1  # merkle root byte; the proof of work almost surely fails first
    result, _ = node.call("submitblock", block.hex())
    assert result in ("bad-txnmrklroot", "high-hash")


def test_auth_failure_and_faults(node):
    status, body = node.post(b"{}", password="wrong")
    assert (status, body) == (401, b"")
    node.call("failnext", 1, "status:500")
    status, body = node.post(json.dumps({"id": 1, "method": "getblockcount", "params": []}).encode())
    assert (status, body) == (500, b"")
    assert node.call("getblockcount") == (200, None)
    node.call("failnext", 1, "error200")
    status, body = node.post(json.dumps({"id": 1, "method": "getblockcount", "params": []}).encode())
    assert status == 200 and json.loads(body)["error"]["code"] == -32601


def test_generate_moves_tip(node):
    before, _ = node.call("getbestblockhash")
    hashes, _ = node.call("generate", 2)
    assert len(hashes) == 2 and node.call("getbestblockhash")[0] == hashes[-1] != before
    assert template(node)["height"] == 203


def test_auth_log_shows_each_login(node):
    node.post(b"{}", password="wrong")
    log, _ = node.call("getauthlog")
    assert log[-2:] == [
        {"user": "u", "password": "wrong", "accepted": False},
        {"user": "u", "password": "p", "accepted": True},
    ]
