"""The page bridge of the headless program: the printed address, calls with and without the token."""
import json
import re
import urllib.error
import urllib.request

URL_LINE = re.compile(r"Open the page at (http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))$")


def page_address(orefold):
    for _ in range(10):
        match = URL_LINE.match(orefold.proc.stdout.readline().strip())
        if match:
            return int(match.group(2)), match.group(3)
    raise AssertionError("no page address printed")


def call(port, op, token=None, args="[]"):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/{op}", data=args.encode(),
                                     headers={"Content-Type": "application/json"})
    if token:
        request.add_header("Authorization", f"Bearer {token}")
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, json.loads(response.read())
    except urllib.error.HTTPError as refused:
        return refused.code, json.loads(refused.read())


def test_headless_prints_the_page_address_and_only_the_token_opens_it(orefold):
    orefold.start()
    port, token = page_address(orefold)
    assert call(port, "GetMiningMode", token) == (200, {"result": "proxy"})
    assert call(port, "GetMiningMode")[0] == 401
    assert call(port, "GetMiningMode", "0" * 64)[0] == 401
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=10) as page:
        assert page.headers["Content-Type"].startswith("text/html")
    assert orefold.stop() == 0
    assert token not in orefold.log_text()


def test_no_ui_serves_no_page(orefold):
    orefold.args.append("--no-ui")
    orefold.start()
    assert orefold.wait_for_log("Orefold starting up")
    assert orefold.stop() == 0
    assert "Open the page at" not in orefold.proc.stdout.read()
