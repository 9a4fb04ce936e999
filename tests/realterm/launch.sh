#!/bin/sh
# Becomes terminal $1 (exec) with `sh $2` running in it, on 80 by 25 cells at the top left of
# the X display in DISPLAY, with the environment the terminal sets itself and its default
# settings.
#
#   tests/realterm/launch.sh TERMINAL SCRIPT
#
# TERMINAL is one of xterm rxvt-unicode stterm mlterm sakura lxterminal kitty alacritty konsole
# pterm zutty xfce4-terminal Eterm, or one of these inside xterm: tmux, tmux-passthrough,
# tmux-rgb (tmux's defaults, allow-passthrough, its RGB feature; the tmux server is named
# realterm-TERMINAL); screen, screen-bce (GNU screen with defbce off, its default, and on);
# mosh (mosh-client to a mosh-server of its own on 127.0.0.1, moshlink.sh); ssh-0, ssh-150,
# ssh-700 (ssh to an sshd of its own on 127.0.0.1 through a relay that delays each way by that
# many milliseconds, sshlink.sh; the relay program in REALTERM_RELAY).
name=$1 script=$2
here=$(cd "$(dirname "$0")" && pwd)
export LANG=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1
# The terminal's own environment, not the one this script runs in.
unset TERM COLORTERM TERM_PROGRAM TERM_PROGRAM_VERSION VTE_VERSION KONSOLE_VERSION TMUX
# Only on the X display in DISPLAY, never on a desktop's Wayland session, and a new instance
# rather than a window of one already running there.
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export GDK_BACKEND=x11 QT_QPA_PLATFORM=xcb
# The terminal's defaults, not a user's settings: an empty home of its own.
export HOME="$script.home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
rm -rf "$HOME"
mkdir -p "$XDG_CONFIG_HOME"
font="DejaVu Sans Mono"
case $name in
tmux*)
    conf="$script.tmux.conf"
    : >"$conf"
    case $name in
    tmux-passthrough)
        echo "set -g allow-passthrough on" >"$conf"
        printf 'export REALTERM_PASSTHROUGH=1\n. %s\n' "$script" >"$script.passthrough"
        script="$script.passthrough" ;;
    tmux-rgb)
        printf '%s\n' "set -g default-terminal tmux-256color" "set -as terminal-features ',xterm*:RGB'" >"$conf" ;;
    esac
    exec xterm -geometry 80x26+0+0 -fa "$font" -fs 11 -e tmux -L "realterm-$name" -f "$conf" new-session "sh $script" ;;
screen|screen-bce)
    conf="$script.screenrc"
    bce=off
    [ "$name" = screen-bce ] && bce=on
    printf '%s\n' "startup_message off" "autodetach off" "defbce $bce" >"$conf"
    # It ends with its terminal (autodetach off) rather than outliving the test; its sockets
    # are in a folder of its own, not the system's.
    export SCREENDIR="$HOME/.screen"
    mkdir -m 700 "$SCREENDIR"
    exec xterm -geometry 80x25+0+0 -fa "$font" -fs 11 -e screen -c "$conf" -S "realterm-$name" sh "$script" ;;
mosh) exec xterm -geometry 80x25+0+0 -fa "$font" -fs 11 -e sh "$here/moshlink.sh" "$script" ;;
ssh-*) exec xterm -geometry 80x25+0+0 -fa "$font" -fs 11 -e sh "$here/sshlink.sh" "${name#ssh-}" "$script" ;;
xterm) exec xterm -geometry 80x25+0+0 -fa "$font" -fs 11 -e sh "$script" ;;
rxvt-unicode) exec urxvt -geometry 80x25+0+0 -fn "xft:$font:size=11" -e sh "$script" ;;
stterm) exec stterm -g 80x25+0+0 -f "$font:size=11" -e sh "$script" ;;
mlterm) exec mlterm -g 80x25+0+0 --fontsize=14 -e sh "$script" ;;
sakura) exec sakura --columns 80 --rows 25 -x "sh $script" ;;
lxterminal) exec lxterminal --geometry=80x25 --no-remote -e "sh $script" ;;
kitty) exec kitty -o initial_window_width=80c -o initial_window_height=25c -o remember_window_size=no sh "$script" ;;
alacritty) exec alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=25 -e sh "$script" ;;
pterm) exec pterm -geometry 80x25+0+0 -fn "client:$font 11" -e sh "$script" ;;
zutty) exec zutty -geometry 80x25 -font DejaVuSansMono -fontsize 15 -e sh "$script" ;;
xfce4-terminal) exec xfce4-terminal --disable-server --geometry 80x25+0+0 --font "$font 11" -x sh "$script" ;;
# Eterm without its theme's background picture, whose red lines would be taken for the marks.
Eterm) exec Eterm -g 80x25+0+0 -P "" -e sh "$script" ;;
konsole) exec konsole --nofork -p TerminalColumns=80 -p TerminalRows=25 -e sh "$script" ;;
*) echo "unknown terminal $name" >&2; exit 2 ;;
esac
