#!/usr/bin/env python3
"""Runs each road of the user roads program in a process of its own.

A road loads the data source, the driver adapter, the scanner access library and the simulated K470
into the host's process, and some of them stay loaded until the process ends (with the simulated
scanner's glass); each road must find a fresh scanner with its own document on it.
Usage: run_each.py PROGRAM [gtest arguments...]"""
import subprocess
import sys

program, extra = sys.argv[1], sys.argv[2:]
listing = subprocess.run([program, "--gtest_list_tests"] + extra, capture_output=True, text=True, check=True).stdout
roads, suite = [], ""
for line in listing.splitlines():
    if not line.strip() or line.startswith("Running main"):
        continue
    if not line.startswith(" "):
        suite = line.split()[0]
    else:
        roads.append(suite + line.split()[0])
failed = []
for road in roads:
    if ".DISABLED_" in road or road.startswith("DISABLED_"):
        continue
    if subprocess.run([program, "--gtest_filter=" + road] + extra).returncode != 0:
        failed.append(road)
print("user roads: %d run, %d failed%s" % (len(roads), len(failed), "".join("\n  FAILED " + r for r in failed)))
sys.exit(1 if failed else 0)
