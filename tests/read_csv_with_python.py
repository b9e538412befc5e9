"""Prints the records of a CSV file as Python's csv module reads them, as JSON.

The file is opened as the csv documentation asks (newline='') and decoded as strict UTF-8, and
read with the default excel dialect, so what this prints is what a spreadsheet script gets.
"""
import csv
import json
import sys

with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as file:
    json.dump(list(csv.reader(file)), sys.stdout)
