"""A test miner for the browser tests, driven line by line on stdin:
"share" submits a share at the session difficulty that finds no block,
"block" submits one that finds a block, "quit" disconnects. An optional third
argument is the loopback address to connect from. Each command
answers one line: "ok" or "error <text>". Uses the end-to-end tests' miner."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from stratum_miner import Miner, grind_non_block_share, target_from_bits  # noqa: E402


def main():
    port, worker = int(sys.argv[1]), sys.argv[2]
    miner = Miner(port, source=sys.argv[3] if len(sys.argv) > 3 else None)
    miner.subscribe()
    miner.configure_version_rolling()
    result, error = miner.authorize(worker)
    if result is not True:
        print(f"error {error}", flush=True)
        return
    job = miner.next_job()
    print("ok", flush=True)
    counter = 1
    for line in sys.stdin:
        command = line.strip()
        if command == "quit":
            break
        while not miner.jobs.empty():
            job = miner.jobs.get()
        counter += 1
        if command == "share":
            share = grind_non_block_share(miner, job, counter)
        elif command == "block":
            share = miner.grind(job, target_from_bits(job.nbits), extranonce2_counter=10_000 + counter)
        else:
            print(f"error unknown command {command}", flush=True)
            continue
        result, error = miner.submit(share, worker)
        print("ok" if result is True else f"error {error}", flush=True)
    miner.close()


if __name__ == "__main__":
    main()
