#!/usr/bin/env python3
"""Runs the console program and a typical operator's script on the same stand-in shop.

Each side downloads the whole catalogue in a child process of its own; the CPU time, peak RSS
and wall time printed are that child's alone (the shop runs in a process of its own too).
Both product files must hold the same rows, every product of the catalogue once. Exits 1 when
a side fails or the files differ, 2 when the shop cannot be started.
"""
import argparse
import collections
import csv
import ctypes
import hashlib
import json
import os
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "script_peer", "export_products.py")
PRODUCT_FILE = "produkty_pobrane.csv"
SEARCH_PATH = "/api/admin/v7/products/products/search"
PR_SET_CHILD_SUBREAPER = 36


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pages", type=int, default=200)
    parser.add_argument("--per-page", type=int, default=100)
    parser.add_argument("--description-bytes", type=int, default=4800)
    parser.add_argument("--latency-ms", type=int, default=50)
    parser.add_argument("--workers", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=1, help="runs of each side, alternating")
    parser.add_argument(
        "--build-dir",
        default=os.path.join(os.path.dirname(HERE), "build", "release"),
        help="the build tree holding the program and the shop (default: build/release)",
    )
    parser.add_argument(
        "--python", default=sys.executable, help="interpreter of the script, with requests"
    )
    return parser.parse_args()


class Shop:
    """The stand-in shop as a process of its own; it stops when its standard input closes."""

    def __init__(self, build_dir, args):
        server = os.path.join(build_dir, "tools", "fake_shop", "fake_shop_server")
        self.ca_file = os.path.join(build_dir, "tools", "fake_shop", "certs", "ca.pem")
        self.process = subprocess.Popen(
            [
                server,
                f"--pages={args.pages}",
                f"--per-page={args.per_page}",
                f"--description-bytes={args.description_bytes}",
                f"--latency-ms={args.latency_ms}",
            ],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        ready = self.process.stdout.readline().split()
        if len(ready) != 2 or ready[0] != "READY":
            self.stop()
            raise RuntimeError(f"the shop did not start: {ready}")
        self.port = int(ready[1])

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)

    def page_bytes(self, page):
        context = ssl.create_default_context(cafile=self.ca_file)
        opener = urllib.request.build_opener(
            urllib.request.ProxyHandler({}), urllib.request.HTTPSHandler(context=context)
        )
        body = json.dumps({"params": {"returnProducts": "active", "resultsPage": page}})
        request = urllib.request.Request(
            f"https://127.0.0.1:{self.port}{SEARCH_PATH}",
            data=body.encode(),
            headers={"accept": "application/json", "content-type": "application/json"},
        )
        with opener.open(request, timeout=30) as answer:
            return len(answer.read())


def run_measured(argv, env, log_path):
    """Runs argv to its end; returns (exit status, wall s, user s, sys s, peak RSS MiB).

    A process forked from this one starts with this one's resident pages counted in its peak
    RSS, which exec keeps. So sh forks the measured program from its own small image, and as
    our child subreaper we are handed it when sh exits, so that wait4 gives its own usage.
    """
    start = time.monotonic()
    launcher = subprocess.Popen(
        ["/bin/sh", "-c", 'log=$1; shift; "$@" </dev/null >"$log" 2>&1 & echo $!', "sh"]
        + [log_path]
        + argv,
        env=env,
        stdout=subprocess.PIPE,
        text=True,
    )
    pid = int(launcher.stdout.read())
    launcher.wait()
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    return (
        os.waitstatus_to_exitcode(status),
        wall,
        usage.ru_utime,
        usage.ru_stime,
        usage.ru_maxrss / 1024.0,
    )


def product_rows(path):
    """The header and a count of each row's digest, the order of the rows set aside."""
    with open(path, newline="", encoding="utf-8") as file:
        reader = csv.reader(file)
        header = next(reader, None)
        rows = collections.Counter(
            hashlib.blake2b("\x1f".join(row).encode(), digest_size=16).digest() for row in reader
        )
    return header, rows


def child_environment(shop):
    """Trusting the test authority alone, as the tests do, and reaching 127.0.0.1 directly."""
    env = {
        name: value
        for name, value in os.environ.items()
        if name not in ("SSL_CERT_DIR", "CURL_CA_BUNDLE", "REQUESTS_CA_BUNDLE")
    }
    env.update(
        {
            "VELMORA_API_KEY": "bench-key",
            "SSL_CERT_FILE": shop.ca_file,
            "NO_PROXY": "127.0.0.1",
            "no_proxy": "127.0.0.1",
        }
    )
    return env


def side_command(side, args, shop, out_dir):
    if side == "program":
        program = os.path.join(args.build_dir, "src", "console", "velmora-export")
        return [
            program,
            f"--domain=127.0.0.1:{shop.port}",
            f"--workers={args.workers}",
            f"--output-dir={out_dir}",
        ]
    return [
        args.python,
        SCRIPT,
        f"--port={shop.port}",
        f"--workers={args.workers}",
        f"--ca-file={shop.ca_file}",
        f"--output={os.path.join(out_dir, PRODUCT_FILE)}",
    ]


def run_side(side, args, shop):
    """One run of one side: its figures, and the rows of its product file (None on failure)."""
    with tempfile.TemporaryDirectory(prefix=f"compare-{side}-") as out_dir:
        log = os.path.join(out_dir, "run.log")
        status, wall, user, system, rss = run_measured(
            side_command(side, args, shop, out_dir), child_environment(shop), log
        )
        figures = {"wall": wall, "cpu": user + system, "user": user, "sys": system, "rss": rss}
        if status != 0:
            with open(log, encoding="utf-8", errors="replace") as text:
                print(f"{side} exited with {status}:\n{text.read()[-2000:]}", file=sys.stderr)
            return figures, None
        return figures, product_rows(os.path.join(out_dir, PRODUCT_FILE))


def print_row(label, side, figures, rows=""):
    print(
        f"{label:>6}  {side:<8} {figures['wall']:8.2f} {figures['cpu']:8.2f} "
        f"{figures['user']:8.2f} {figures['sys']:8.2f} {figures['rss']:11.1f} {rows:>7}"
    )


def files_agree(results, expected_rows):
    """Both sides' product files: the same header and rows, each product once."""
    (program_header, program_rows), (script_header, script_rows) = results
    problems = []
    if program_header != script_header:
        problems.append(f"headers differ: {program_header} / {script_header}")
    for side, rows in (("program", program_rows), ("script", script_rows)):
        if sum(rows.values()) != expected_rows or len(rows) != expected_rows:
            problems.append(f"{side}: {sum(rows.values())} rows, {len(rows)} distinct")
    if program_rows != script_rows:
        problems.append(f"{len(program_rows - script_rows)} program rows not in the script's")
    for problem in problems:
        print(f"check failed: {problem}", file=sys.stderr)
    return not problems


def main():
    args = parse_arguments()
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("cannot become the child subreaper", file=sys.stderr)
        return 2
    try:
        shop = Shop(args.build_dir, args)
    except (OSError, RuntimeError) as error:
        print(error, file=sys.stderr)
        return 2

    ok = True
    figures = {"program": [], "script": []}
    try:
        print(
            f"pages={args.pages} per_page={args.per_page} page0_json_bytes={shop.page_bytes(0)} "
            f"latency_ms={args.latency_ms} workers={args.workers} python={args.python}"
        )
        print(f"{'run':>6}  {'side':<8} {'wall_s':>8} {'cpu_s':>8} {'user_s':>8} "
              f"{'sys_s':>8} {'peak_rss_mb':>11} {'rows':>7}")
        for repeat in range(1, args.repeats + 1):
            results = []
            for side in ("program", "script"):
                side_figures, rows = run_side(side, args, shop)
                figures[side].append(side_figures)
                print_row(repeat, side, side_figures, sum(rows[1].values()) if rows else 0)
                results.append(rows)
            agree = None not in results and files_agree(results, args.pages * args.per_page)
            ok = ok and agree
    finally:
        shop.stop()

    print("median:")
    median = {
        side: {key: statistics.median(run[key] for run in runs) for key in runs[0]}
        for side, runs in figures.items()
    }
    for side in ("program", "script"):
        print_row("", side, median[side])
    print(
        f"program/script: cpu {median['program']['cpu'] / median['script']['cpu']:.3f}  "
        f"peak_rss {median['program']['rss'] / median['script']['rss']:.3f}  "
        f"wall {median['program']['wall'] / median['script']['wall']:.3f}"
    )
    print("rows checked: same in both files" if ok else "rows checked: FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
