#!/bin/sh
# Measures real terminals under a private X server: for each one named (default: all that are
# installed), runs the probe inside it, keeps its answers and screenshots of its test card, and
# prints what the card shows.
#
#   tests/realterm/measure.sh PROBE CARD OUTDIR [terminal...]
#
# PROBE and CARD are the built realterm_probe and realterm_card; OUTDIR receives
# <terminal>.answers, <terminal>-N.xwd and <terminal>.card. With SSH_ENV=1 the probe runs with
# only TERM and the locale left of the terminal's environment, as over ssh.
set -u
probe=$1 card=$2 out=$3
shift 3
here=$(dirname "$0")
. "$here/terminals.sh"
[ $# -gt 0 ] || set -- $REALTERM_ALL

# The Debian packages and versions that made terminal $1's answers: the terminal's own and, for
# those that run inside xterm, xterm's.
packages_of() {
    sep=
    for binary in $(realterm_binary "$1") xterm; do
        path=$(command -v "$binary") || continue
        package=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
        [ -n "$package" ] && printf '%s%s %s' "$sep" "$package" "$(dpkg-query -W -f '${Version}' "$package")"
        sep=", "
        case $1 in screen*|mosh|ssh-*|tmux*) ;; *) break ;; esac
    done
}

# Eight screenshots 0.15 s apart, for the blinking, into $out/<name>-<tag>N.xwd; their names
# in $shots.
take_shots() {
    shots=
    for i in 1 2 3 4 5 6 7 8; do
        xwd -root -silent >"$out/$1-$2$i.xwd"
        shots="$shots $out/$1-$2$i.xwd"
        sleep 0.15
    done
}

mkdir -p "$out"
realterm_start_x || exit 1
trap realterm_stop_x EXIT

for name in "$@"; do
    if ! realterm_installed "$name"; then
        echo "== $name: not installed"
        continue
    fi
    answers="$out/$name.answers"
    rm -f "$answers" "$answers.ready" "$answers.ready2" "$answers.phase2" "$answers.done" "$out/$name"-*.xwd
    inner="$probe --full $answers"
    if [ "${SSH_ENV:-0}" = 1 ]; then
        inner="env -i TERM=\"\$TERM\" LANG=C.UTF-8 $probe --full $answers"
    fi
    realterm_launch "$name" "$inner"
    waited=0
    while [ ! -e "$answers.ready" ] && [ $waited -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
    if [ ! -e "$answers.ready" ]; then
        echo "== $name: the probe never finished"
        cat "$out/$name.log" 2>/dev/null | tail -5
        realterm_close
        continue
    fi
    # Some terminals stop blinking without the focus.
    window=$(xdotool search --onlyvisible --name . 2>/dev/null | tail -1)
    [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null
    # Let the last frame reach the screen, then shots 0.15 s apart for the blinking.
    sleep 0.5
    take_shots "$name" ""
    card_shots=$shots
    touch "$answers.phase2"
    while [ ! -e "$answers.ready2" ]; do sleep 0.1; done
    sleep 0.3
    take_shots "$name" c
    cursor_shots=$shots
    touch "$answers.done"
    { echo "terminal	$name	$(packages_of "$name")"; cat "$answers"; } >"$answers.whole"
    mv "$answers.whole" "$answers"
    echo "== $name"
    cat "$answers"
    "$card" $card_shots | tee "$out/$name.card"
    echo "with a blinking cursor shape:" | tee -a "$out/$name.card"
    "$card" $cursor_shots | grep blink | tee -a "$out/$name.card"
    realterm_close
done
