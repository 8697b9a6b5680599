#!/usr/bin/env bash
# Runs the tooltip photograph on Xvfb without and with a compositing manager. 77: nothing to run it on.
set -u
program=$1 out=$2
command -v Xvfb >/dev/null && command -v xcompmgr >/dev/null || exit 77
mkdir -p "$out"
status=0
for mode in plain composited; do
    Xvfb -displayfd 5 -screen 0 400x160x24 -nolisten tcp 5>"$out/display.$mode" 2>/dev/null &
    server=$!
    for _ in $(seq 50); do [ -s "$out/display.$mode" ] && break; sleep 0.1; done
    display=":$(cat "$out/display.$mode")"
    manager=
    if [ "$mode" = composited ]; then
        DISPLAY=$display xcompmgr 2>/dev/null &
        manager=$!
        sleep 1
    fi
    DISPLAY=$display QT_QPA_PLATFORM=xcb "$program" "$out/tooltip_$mode.png" "$mode" || status=1
    [ -n "$manager" ] && kill "$manager" && wait "$manager" 2>/dev/null
    kill "$server"
    wait "$server" 2>/dev/null
    rm -f "$out/display.$mode"
done
exit $status
