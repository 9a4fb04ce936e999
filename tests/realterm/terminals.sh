# How to start each terminal with one command in it on 80 by 25 cells, and a private X server
# for them. Sourced by measure.sh.

REALTERM_ALL="xterm rxvt-unicode stterm mlterm sakura lxterminal kitty alacritty konsole"

realterm_binary() {
    case $1 in
    rxvt-unicode) echo urxvt ;;
    tmux*) echo tmux ;;
    *) echo "$1" ;;
    esac
}

realterm_installed() { command -v "$(realterm_binary "$1")" >/dev/null 2>&1; }

realterm_start_x() {
    REALTERM_DISPLAY_NUMBER=${REALTERM_DISPLAY_NUMBER:-77}
    DISPLAY=:$REALTERM_DISPLAY_NUMBER
    export DISPLAY
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    REALTERM_XVFB=$!
    i=0
    while ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; do
        i=$((i + 1))
        [ $i -lt 100 ] || { echo "Xvfb did not start"; return 1; }
        sleep 0.05
    done
}

realterm_stop_x() { [ -n "${REALTERM_XVFB:-}" ] && kill "$REALTERM_XVFB" 2>/dev/null; }

# Starts terminal $1 running the shell command $2, in the background; REALTERM_PID is its id.
# The command goes through a script file, so that no terminal's own splitting of its command
# line matters.
realterm_launch() {
    export LANG=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1
    # The terminal's own environment, not the one this script runs in.
    unset TERM COLORTERM TERM_PROGRAM TERM_PROGRAM_VERSION VTE_VERSION KONSOLE_VERSION
    script="$out/$1.run"
    printf '%s\n' "$2" >"$script"
    font="DejaVu Sans Mono"
    case $1 in
    tmux*)
        # Inside tmux in xterm: tmux's defaults, its passthrough, or its RGB feature.
        conf="$out/$1.conf"
        : >"$conf"
        case $1 in
        tmux-passthrough)
            echo "set -g allow-passthrough on" >"$conf"
            printf 'REALTERM_PASSTHROUGH=1 %s\n' "$2" >"$script" ;;
        tmux-rgb)
            printf '%s\n' "set -g default-terminal tmux-256color" "set -as terminal-features ',xterm*:RGB'" >"$conf" ;;
        esac
        xterm -geometry 80x26+0+0 -fa "$font" -fs 11 -e tmux -L "realterm-$1" -f "$conf" new-session "sh $script" ;;
    xterm) xterm -geometry 80x25+0+0 -fa "$font" -fs 11 -e sh "$script" ;;
    rxvt-unicode) urxvt -geometry 80x25+0+0 -fn "xft:$font:size=11" -e sh "$script" ;;
    stterm) stterm -g 80x25+0+0 -f "$font:size=11" -e sh "$script" ;;
    mlterm) mlterm -g 80x25+0+0 --fontsize=14 -e sh "$script" ;;
    sakura) sakura --columns 80 --rows 25 -x "sh $script" ;;
    lxterminal) lxterminal --geometry=80x25 --no-remote -e "sh $script" ;;
    kitty) kitty -o initial_window_width=80c -o initial_window_height=25c -o remember_window_size=no sh "$script" ;;
    alacritty) alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=25 -e sh "$script" ;;
    konsole) konsole --nofork -p TerminalColumns=80 -p TerminalRows=25 -e sh "$script" ;;
    esac >"$out/$1.log" 2>&1 &
    REALTERM_PID=$!
    REALTERM_NAME=$1
}

realterm_close() {
    case ${REALTERM_NAME:-} in tmux*) tmux -L "realterm-$REALTERM_NAME" kill-server 2>/dev/null ;; esac
    kill "$REALTERM_PID" 2>/dev/null
    i=0
    while kill -0 "$REALTERM_PID" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.05; i=$((i + 1)); done
    kill -9 "$REALTERM_PID" 2>/dev/null
    wait "$REALTERM_PID" 2>/dev/null
}
