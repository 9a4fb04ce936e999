# A private X server, and each terminal started and ended (launch.sh says how). Sourced by
# measure.sh, with `here` set to this folder and `out` to the folder for logs.

REALTERM_ALL="xterm rxvt-unicode stterm mlterm sakura lxterminal kitty alacritty konsole pterm zutty xfce4-terminal Eterm
    screen screen-bce mosh"

realterm_binary() {
    case $1 in
    rxvt-unicode) echo urxvt ;;
    tmux*) echo tmux ;;
    screen*) echo screen ;;
    mosh) echo mosh-client ;;
    ssh-*) echo sshd ;;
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
    printf '%s\n' "$2" >"$out/$1.run"
    sh "$here/launch.sh" "$1" "$out/$1.run" >"$out/$1.log" 2>&1 &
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
