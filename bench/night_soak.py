#!/usr/bin/env python3
"""Plays scripted nights of the console program against one output folder.

Each night draws, from its own seed, what it runs (a plain run, the `resume=` command the last
night printed, a bare `--resume`, `--retry-failed`) and what befalls it (SIGTERM or `kill -9` at
a random moment, the shop not started or killed mid-run, a shop that refuses some requests or
gives up one page, a shop that grew, a wrong key, a read-only folder, a full disk, a second run
during the first). After every run it checks the folder: the export at the real names is last
night's byte for byte or a complete new one, the exit code is a documented one that fits what
happened and agrees with the summary's `export=`, no hidden file piles up, and `--status` tells
the last night as it was. One line per night, a tally at the end; exit 1 on any violation, with
the seed and events that reproduce it, 2 when the soak cannot be set up.
"""
import argparse
import collections
import hashlib
import json
import os
import random
import resource
import shlex
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
PRODUCT_FILE = "produkty_pobrane.csv"
ERROR_FILE = "bledy_pobierania.csv"
HIDDEN_FILES = {
    ".velmora-export.state",
    ".velmora-export.lock",
    f".{PRODUCT_FILE}.partial",
    f".{ERROR_FILE}.partial",
}
PARTIAL_FILES = {f".{PRODUCT_FILE}.partial", f".{ERROR_FILE}.partial"}
SEARCH_PATH = "/api/admin/v7/products/products/search"
DOCUMENTED_EXITS = {0, 1, 2, 3, 4, 5, 66, 75, 77, 124, 129, 130, 143}
STOPPED_EXITS = {124, 129, 130, 143}
KILLED = -9
# SIGTERM before the program has its handlers: it dies as from a kill, before touching anything.
TERMINATED = -15
LANGUAGES = 8
FIELDS_PER_LANGUAGE = 3
# Every run's own bound, so that a night that would wait a page's minutes ends by itself; a
# page whose shop is gone waits a minute for its next attempt, so such a night is stopped sooner.
RUN_MAX_TIME = "40s"
SHOP_GONE_MAX_TIME = "3s"
RUN_TIMEOUT_S = 60
DISTURBANCES = {
    "none": 20,
    "sigterm": 14,
    "kill9": 12,
    "shop-absent": 5,
    "shop-killed": 6,
    "throttle-page": 6,
    "limit": 6,
    "failing-page": 4,
    "grown-shop": 4,
    "refused-key": 3,
    "read-only": 5,
    "full-disk": 7,
    "overlap": 6,
}


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nights", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1, help="seed of the first night")
    parser.add_argument("--pages", type=int, default=30)
    parser.add_argument("--per-page", type=int, default=30)
    parser.add_argument("--description-bytes", type=int, default=300)
    parser.add_argument("--latency-ms", type=int, default=20)
    parser.add_argument("--jitter-ms", type=int, default=30)
    parser.add_argument("--workers", type=int, default=6)
    parser.add_argument(
        "--only",
        nargs="+",
        choices=sorted(DISTURBANCES),
        help="draw the nights' disturbances from these alone",
    )
    parser.add_argument("--program", help="the console program (default: the build tree's)")
    parser.add_argument(
        "--max-minutes", type=float, default=60.0, help="start no night after this long"
    )
    parser.add_argument(
        "--build-dir",
        default=os.path.join(os.path.dirname(HERE), "build", "release"),
        help="the build tree holding the program and the shop (default: build/release)",
    )
    return parser.parse_args()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Shop:
    """The stand-in shop on the soak's one port, so that every printed command names it."""

    def __init__(self, build_dir, port, options):
        self.ca_file = os.path.join(build_dir, "tools", "fake_shop", "certs", "ca.pem")
        server = os.path.join(build_dir, "tools", "fake_shop", "fake_shop_server")
        self.process = None
        deadline = time.monotonic() + 10
        while self.process is None:
            process = subprocess.Popen(
                [server, f"--port={port}"] + options,
                stdin=subprocess.PIPE,
                stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL,
                text=True,
            )
            if process.stdout.readline().startswith("READY"):
                self.process = process
            else:
                process.wait(timeout=10)
                # The port of the shop just stopped may still be held for a moment.
                if time.monotonic() > deadline:
                    raise RuntimeError(f"the shop did not start on port {port}")
                time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=30)

    def kill(self):
        self.process.kill()
        self.process.wait(timeout=30)


def shop_options(args, pages, extra=()):
    return [
        f"--pages={pages}",
        f"--per-page={args.per_page}",
        f"--description-bytes={args.description_bytes}",
        f"--latency-ms={args.latency_ms}",
        f"--jitter-ms={args.jitter_ms}",
    ] + list(extra)


def catalogue_pages(shop, port, pages):
    """product id -> its page, as the shop serves them."""
    context = ssl.create_default_context(cafile=shop.ca_file)
    opener = urllib.request.build_opener(
        urllib.request.ProxyHandler({}), urllib.request.HTTPSHandler(context=context)
    )
    page_of = {}
    for page in range(pages):
        body = json.dumps({"params": {"returnProducts": "active", "resultsPage": page}})
        request = urllib.request.Request(
            f"https://127.0.0.1:{port}{SEARCH_PATH}",
            data=body.encode(),
            headers={"accept": "application/json", "content-type": "application/json"},
        )
        with opener.open(request, timeout=30) as answer:
            for product in json.load(answer)["results"]:
                page_of[str(product["productId"])] = page
    return page_of


class CsvError(Exception):
    pass


def strict_records(data):
    """The records of a file of ours: UTF-8, CR LF after each record, a field quoted when it
    holds a quote, a comma or CR; a quote inside a quoted field doubled; nothing torn."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise CsvError(f"not UTF-8 at byte {error.start}") from None
    records, fields, field = [], [], []
    index, length = 0, len(text)
    while index < length:
        if text[index] == '"':
            index += 1
            while True:
                end = text.find('"', index)
                if end < 0:
                    raise CsvError("a quoted field never closes")
                field.append(text[index:end])
                if text.startswith('""', end):
                    field.append('"')
                    index = end + 2
                    continue
                index = end + 1
                break
            if index < length and text[index] != "," and not text.startswith("\r\n", index):
                raise CsvError(f"text after a closing quote at {index}")
        else:
            end = index
            while end < length and text[end] not in ',"\r':
                end += 1
            if end < length and text[end] == '"':
                raise CsvError(f"a quote inside an unquoted field at {end}")
            if end < length and text[end] == "\r" and not text.startswith("\r\n", end):
                raise CsvError(f"a bare CR at {end}")
            field.append(text[index:end])
            index = end
        fields.append("".join(field))
        field = []
        if index >= length:
            raise CsvError("the last record has no CR LF")
        if text[index] == ",":
            index += 1
            if index >= length:
                raise CsvError("the file ends after a comma")
            continue
        records.append(fields)
        fields = []
        index += 2
    return records


class Export:
    """The two files at their real names, as they are now."""

    def __init__(self, folder):
        self.files = {}
        for name in (PRODUCT_FILE, ERROR_FILE):
            path = os.path.join(folder, name)
            try:
                status = os.lstat(path)
                with open(path, "rb") as file:
                    data = file.read()
            except FileNotFoundError:
                self.files[name] = None
                continue
            digest = hashlib.sha256(data).digest()
            self.files[name] = (status.st_ino, status.st_mtime_ns, digest, data)

    def identity(self, name):
        entry = self.files[name]
        return None if entry is None else entry[:3]

    def changed(self, before):
        return {name for name in self.files if self.identity(name) != before.identity(name)}

    def exists(self):
        return all(entry is not None for entry in self.files.values())


def check_export(export, catalogues, summary=None):
    """Problems of the export as a whole: a complete export of one of the shop's catalogues."""
    if not export.exists():
        return [] if all(entry is None for entry in export.files.values()) else ["one file only"]
    try:
        products = strict_records(export.files[PRODUCT_FILE][3])
        errors = strict_records(export.files[ERROR_FILE][3])
    except CsvError as error:
        return [f"CSV: {error}"]
    problems = []
    header, rows = products[0] if products else [], products[1:]
    if len(header) != 1 + LANGUAGES * FIELDS_PER_LANGUAGE or header[0] != "ID towaru":
        problems.append(f"product header {header[:2]}")
    if not errors or errors[0] != ["Numer Strony", "Czas", "Błąd"]:
        problems.append("error header")
    if any(len(row) != len(header) for row in rows):
        problems.append("a product record of another width")
    ids = collections.Counter(row[0] for row in rows)
    twice = [product for product, count in ids.items() if count > 1]
    if twice:
        problems.append(f"{len(twice)} products more than once, such as {twice[0]}")
    failed = [row[0] for row in errors[1:]]
    if any(not page.isdigit() for page in failed) or len(set(failed)) != len(failed):
        problems.append(f"error file pages {failed}")
    failed_pages = {int(page) for page in failed if page.isdigit()}
    fits = []
    for pages, page_of in catalogues.items():
        written = collections.Counter(page_of.get(product) for product in ids)
        per_page = collections.Counter(page_of.values())
        whole = None not in written and all(written[page] == per_page[page] for page in written)
        apart = not set(written) & failed_pages
        if whole and apart and set(written) | failed_pages == set(range(pages)):
            fits.append((pages, len(written)))
    if not fits:
        problems.append(
            f"not a complete export of any catalogue: {len(ids)} products,"
            f" failed pages {sorted(failed_pages)}"
        )
    if summary is not None and summary.get("export") == "replaced":
        if summary.get("products") != str(len(rows)):
            problems.append(f"summary products={summary.get('products')}, the file {len(rows)}")
        if summary.get("pages_failed") != str(len(failed_pages)):
            problems.append(
                f"summary pages_failed={summary.get('pages_failed')}, the file {len(failed_pages)}"
            )
        if fits and summary.get("pages_written") != str(fits[0][1]):
            problems.append(
                f"summary pages_written={summary.get('pages_written')}, the file {fits[0][1]}"
            )
    return problems


def torn_files(export):
    for name, entry in export.files.items():
        if entry is not None:
            try:
                strict_records(entry[3])
            except CsvError as error:
                yield name, error


def failed_pages_now(folder):
    try:
        with open(os.path.join(folder, ERROR_FILE), "rb") as file:
            return len(strict_records(file.read())) > 1
    except (OSError, CsvError):
        return True


def wait_for(condition, timeout):
    """Polls condition until it holds or timeout seconds pass; returns whether it held."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def state_of(folder):
    """The folder's state file as it is now: a run that begins records itself in it."""
    try:
        with open(os.path.join(folder, ".velmora-export.state"), "rb") as state:
            return state.read()
    except OSError:
        return None


def summary_of(output):
    lines = [line for line in output.splitlines() if line.startswith("velmora-export summary ")]
    if not lines:
        return None
    fields = {}
    for word in shlex.split(lines[-1][len("velmora-export summary ") :]):
        name, _, value = word.partition("=")
        fields[name] = value
    return fields


class Run:
    """One run of the program to its end, or to the signal or kill the night sends it."""

    def __init__(self, argv, env, limit_bytes=None):
        def preexec():
            if limit_bytes is not None:
                # A write past the limit then fails with EFBIG, as on a full disk, in place of
                # the signal that would end the program.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))

        self.argv = argv
        self.process = subprocess.Popen(
            argv,
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            preexec_fn=preexec,
        )

    def running(self):
        return self.process.poll() is None

    def finish(self):
        try:
            out, err = self.process.communicate(timeout=RUN_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        self.exit = self.process.returncode
        self.out = out.decode("utf-8", "replace")
        self.err = err.decode("utf-8", "replace")
        self.summary = summary_of(self.out)
        return self


class Folder:
    """The output folder; as root a tmpfs of its own, whose size and writability nights change."""

    def __init__(self, root, needs_mount):
        self.path = os.path.join(root, "out")
        os.mkdir(self.path)
        self.mounted = False
        if needs_mount and os.geteuid() == 0:
            mounted = subprocess.run(
                ["mount", "-t", "tmpfs", "-o", "size=64m,mode=0700", "tmpfs", self.path],
                capture_output=True,
            )
            self.mounted = mounted.returncode == 0

    def remount(self, options):
        subprocess.run(["mount", "-o", f"remount,{options}", self.path], check=True)

    def used_bytes(self):
        stats = os.statvfs(self.path)
        return (stats.f_blocks - stats.f_bfree) * stats.f_frsize

    def close(self):
        if self.mounted and subprocess.run(["umount", self.path], check=False).returncode != 0:
            subprocess.run(["umount", "--lazy", self.path], check=False)


class Soak:
    def __init__(self, args, port, catalogues):
        self.args = args
        self.port = port
        self.catalogues = catalogues
        self.program = args.program
        self.env = {
            name: value
            for name, value in os.environ.items()
            if name not in ("SSL_CERT_DIR", "CURL_CA_BUNDLE", "REQUESTS_CA_BUNDLE")
        }
        self.env.update(
            {
                "VELMORA_API_KEY": "soak-key",
                "SSL_CERT_FILE": os.path.join(
                    args.build_dir, "tools", "fake_shop", "certs", "ca.pem"
                ),
                "NO_PROXY": "127.0.0.1",
                "no_proxy": "127.0.0.1",
                "NO_COLOR": "1",
            }
        )
        self.pending_resume = None
        # Whether the folder holds a finished run's files for --retry-failed: True after a run
        # that ended with 0 or 1, False after a stop; None when the soak cannot tell (a kill).
        self.finished_run = False
        self.expected_status = {3}
        self.mixed = False
        self.events = collections.Counter()
        self.exits = collections.Counter()
        self.skipped = collections.Counter()

    def command(self, base, max_time=RUN_MAX_TIME):
        bound = [f"--max-time={max_time}"]
        if base == "resume-printed":
            argv = shlex.split(self.pending_resume)
            if argv[0] == "velmora-export":
                argv[0] = self.program
            return argv + bound
        common = [f"--domain=127.0.0.1:{self.port}", f"--output-dir={self.folder.path}"]
        common += [f"--workers={self.args.workers}"] + bound
        extra = {"run": [], "resume": ["--resume"], "retry-failed": ["--retry-failed"]}[base]
        return [self.program] + extra + common

    def base_exits(self, base):
        """The exits a night may end with when nothing goes wrong but its disturbance."""
        if base == "resume":
            # A bare --resume finishes a stopped run; after a kill the folder may hold one.
            if self.pending_resume is not None and "--resume" in self.pending_resume:
                return {0}
            return {5} if self.finished_run is not None else {0, 5}
        if base == "resume-printed" and "--retry-failed" in self.pending_resume:
            return {0, 1}
        if base == "resume-printed" and "--resume" not in self.pending_resume:
            return {0}
        if base == "retry-failed":
            return {True: {0, 1}, False: {5}, None: {0, 1, 5}}[self.finished_run]
        return {0}

    def retrying(self, base):
        printed = base == "resume-printed" and "--retry-failed" in self.pending_resume
        return base == "retry-failed" or printed

    def allowed_exits(self, base, disturbance):
        exits = set(self.base_exits(base))
        if self.retrying(base) and self.finished_run is not False and not failed_pages_now(
            self.folder.path
        ):
            # Nothing to ask the shop for: only the folder can stand in the way.
            return exits | {
                "sigterm": {143, TERMINATED}, "kill9": {KILLED}, "read-only": {4}, "full-disk": {4}
            }.get(disturbance, set())
        refusals = exits & {5}
        if disturbance == "sigterm":
            exits |= {143, TERMINATED}
        elif disturbance == "kill9":
            exits |= {KILLED}
        elif disturbance == "shop-absent":
            gone = {3, 124} if self.retrying(base) else {3}
            exits = refusals | gone if exits - {5} else refusals
        elif disturbance == "shop-killed":
            exits |= {3, 124} if exits - {5} else set()
        elif disturbance == "failing-page":
            exits |= {1} if exits - {5} else set()
        elif disturbance == "grown-shop":
            # A resume over a shop whose page count changed is refused; a plain run starts afresh.
            resuming = base == "resume" or (
                base == "resume-printed" and "--resume" in self.pending_resume
            )
            exits = {5} if resuming else exits | ({5} if base == "retry-failed" else set())
        elif disturbance == "refused-key":
            exits = refusals | {77} if exits - {5} else refusals
        elif disturbance == "read-only":
            exits = refusals | {4}
        elif disturbance == "full-disk":
            exits |= {4} if exits - {5} else set()
        return exits

    def play(self, night, seed):
        rng = random.Random(seed)
        names = self.args.only or sorted(DISTURBANCES)
        disturbance = rng.choices(names, weights=[DISTURBANCES[name] for name in names])[0]
        if self.pending_resume is not None and rng.random() < 0.7:
            base = "resume-printed"
        elif disturbance == "overlap":
            # Only a run that asks the shop for every page lasts long enough to be overlapped.
            base = "run"
        else:
            base = rng.choices(["run", "resume", "retry-failed"], weights=[6, 1, 3])[0]
        if disturbance == "read-only" and os.geteuid() == 0 and not self.folder.mounted:
            self.skipped["read-only (root: chmod does not stop writes, no tmpfs)"] += 1
            disturbance = "none"
        self.events[base] += 1
        self.events[disturbance] += 1
        allowed = self.allowed_exits(base, disturbance)
        # A retry with pages to fetch asks the shop its page count first, in attempts that a
        # shop that is down keeps waiting.
        shop_gone = disturbance == "shop-killed" or (
            disturbance == "shop-absent" and self.retrying(base)
        )
        max_time = SHOP_GONE_MAX_TIME if shop_gone else RUN_MAX_TIME
        argv = self.command(base, max_time)
        before = Export(self.folder.path)
        self.started_before = state_of(self.folder.path)
        run, second = self.disturbed_run(rng, disturbance, argv)
        after = Export(self.folder.path)
        problems = self.judge(run, base, disturbance, allowed, before, after)
        if second is not None and second.exit != 75:
            problems.append(f"the second run ended with {second.exit}, not 75")
        problems += self.check_hidden(run)
        problems += self.check_status(run, disturbance)
        self.exits[run.exit] += 1
        line = f"night {night:4} seed {seed:<8} {base:<15} {disturbance:<14} exit {run.exit:4}"
        if run.summary:
            line += f" export={run.summary.get('export', '-')}"
        if second is not None:
            line += f" second {second.exit}"
        print(line + ("" if not problems else "  VIOLATION"), flush=True)
        if problems:
            print(
                f"  reproduce: {sys.argv[0]} --seed {self.args.seed} --nights {night} (the same"
                f" options; this night's own seed {seed} drew {base} + {disturbance})"
            )
            print(f"  command: {shlex.join(argv)}")
            for problem in problems:
                print(f"  - {problem}")
            print("  stdout: " + run.out[-1500:].replace("\n", "\n    "))
            print("  stderr: " + run.err[-1500:].replace("\n", "\n    "))
        return not problems

    def disturbed_run(self, rng, disturbance, argv):
        pages = self.args.pages
        extra = []
        if disturbance == "throttle-page":
            # Not page 0, the probe's: a refused probe waits its pauses.
            extra = [
                f"--throttle-page={rng.randint(1, 3)}",
                f"--throttle-count={rng.randint(1, 3)}",
            ]
        elif disturbance == "limit":
            # At least 2, so the one request in flight is never refused and no minute is waited.
            extra = [f"--limit={rng.randint(2, max(2, self.args.workers - 1))}"]
        elif disturbance == "failing-page":
            # The request after the probe and all pages but one finds the limit at 0: the last
            # page asked for is refused every time, with a second's Retry-After, until it fails.
            extra = [
                f"--limit={self.args.workers + 1},0",
                f"--limit-every={pages}",
                "--retry-after=1",
            ]
        elif disturbance == "grown-shop":
            pages += 4
        elif disturbance == "refused-key":
            extra = ["--demo"]
        elif disturbance == "overlap":
            extra = ["--latency-ms=150"]
        shop = None
        if disturbance != "shop-absent":
            shop = Shop(self.args.build_dir, self.port, shop_options(self.args, pages) + extra)
        self.current_pages = pages
        limit_bytes = None
        restore = None
        if disturbance == "read-only":
            if self.folder.mounted:
                self.folder.remount("ro")
                restore = "rw"
            else:
                os.chmod(self.folder.path, 0o555)
        elif disturbance == "full-disk":
            room = rng.randint(0, 400_000)
            if self.folder.mounted:
                self.folder.remount(f"size={self.folder.used_bytes() + room}")
                restore = "size=64m"
            else:
                limit_bytes = room
        second = None
        run = None
        try:
            run = Run(argv, self.env, limit_bytes)
            if disturbance in ("sigterm", "kill9", "shop-killed"):
                time.sleep(rng.uniform(0, 0.3))
                if disturbance == "shop-killed":
                    shop.kill()
                elif run.process.poll() is None:
                    ending = signal.SIGTERM if disturbance == "sigterm" else signal.SIGKILL
                    run.process.send_signal(ending)
            elif disturbance == "overlap":
                # A run records its start in the state once it holds the folder's lock.
                def recorded():
                    return state_of(self.folder.path) != self.started_before or not run.running()

                if wait_for(recorded, 20) and run.running():
                    second = Run(self.command("run"), self.env).finish()
                    if not run.running() and second.exit != 75:
                        self.skipped["overlap (the first run ended before the second)"] += 1
                        second = None
                else:
                    self.skipped["overlap (the first run ended before the second started)"] += 1
            run.finish()
        finally:
            if run is not None and run.running():
                # Only when the soak itself is stopped: no run outlives it.
                run.process.kill()
                run.process.wait()
            if restore:
                self.folder.remount(restore)
            elif disturbance == "read-only":
                os.chmod(self.folder.path, 0o700)
            if shop is not None:
                shop.stop()
        return run, second

    def judge(self, run, base, disturbance, allowed, before, after):
        problems = []
        summary = run.summary
        if run.exit not in DOCUMENTED_EXITS | {KILLED, TERMINATED}:
            problems.append(f"exit {run.exit} is no documented code")
        if run.exit not in allowed:
            problems.append(f"exit {run.exit}, expected one of {sorted(allowed)}")
        changed = after.changed(before)
        if summary is None and run.exit not in (KILLED, TERMINATED):
            problems.append("no summary line")
        elif summary is not None:
            problems += self.summary_problems(run, changed)
        if run.exit in (0, 1) and changed != {PRODUCT_FILE, ERROR_FILE}:
            problems.append(f"exit {run.exit} without a new export: changed {sorted(changed)}")
        began = self.started_before != state_of(self.folder.path)
        if run.exit == TERMINATED and (changed or began):
            problems.append("SIGTERM killed the run outright after it had begun its work")
        if run.exit in (KILLED, TERMINATED):
            # Killed between its two renames: the next run is to finish them before anything.
            self.mixed = len(changed) == 1
        elif run.exit not in (2, 75):
            self.mixed = False
        if self.mixed:
            problems_in_files = [f"{name}: {error}" for name, error in torn_files(after)]
        else:
            problems_in_files = check_export(after, self.catalogues, summary)
        problems += problems_in_files
        if not problems_in_files and run.exit == 0 and after.exists():
            errors = strict_records(after.files[ERROR_FILE][3])
            products = len(strict_records(after.files[PRODUCT_FILE][3])) - 1
            # A retry with no failed pages asks the shop nothing: its export is the last one's.
            pages = int(summary["pages_total"]) if base == "retry-failed" else self.current_pages
            expected = pages * self.args.per_page
            if len(errors) != 1 or products != expected:
                problems.append(
                    f"exit 0 with {products} of {expected} products"
                    f" and {len(errors) - 1} failed pages"
                )
        if not problems_in_files and run.exit == 1 and not failed_pages_now(self.folder.path):
            problems.append("exit 1 with no failed page in the error file")
        self.remember(run, disturbance)
        return problems

    def summary_problems(self, run, changed):
        summary = run.summary
        problems = []
        if summary.get("exit") != str(run.exit) and run.exit not in (KILLED, TERMINATED):
            problems.append(f"summary exit={summary.get('exit')}, the process {run.exit}")
        said = summary.get("export")
        if said == "replaced" and changed != {PRODUCT_FILE, ERROR_FILE}:
            problems.append(f"export=replaced, but changed: {sorted(changed)}")
        if said == "kept" and changed:
            problems.append(f"export=kept, but changed: {sorted(changed)}")
        if said not in ("replaced", "kept"):
            problems.append(f"export={said}")
        if (said == "replaced") != (summary.get("exit") in ("0", "1")):
            problems.append(f"export={said} with exit={summary.get('exit')}")
        # A stopped retry leaves the export as it was and is simply started again.
        stopped = summary.get("exit") in {str(code) for code in STOPPED_EXITS}
        if stopped and summary.get("mode") != "retry-failed" and "resume" not in summary:
            problems.append("a stop without resume=")
        return problems

    def remember(self, run, disturbance):
        """What the next night may expect of the folder after this run."""
        summary = run.summary or {}
        if run.exit in (2, 5, 75) or (run.exit == 4 and disturbance == "read-only"):
            # Refused before it touched the folder: a stopped run, if any, still waits.
            return
        self.pending_resume = summary.get("resume")
        if run.exit in (0, 1):
            self.finished_run = True
        elif self.pending_resume is not None and "--resume" in self.pending_resume:
            self.finished_run = False
        else:
            # A kill, a shop that never answered: whether a finished run's state is left is
            # not the soak's to say.
            self.finished_run = None

    def check_hidden(self, run):
        names = set(os.listdir(self.folder.path)) - {PRODUCT_FILE, ERROR_FILE, "lost+found"}
        problems = []
        if names - HIDDEN_FILES:
            problems.append(f"files beyond the documented ones: {sorted(names - HIDDEN_FILES)}")
        if run.exit in (0, 1) and names & PARTIAL_FILES:
            problems.append(f"partial files after exit {run.exit}: {sorted(names & PARTIAL_FILES)}")
        return problems

    def check_status(self, run, disturbance):
        """--status against the last run that recorded itself."""
        argv = [self.program, "--status", f"--output-dir={self.folder.path}"]
        status = Run(argv, self.env).finish()
        summary = run.summary or {}
        records = run.exit not in (2, 5, 75) and not (
            disturbance == "read-only" and run.exit == 4
        )
        if records:
            if run.exit in (KILLED, TERMINATED):
                began = self.started_before != state_of(self.folder.path)
                expected = {2} if began else set(self.expected_status)
                if summary:
                    expected |= {0, 1, 2}
            elif run.exit in (0, 1):
                expected = {run.exit}
            else:
                expected = {2}
            if run.exit == 4 and disturbance == "full-disk":
                # The state itself may not have had room to record the end.
                expected = {2}
            self.expected_status = expected
        if status.exit not in self.expected_status:
            expected = sorted(self.expected_status)
            # The next night's check starts from what it says now: one fault is told once.
            self.expected_status = {status.exit}
            first_line = status.out.splitlines()[:1]
            return [f"--status ended with {status.exit}, expected {expected}: {first_line}"]
        return []


def main():
    args = parse_arguments()
    args.program = args.program or os.path.join(args.build_dir, "src", "console", "velmora-export")
    if not os.access(args.program, os.X_OK):
        print(f"no program at {args.program}", file=sys.stderr)
        return 2
    port = free_port()
    catalogues = {}
    try:
        for pages in (args.pages, args.pages + 4):
            fast = shop_options(args, pages, ["--latency-ms=0", "--jitter-ms=0"])
            shop = Shop(args.build_dir, port, fast)
            try:
                catalogues[pages] = catalogue_pages(shop, port, pages)
            finally:
                shop.stop()
    except (RuntimeError, OSError) as error:
        print(f"cannot set up the shop: {error}", file=sys.stderr)
        return 2
    root = tempfile.mkdtemp(prefix="velmora-nights-")
    soak = Soak(args, port, catalogues)
    needs_mount = bool(set(args.only or DISTURBANCES) & {"read-only", "full-disk"})
    soak.folder = Folder(root, needs_mount)
    if os.geteuid() == 0 and needs_mount:
        print(
            "running as root: chmod does not stop root's writes, so a read-only folder is "
            + ("a read-only remount of the folder's tmpfs" if soak.folder.mounted else "skipped")
            + "; a full disk is "
            + (
                "the tmpfs shrunk to what it holds and a little more"
                if soak.folder.mounted
                else "RLIMIT_FSIZE"
            )
        )
    violations = 0
    nights = 0
    started = time.monotonic()
    try:
        for night in range(args.nights):
            if time.monotonic() - started > args.max_minutes * 60:
                break
            nights += 1
            if not soak.play(night + 1, args.seed + night):
                violations += 1
    finally:
        soak.folder.close()
        subprocess.run(["rm", "-rf", root], check=False)
    print(f"{nights} nights, {violations} with a violation")
    print("events: " + ", ".join(f"{name} {count}" for name, count in sorted(soak.events.items())))
    print("exits: " + ", ".join(f"{code} {count}" for code, count in sorted(soak.exits.items())))
    for reason, count in soak.skipped.items():
        print(f"skipped: {reason}: {count}")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
