#!/bin/sh
# Gives every member of the ar archive ARCHIVE (a .deb) the mode 0644 in
# its header, in place, whatever the umask of the tool that wrote it.
#   ar_modes.sh ARCHIVE
set -eu
archive=$1
total=$(wc -c < "$archive")
[ "$(head -c 8 "$archive")" = '!<arch>' ] || { echo "ar_modes.sh: $archive is no ar archive" >&2; exit 1; }
# Each member: a 60-byte header (name 16, date 12, owner 6, group 6, mode
# 8, size 10, end 2), its bytes, and one byte of padding after an odd size.
at=8
while [ "$at" -lt "$total" ]; do
  size=$(dd if="$archive" bs=1 skip=$((at + 48)) count=10 2>/dev/null | tr -d ' ')
  printf '100644  ' | dd of="$archive" bs=1 seek=$((at + 40)) conv=notrunc 2>/dev/null
  at=$((at + 60 + size + size % 2))
done
