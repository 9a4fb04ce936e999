#!/bin/sh
# mosh on loopback, as the mosh command sets it up over ssh: a mosh-server of its own on
# 127.0.0.1, with only what an ssh login would leave it and the color count of the terminal
# outside, running `sh SCRIPT`; then mosh-client in this terminal on the port and key it printed.
# The server ends with the script, or a minute after the client is gone.
#
#   tests/realterm/moshlink.sh SCRIPT
script=$1
connect=$(env -i PATH="$PATH" HOME="$HOME" LANG=C.UTF-8 MOSH_SERVER_NETWORK_TMOUT=60 \
    mosh-server new -i 127.0.0.1 -p 60100:60999 -c "$(tput colors)" -- sh "$script" </dev/null 2>/dev/null |
    grep '^MOSH CONNECT')
set -- $connect
if [ -z "${4:-}" ]; then
    echo "mosh-server did not start"
    exit 1
fi
MOSH_KEY=$4 exec mosh-client 127.0.0.1 "$3"
