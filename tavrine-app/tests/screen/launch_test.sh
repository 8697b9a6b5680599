#!/usr/bin/env bash
# The real program on Xvfb: the window's size on two screens, the restore of a session whose middle tab
# was deleted, later launches that hand over their paths (or only raise the window), and `tavrine open`
# with and without a running window. 77: nothing to run it on.
set -u
app=$1 cli=$2 grab=$3 out=$4
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
mkdir -p "$out"
work=$(mktemp -d)
server= app_pid= main_window=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else
        echo "FAILED: $what"
        failures=$((failures + 1))
        # What the program said, and any crash report it wrote, tell why.
        tail -n 30 "$work/app.log" 2>/dev/null
        cat "$work"/config*/crashes/*.json 2>/dev/null | head -c 6000
    fi
}
# Waits up to 10 s for a condition.
wait_for() {
    for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
    return 1
}
export TAVRINE_NO_AUTO_UPDATE=1 QT_QPA_PLATFORM=xcb
unset TAVRINE_CONFIG_DIR

start_screen() {  # start_screen WIDTHxHEIGHT
    [ -n "$server" ] && kill "$server" && wait "$server" 2>/dev/null
    Xvfb -displayfd 5 -screen 0 "$1x24" -nolisten tcp -noreset 5>"$work/display" 2>/dev/null &
    server=$!
    wait_for test -s "$work/display"
    export DISPLAY=":$(cat "$work/display")"
    rm -f "$work/display"
}
start_app() {  # start_app CONFIG [PATH...]
    local config=$1
    shift
    TAVRINE_CONFIG_DIR=$config "$app" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for xdotool search --onlyvisible --pid "$app_pid" >/dev/null
    main_window=$(xdotool search --onlyvisible --pid "$app_pid" | head -1)
}
# A path handed over by another program opens only once the person says so: answer the window's
# question with its default button, Open.
# The question is a window of its own named after the program; the main window's name leads with the
# repository's.
question_window() {  # the visible window named after the program that is not the main window
    xdotool search --onlyvisible --pid "$app_pid" --name '^Tavrine$' 2>/dev/null | grep -vx "$main_window" | head -1 |
        grep .
}
confirm_open() {
    local question
    for _ in 1 2 3 4 5; do
        wait_for question_window >/dev/null || return 1
        question=$(question_window)
        xdotool windowfocus --sync "$question" 2>/dev/null && xdotool key Return
        # Answered once the question is gone. On a loaded machine the key may come before the new
        # window takes keys: then it is sent again.
        for _ in $(seq 20); do
            question_window >/dev/null || return 0
            sleep 0.1
        done
    done
    return 1
}
stop_app() {
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=
}
window_size() {
    local id
    id=$(xdotool search --onlyvisible --pid "$app_pid" | head -1)
    xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p'
}
state_has() {  # state_has CONFIG TEXT: state.json holds the text
    grep -qF -- "$2" "$1/state.json" 2>/dev/null
}
repos_in_state() {
    python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["repos"]))' "$1/state.json" 2>/dev/null
}
repos_are() {  # repos_are CONFIG COUNT
    test "$(repos_in_state "$1")" = "$2"
}
make_repo() {
    git init -q "$1" && git -C "$1" -c user.name=t -c user.email=t@t commit -q --allow-empty -m root
}

for size in 1280x800:1152x720 1920x1000:1440x900; do
    screen=${size%%:*} expected=${size##*:}
    start_screen "$screen"
    start_app "$work/config-$screen"
    check "a $screen screen opens a $expected window" test "$(window_size)" = "$expected"
    "$grab" "$out/launch_$screen.png"
    stop_app
done

# A repository with an added line: the tab shows its diff, the added row in its wash (#2EA043 at 0.122
# over the dark background).
shown=$work/shown
make_repo "$shown"
printf 'one\n' >"$shown/a.txt"
git -C "$shown" add a.txt && git -C "$shown" -c user.name=t -c user.email=t@t commit -q -m a
printf 'one\ntwo\n' >"$shown/a.txt"
start_screen 1280x800
TAVRINE_APPEARANCE=dark start_app "$work/config-shown" "$shown"
added_pixels() { "$grab" "$out/launch_diff.png" '#192922'; }
painted() { [ "$(added_pixels)" -gt 5000 ]; }
check "the tab paints its diff, the added line in its wash" wait_for painted
stop_app

# Three saved tabs, the middle one gone, the last one active.
for name in one two three four five; do make_repo "$work/$name"; done
config=$work/config
mkdir -p "$config"
printf '{"repos": ["%s", "%s", "%s"], "active": 2}' "$work/one" "$work/gone" "$work/three" >"$config/state.json"
start_screen 1280x800
start_app "$config"
check "the restore saves the two tabs that reopened" wait_for repos_are "$config" 2
check "the active index follows its tab" state_has "$config" '"active": 1'
sleep 0.5
"$grab" "$out/launch_restored.png"

# Later launches end at once and hand over their paths.
TAVRINE_CONFIG_DIR=$config timeout 10 "$app" "$work/two"
check "a second launch with a path exits 0" test $? = 0
check "which asks before it opens the path" confirm_open
check "and its path opens as a tab" wait_for repos_are "$config" 3
before=$(md5sum <"$config/state.json")
TAVRINE_CONFIG_DIR=$config timeout 10 "$app"
check "a second launch without paths exits 0" test $? = 0
sleep 1
check "and leaves state.json untouched" test "$(md5sum <"$config/state.json")" = "$before"

TAVRINE_CONFIG_DIR=$config timeout 10 "$cli" open "$work/four"
check "tavrine open hands its path to the running window" test $? = 0
check "which asks before it opens it" confirm_open
check "which opens it" wait_for repos_are "$config" 4
stop_app

# No window: tavrine open starts one with the paths.
fresh=$work/fresh
TAVRINE_CONFIG_DIR=$fresh timeout 10 "$cli" open "$work/five"
check "tavrine open without a window exits 0" test $? = 0
check "and the started window opens the path" wait_for state_has "$fresh" "$work/five"
wait_for xdotool search --onlyvisible --name Tavrine >/dev/null
opened=$(xdotool search --onlyvisible --name Tavrine | head -1)
if [ -n "$opened" ]; then
    app_pid=$(xdotool getwindowpid "$opened")
    "$grab" "$out/launch_opened.png"
    stop_app
fi
check "with a window of its own" test -n "$opened"

[ "$failures" = 0 ]
