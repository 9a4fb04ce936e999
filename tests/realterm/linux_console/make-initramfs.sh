#!/bin/sh
# Builds the guest's initramfs: busybox, the program and the probe (both linked statically),
# the C.UTF-8 locale as a Debian system has it, and guest-init.sh as /init.
#   make-initramfs.sh OUT.cpio.gz PROGRAM PROBE
set -e
out=$1 program=$2 probe=$3
here=$(dirname "$0")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/proc" "$root/sys" "$root/dev" "$root/run" "$root/usr/lib/locale"
cp "$(command -v busybox)" "$root/bin/busybox"
cp "$program" "$root/bin/tintomagravello"
cp "$probe" "$root/bin/realterm_probe"
cp -r /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"
cp "$here/guest-init.sh" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$out.tmp"
mv "$out.tmp" "$out"
