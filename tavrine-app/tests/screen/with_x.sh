#!/usr/bin/env bash
# Runs a command on an X server of its own with a window manager, as a person's desktop would have:
# Xvfb on a display it picks itself (so runs side by side never share one), openbox, the xcb platform.
# 77: nothing to run it on.
set -u
command -v Xvfb >/dev/null && command -v openbox >/dev/null || exit 77
work=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp -noreset 5>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
if ! [ -s "$work/display" ]; then kill "$server" 2>/dev/null; rm -rf "$work"; exit 77; fi
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb TAVRINE_NO_AUTO_UPDATE=1
openbox --sm-disable >/dev/null 2>&1 &
manager=$!
# The window manager owns the screen before the first window maps.
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
"$@"
status=$?
kill "$manager" "$server" 2>/dev/null
wait "$manager" "$server" 2>/dev/null
rm -rf "$work"
exit $status
