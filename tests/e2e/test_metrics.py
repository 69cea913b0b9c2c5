"""The Prometheus endpoint: closed unless turned on; once on (applied by a settings change),
a scrape agrees with the dashboard at the same moment after test miners' shares through
the proxy to tools/fakepool (and, splitting, both pools' figures); a set token is required
and never shown or logged; and promtool accepts the page."""
import json
import re
import shutil
import socket
import subprocess
import urllib.error
import urllib.request

import pytest

from conftest import SOURCE_DIR, free_port
from fakepool import FakePool
from test_bridge import call, page_address
from test_proxy import POOL_DIFFICULTY, WORKER, connect_miner, mine_shares, wait_for

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')
TOKEN = "scrape-secret-7f3a"


@pytest.fixture
def pool():
    instance = FakePool("--difficulty", str(POOL_DIFFICULTY), "--extranonce1", "0a0b0c0d")
    yield instance
    instance.stop()


def config(pool_port, stratum_port, app):
    return json.dumps({
        "proxy": {"url": f"stratum+tcp://127.0.0.1:{pool_port}", "workerName": WORKER,
                  "password": "x"},
        "stratum": {"port": stratum_port, "autoStart": True},
        "miningMode": "proxy",
        "app": app,
    })


def start(orefold, pool, app):
    stratum_port = free_port()
    orefold.write_config(config(pool.port, stratum_port, app))
    orefold.start()
    page_port, page_token = page_address(orefold)
    assert orefold.wait_for_log("stratum server started (proxy mode)"), orefold.log_text()
    return stratum_port, page_port, page_token


def scrape(port, token=None):
    """(status, text) of GET /metrics."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}/metrics")
    if token is not None:
        request.add_header("Authorization", f"Bearer {token}")
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, response.read().decode()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read().decode()


def samples(text):
    """{(name, frozenset of labels): value} of every sample line."""
    found = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE.match(line)
        assert match, line
        labels = frozenset(LABEL.findall(match.group(2) or ""))
        found[(match.group(1), labels)] = float(match.group(3))
    return found


def value(found, name, **labels):
    return found[(name, frozenset(labels.items()))]


def is_listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def test_closed_by_default_then_opened_by_a_settings_change_and_agreeing_with_the_dashboard(
        orefold, pool):
    metrics_port = free_port()
    stratum_port, page_port, page_token = start(orefold, pool, {"metricsPort": metrics_port})
    assert not is_listening(metrics_port)

    status, answer = call(page_port, "UpdateConfig", page_token,
                          json.dumps([{"app": {"metricsEnabled": True}}]))
    assert (status, answer.get("error")) == (200, None), answer
    assert wait_for(lambda: is_listening(metrics_port)), orefold.log_text()

    miners = [connect_miner(stratum_port, name) for name in ("rig1", "rig2")]
    mine_shares(miners[0], 2, "rig1")
    job = miners[1].next_job()
    share = miners[1].grind(job, miners[1].share_target())
    assert miners[1].submit(share, worker="rig2")[0] is True
    # A nonce that is not hex: rejected as malformed (a build-header error).
    bad = miners[1].call("mining.submit", ["rig2", job.job_id, share.extranonce2, share.ntime,
                                           "zzzzzzzz"])
    assert bad[0] is not True and bad[1], bad
    assert wait_for(lambda: pool.stats()["accepted"] == 3), pool.stats()

    status, text = scrape(metrics_port)
    _, dashboard = call(page_port, "GetDashboardStats", page_token)
    dashboard = dashboard["result"]
    assert status == 200
    found = samples(text)
    assert value(found, "orefold_shares_total", result="accepted") == dashboard["sharesAccepted"] == 3
    assert value(found, "orefold_shares_total", result="rejected") == dashboard["sharesRejected"] == 1
    assert value(found, "orefold_miners_connected") == dashboard["activeMiners"] == 2
    assert value(found, "orefold_best_difficulty") == pytest.approx(dashboard["bestDifficulty"])
    assert value(found, "orefold_blocks_found_total") == dashboard["blocksFound"]
    assert value(found, "orefold_network_difficulty") == pytest.approx(dashboard["networkDifficulty"])
    assert value(found, "orefold_network_height") == dashboard["blockHeight"]
    assert value(found, "orefold_pool_shares_forwarded_total", pool="A") == dashboard["proxySharesFwd"]
    assert value(found, "orefold_pool_up", pool="A") == 1
    assert value(found, "orefold_upstream_latency_seconds", pool="A") > 0
    assert value(found, "orefold_mining_mode", mode="proxy", coin="btc") == 1
    # Estimates over a window that moves with the clock: close, not equal.
    assert value(found, "orefold_hashrate") == pytest.approx(dashboard["totalHashrate"], rel=0.1)
    worker_rates = {dict(labels)["worker"]: rate for (name, labels), rate in found.items()
                    if name == "orefold_worker_hashrate"}
    assert set(worker_rates) == {"rig1", "rig2"}
    assert sum(worker_rates.values()) == pytest.approx(value(found, "orefold_hashrate"), rel=0.1)
    assert value(found, "orefold_worker_shares_total", worker="rig1", result="accepted") == 2
    assert value(found, "orefold_worker_shares_total", worker="rig2", result="rejected") == 1
    assert sum(count for (name, _), count in found.items()
               if name == "orefold_share_rejects_total") == 1
    assert value(found, "orefold_share_check_seconds_count") >= 3
    assert value(found, "orefold_database_size_bytes") > 0
    assert any(name == "orefold_build_info" for name, _ in found)
    for miner in miners:
        miner.close()
    families = {line.split()[2] for line in text.splitlines() if line.startswith("# TYPE ")}
    grafana = (SOURCE_DIR / "contrib" / "grafana" / "orefold.json").read_text()
    for name in set(re.findall(r"orefold_[a-z_]+", grafana)):
        assert name.removesuffix("_bucket") in families, f"the dashboard asks for {name}"

    promtool = shutil.which("promtool")
    if promtool is None:
        pytest.skip("promtool is not installed (Debian's prometheus package; scripts/bootstrap "
                    "installs it)")
    checked = subprocess.run([promtool, "check", "metrics"], input=text, capture_output=True,
                             text=True, timeout=30)
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_a_set_token_is_required_masked_and_never_logged(orefold, pool):
    metrics_port = free_port()
    _, page_port, page_token = start(orefold, pool, {"metricsEnabled": True, "metricsPort": metrics_port,
                                                     "metricsToken": TOKEN})
    assert wait_for(lambda: is_listening(metrics_port)), orefold.log_text()
    cases = [(None, 401), ("wrong", 401), (TOKEN + "x", 401), (TOKEN, 200)]
    for token, status in cases:
        assert scrape(metrics_port, token)[0] == status, token
    _, shown = call(page_port, "GetConfig", page_token)
    assert shown["result"]["app"]["metricsToken"] != TOKEN
    assert orefold.wait_for_log("metrics served at")
    assert TOKEN not in orefold.log_text()
    assert TOKEN not in json.dumps(shown)


def test_split_mode_pool_figures_agree_with_the_dashboard(orefold, pool):
    from test_proxy_split import newest_job, split_config
    pool_b = FakePool("--difficulty", str(POOL_DIFFICULTY), "--extranonce1", "0e0f1011")
    try:
        metrics_port, stratum_port = free_port(), free_port()
        settings = json.loads(split_config(pool.port, pool_b.port, stratum_port))
        settings["app"] = {"metricsEnabled": True, "metricsPort": metrics_port}
        orefold.write_config(json.dumps(settings))
        orefold.start()
        page_port, page_token = page_address(orefold)
        assert orefold.wait_for_log("stratum server started (split proxy mode)"), orefold.log_text()
        miner = connect_miner(stratum_port, "rig1")
        for counter in range(1, 7):
            pool.control({"cmd": "notify", "clean": False})
            pool_b.control({"cmd": "notify", "clean": False})
            share = miner.grind(newest_job(miner), miner.share_target(), extranonce2_counter=counter)
            assert miner.submit(share, worker="rig1")[0] is True
        assert wait_for(lambda: pool.stats()["accepted"] + pool_b.stats()["accepted"] == 6)

        found = samples(scrape(metrics_port)[1])
        dashboard = call(page_port, "GetDashboardStats", page_token)[1]["result"]
        for label in ("A", "B"):
            assert value(found, "orefold_pool_up", pool=label) == \
                int(dashboard.get(f"pool{label}Healthy", False)) == 1
            assert value(found, "orefold_pool_shares_forwarded_total", pool=label) == \
                dashboard.get(f"sharesFwd{label}", 0)
            assert value(found, "orefold_pool_difficulty", pool=label) == \
                pytest.approx(dashboard.get(f"pool{label}Diff", 0))
            # Each pool's own answer time: none before its first answer.
            answered = dashboard.get(f"sharesFwd{label}", 0) > 0
            assert (value(found, "orefold_upstream_latency_seconds", pool=label) > 0) == answered
        assert sum(value(found, "orefold_pool_shares_forwarded_total", pool=label)
                   for label in ("A", "B")) == 6
        miner.close()
    finally:
        pool_b.stop()
