#!/usr/bin/env python3
"""Downloads every active product of the shop into one CSV file.

Written the way a shop operator scripts the export: requests on a thread pool, the csv
module, a simple retry. The API key comes from the environment variable VELMORA_API_KEY.
"""
import argparse
import csv
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor, as_completed

import requests
from requests.adapters import HTTPAdapter

LANGUAGES = ["pol", "eng", "dut", "fre", "ger", "ita", "por", "spa"]
HEADER = ["ID towaru"] + [
    column.format(lang)
    for lang in LANGUAGES
    for column in ("Nazwa ({})", "Opis krótki ({})", "Opis długi ({})")
]
ATTEMPTS = 5
RETRY_WAIT_S = 10


def fetch_page(session, url, ca_file, page):
    body = {"params": {"returnProducts": "active", "resultsPage": page}}
    for attempt in range(1, ATTEMPTS + 1):
        try:
            # Given with each request: a REQUESTS_CA_BUNDLE in the environment would win over
            # the session's own setting.
            response = session.post(url, json=body, timeout=45, verify=ca_file)
            response.raise_for_status()
            return response.json()
        except (requests.RequestException, ValueError) as error:
            if attempt == ATTEMPTS:
                raise
            print(f"page {page}: {error}; again in {RETRY_WAIT_S} s", file=sys.stderr)
            time.sleep(RETRY_WAIT_S)


def product_row(product):
    texts = {entry["langId"]: entry for entry in product.get("productDescriptionsLangData", [])}
    row = [product.get("productId")]
    for lang in LANGUAGES:
        entry = texts.get(lang, {})
        row += [
            entry.get("productName", ""),
            entry.get("productDescription", ""),
            entry.get("productLongDescription", ""),
        ]
    return row


def main():
    parser = argparse.ArgumentParser(description="Exports the shop's active products to CSV.")
    parser.add_argument("--port", type=int, required=True, help="the shop's port on 127.0.0.1")
    parser.add_argument("--workers", type=int, default=20)
    parser.add_argument("--ca-file", required=True, help="the certificate authority to trust")
    parser.add_argument("--output", default="produkty_pobrane.csv")
    args = parser.parse_args()

    url = f"https://127.0.0.1:{args.port}/api/admin/v7/products/products/search"
    session = requests.Session()
    session.headers.update(
        {
            "accept": "application/json",
            "content-type": "application/json",
            "X-API-KEY": os.environ["VELMORA_API_KEY"],
        }
    )
    # One kept-alive connection per worker; the default pool keeps ten.
    session.mount("https://", HTTPAdapter(pool_maxsize=args.workers))

    pages = fetch_page(session, url, args.ca_file, 0)["resultsNumberPage"]
    failed = []
    with open(args.output, "w", newline="", encoding="utf-8") as file:
        writer = csv.writer(file)
        writer.writerow(HEADER)
        with ThreadPoolExecutor(max_workers=args.workers) as pool:
            futures = {
                pool.submit(fetch_page, session, url, args.ca_file, page): page
                for page in range(pages)
            }
            for future in as_completed(futures):
                try:
                    answer = future.result()
                except (requests.RequestException, ValueError) as error:
                    failed.append(futures[future])
                    print(f"page {futures[future]} failed: {error}", file=sys.stderr)
                    continue
                writer.writerows(product_row(product) for product in answer.get("results", []))

    print(f"{pages - len(failed)} of {pages} pages written to {args.output}")
    if failed:
        print(f"failed pages: {sorted(failed)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
