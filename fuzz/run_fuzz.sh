#!/bin/sh
# Usage: run_fuzz.sh <fuzzer> <seed corpus> [libFuzzer options...]
# Runs the fuzzer on a scratch copy of the seeds, so the committed corpus is
# left as it is.
fuzzer=$1
seeds=$2
shift 2
work=$(mktemp -d) || exit 1
cp "$seeds"/* "$work"/
"$fuzzer" "$@" "$work"
rc=$?
rm -rf "$work"
exit $rc
