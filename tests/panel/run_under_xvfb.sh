#!/bin/sh
# Runs a program under a private X server (xvfb-run) and fails when it writes anything to
# standard error. Exits 77 (skipped) where xvfb-run is not installed.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is not installed: skipped"; exit 77; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb xvfb-run -a "$@" 2>"$work/stderr"
code=$?
if [ -s "$work/stderr" ]; then
  echo "standard error was not empty:" >&2
  cat "$work/stderr" >&2
  [ "$code" -eq 0 ] && code=1
fi
exit "$code"
