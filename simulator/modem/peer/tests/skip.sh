#!/bin/sh
# Stands in for the peer tests where the fax library is missing: reported as skipped, never passed.
echo "skipped: pkg-config finds no spandsp (install libspandsp-dev to run the fax-peer cases)"
exit 77
