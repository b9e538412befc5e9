#!/usr/bin/env python3
"""Runs the console program against a stand-in shop that limits the requests it answers at once.

For each console program given and each worker count, a fresh shop (`fake_shop_server --limit`)
serves the catalogue and the program downloads it whole in a child process of its own. Printed
per run: the wall time against the best any client could reach under the limit (from the shop's
answer-time model: the probe alone, then the pages, each started as soon as the limit lets one
more be answered), the client's CPU time and peak RSS, the requests the shop refused, the most
it held at once, the products in the product file and the pages in the error file. Exits 1 when
a run misses a product or gives up a page, 2 when the shop cannot be started.
"""
import argparse
import ctypes
import heapq
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

from compare_with_script import (
    PR_SET_CHILD_SUBREAPER,
    PRODUCT_FILE,
    child_environment,
    run_measured,
)

ERROR_FILE = "bledy_pobierania.csv"
HERE = os.path.dirname(os.path.abspath(__file__))


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pages", type=int, default=300)
    parser.add_argument("--per-page", type=int, default=100)
    parser.add_argument("--description-bytes", type=int, default=800)
    parser.add_argument("--latency-ms", type=int, default=700, help="shortest answer time")
    parser.add_argument("--jitter-ms", type=int, default=1300, help="random extra, up to this")
    parser.add_argument(
        "--limit", default="10", help="requests answered at once; a list such as 10,4,20 changes"
    )
    parser.add_argument("--limit-every", type=int, default=0, help="requests under each limit")
    parser.add_argument("--retry-after", type=int, help="seconds the shop's refusals ask for")
    parser.add_argument("--workers", type=int, nargs="+", default=[20, 50])
    parser.add_argument(
        "--build-dir",
        default=os.path.join(os.path.dirname(HERE), "build", "release"),
        help="the build tree holding the shop (default: build/release)",
    )
    parser.add_argument(
        "--console",
        nargs="+",
        help="console programs to measure, side by side (default: the build tree's)",
    )
    return parser.parse_args()


def limits_of(args):
    return [int(value) for value in args.limit.split(",")] if args.limit else []


def best_wall(args, workers, trials=400):
    """The mean time of the schedule no client can beat: request r (the probe is 0, alone) starts
    as soon as fewer than min(workers, limit at r) are being answered, and takes the model's
    0.7 to 2 s."""
    limits = limits_of(args)
    draw_random = random.Random(1)

    def answer_time():
        return (args.latency_ms + draw_random.randint(0, args.jitter_ms)) / 1000.0

    def allowed(request):
        if not limits:
            return workers
        step = request // args.limit_every if args.limit_every > 0 else 0
        return max(1, min(workers, limits[min(step, len(limits) - 1)]))

    walls = []
    for _ in range(trials):
        now = answer_time()
        answering = []
        for request in range(1, args.pages + 1):
            while len(answering) >= allowed(request):
                now = max(now, heapq.heappop(answering))
            heapq.heappush(answering, now + answer_time())
        walls.append(max(answering))
    return statistics.mean(walls)


class LimitedShop:
    """The stand-in shop with its limit; it stops, and reports, when its standard input closes."""

    def __init__(self, args):
        server = os.path.join(args.build_dir, "tools", "fake_shop", "fake_shop_server")
        self.ca_file = os.path.join(args.build_dir, "tools", "fake_shop", "certs", "ca.pem")
        command = [
            server,
            f"--pages={args.pages}",
            f"--per-page={args.per_page}",
            f"--description-bytes={args.description_bytes}",
            f"--latency-ms={args.latency_ms}",
            f"--jitter-ms={args.jitter_ms}",
            "--complete-percent=98",
        ]
        if args.limit:
            command += [f"--limit={args.limit}", f"--limit-every={args.limit_every}"]
        if args.retry_after is not None:
            command.append(f"--retry-after={args.retry_after}")
        self.process = subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
        )
        ready = self.process.stdout.readline().split()
        if len(ready) != 2 or ready[0] != "READY":
            self.stop()
            raise RuntimeError(f"the shop did not start: {ready}")
        self.port = int(ready[1])

    def stop(self):
        """(refused requests, most requests held at once)"""
        self.process.stdin.close()
        report = self.process.stdout.read().split()
        self.process.wait(timeout=30)
        if len(report) == 4 and report[0] == "REFUSED":
            return int(report[1]), int(report[3])
        return -1, -1


def records(path):
    """Records of a file of ours: CR LF ends each, and a value's own line breaks are LF alone
    or lie inside quotes; the header is not counted."""
    if not os.path.exists(path):
        return -1
    with open(path, "rb") as file:
        text = file.read()
    count = 0
    quoted = False
    for index, byte in enumerate(text):
        if byte == ord('"'):
            quoted = not quoted
        elif not quoted and text[index : index + 2] == b"\r\n":
            count += 1
    return count - 1


def summary_field(log_path, name):
    with open(log_path, encoding="utf-8", errors="replace") as log:
        match = re.search(rf"velmora-export summary .*\b{name}=(\d+)", log.read())
    return match.group(1) if match else "-"


def run_once(args, program, workers):
    shop = LimitedShop(args)
    with tempfile.TemporaryDirectory(prefix="velmora-rate-") as out_dir:
        log_path = os.path.join(out_dir, "run.log")
        status, wall, user, system, rss = run_measured(
            [
                program,
                f"--domain=127.0.0.1:{shop.port}",
                f"--workers={workers}",
                f"--output-dir={out_dir}",
            ],
            child_environment(shop),
            log_path,
        )
        refused, most_at_once = shop.stop()
        return {
            "exit": status,
            "wall": wall,
            "cpu": user + system,
            "rss": rss,
            "refused": refused,
            "at_once": most_at_once,
            "products": records(os.path.join(out_dir, PRODUCT_FILE)),
            "failed": records(os.path.join(out_dir, ERROR_FILE)),
            "concurrency": summary_field(log_path, "concurrency"),
        }


def main():
    args = parse_arguments()
    # run_measured waits for the program as our child subreaper.
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("cannot become the child subreaper", file=sys.stderr)
        return 2
    programs = args.console or [
        os.path.join(args.build_dir, "src", "console", "velmora-export")
    ]
    expected = args.pages * args.per_page
    ok = True
    print(
        f"{args.pages} pages of {args.per_page}, answers after {args.latency_ms} to "
        f"{args.latency_ms + args.jitter_ms} ms, limit {args.limit or 'none'}"
        + (f" every {args.limit_every} requests" if args.limit_every else "")
        + (f", Retry-After {args.retry_after} s" if args.retry_after is not None else "")
    )
    for workers in args.workers:
        best = best_wall(args, workers)
        for program in programs:
            try:
                run = run_once(args, program, workers)
            except RuntimeError as error:
                print(error, file=sys.stderr)
                return 2
            whole = run["products"] == expected and run["failed"] == 0
            ok = ok and whole
            print(
                f"workers {workers:3}  {program}\n"
                f"    wall {run['wall']:7.1f} s  best {best:5.1f} s  wall/best {run['wall'] / best:5.3f}"
                f"  cpu {run['cpu']:6.2f} s  peak_rss {run['rss']:6.1f} MiB  exit {run['exit']}\n"
                f"    refused {run['refused']}  most at once {run['at_once']}  "
                f"settled at {run['concurrency']}  products {run['products']}/{expected}  "
                f"pages in the error file {run['failed']}" + ("" if whole else "  INCOMPLETE")
            )
            sys.stdout.flush()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
