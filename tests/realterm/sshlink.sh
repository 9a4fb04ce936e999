#!/bin/sh
# ssh on loopback through a relay that holds every byte DELAY milliseconds each way: an sshd of
# its own on 127.0.0.1, with its own configuration, host key and authorized key (made afresh in
# a folder beside SCRIPT), serving this one login and then ending by itself; the relay
# (REALTERM_RELAY, realterm_relay) between ssh and it. The login runs `sh SCRIPT` with what
# sshd gives a session: TERM from ssh, the locale as Debian's ssh passes it, nothing else of
# the terminal's environment.
#
#   tests/realterm/sshlink.sh DELAY SCRIPT
delay=$1 script=$2
dir="$script.ssh"
rm -rf "$dir"
mkdir -m 700 "$dir"
fail() {
    echo "$1"
    cat "$dir/sshd.log" 2>/dev/null | tail -5
    sleep 10
    exit 1
}
ssh-keygen -q -t ed25519 -N '' -C realterm -f "$dir/host_key" || fail "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N '' -C realterm -f "$dir/user_key" || fail "ssh-keygen failed"
cp "$dir/user_key.pub" "$dir/authorized_keys"
echo "realterm $(cut -d' ' -f1-2 "$dir/host_key.pub")" >"$dir/known_hosts"
port=$("$REALTERM_RELAY" --free-port) || fail "no free port"
cat >"$dir/sshd_config" <<END
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
StrictModes no
AcceptEnv LANG LC_*
PrintMotd no
PrintLastLog no
END
# sshd wants its privilege separation folder, which only its system service makes.
[ -d /run/sshd ] || mkdir -m 755 /run/sshd
# -d: this one connection, then it ends; the timeout in case no connection ever comes.
# sshd wants to be started by its whole path.
sshd=$(PATH="$PATH:/usr/sbin" command -v sshd) || fail "no sshd"
timeout 300 "$sshd" -d -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
i=0
until grep -q "Server listening" "$dir/sshd.log" 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 100 ] || fail "sshd did not start"
    sleep 0.05
done
"$REALTERM_RELAY" "$dir/relay.port" "$port" "$delay" 300 2>"$dir/relay.log" &
i=0
until [ -s "$dir/relay.port" ]; do
    i=$((i + 1))
    [ $i -lt 100 ] || fail "the relay did not start"
    sleep 0.05
done
exec ssh -F /dev/null -tt -p "$(cat "$dir/relay.port")" -i "$dir/user_key" -o IdentitiesOnly=yes \
    -o UserKnownHostsFile="$dir/known_hosts" -o GlobalKnownHostsFile=/dev/null -o HostKeyAlias=realterm \
    -o StrictHostKeyChecking=yes -o BatchMode=yes -o SendEnv="LANG LC_*" -o LogLevel=ERROR \
    "$(id -un)@127.0.0.1" sh "$script"
