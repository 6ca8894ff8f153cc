#!/bin/sh
# Stands in for the independent-sender cases where the fax program is missing: skipped, never passed.
echo "skipped: no efax program found (install the efax package to run these cases)"
exit 77
