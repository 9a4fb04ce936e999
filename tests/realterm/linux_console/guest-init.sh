#!/bin/busybox sh
# The guest's first process: a bare system with the program on tty1, the first virtual
# console, where a person at the machine's screen and keyboard would start it. The host steers
# it over the first serial line, one command a line; the answers come back on the same line
# between "<<<" and ">>>".
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /run
# The serial line stays open all the time: a tty that no one holds open loses what came in.
exec 3<>/dev/ttyS0
stty raw -echo <&3
export PATH=/bin HOME=/ LANG=C.UTF-8 TERM=linux
# Runs a command on tty1 as its own session, tty1 its controlling terminal.
on_tty1() {
    setsid -c sh -c "$1" </dev/tty1 >/dev/tty1 2>&1 3>&- &
}
# A machine nobody steers any more stops by itself.
(sleep 600; poweroff -f) &
echo "guest ready" >&3
while read -r verb rest <&3; do
    case "$verb" in
    probe)
        # The terminal's answers to the start-up queries.
        rm -f /run/answers*
        on_tty1 "exec /bin/realterm_probe /run/answers"
        while [ ! -f /run/answers.ready ]; do sleep 0.1; done
        touch /run/answers.phase2 /run/answers.done
        { echo "<<<"; cat /run/answers; echo ">>>"; } >&3 ;;
    start)
        # The program, and after its end the shell a person would be back in.
        on_tty1 "/bin/tintomagravello; PS1='# ' exec sh -i" ;;
    cells)
        # What the console holds: its size, the cursor, then a glyph and an attribute a cell.
        { echo "<<<"; base64 /dev/vcsa1 | tr -d '\n'; echo; echo ">>>"; } >&3 ;;
    off)
        poweroff -f ;;
    esac
done
