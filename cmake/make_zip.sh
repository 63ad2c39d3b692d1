#!/bin/sh
# Makes a zip of the files given as NAME=FILE, NAME being the path in the
# zip, with its folders, in name order, every date set to EPOCH (seconds
# since 1970, in UTC) and every folder and program 0755, every other file
# 0644, so that the same files make the same zip whatever the umask.
#   make_zip.sh OUT.ZIP EPOCH NAME=FILE...
set -eu
out=$1 epoch=$2
shift 2
stage="$out.files"
rm -rf "$stage" "$out"
mkdir -p "$stage"
for pair; do
  name=${pair%%=*} file=${pair#*=}
  mkdir -p "$stage/$(dirname "$name")"
  cp "$file" "$stage/$name"
  if [ -x "$file" ]; then chmod 0755 "$stage/$name"; else chmod 0644 "$stage/$name"; fi
done
find "$stage" -type d -exec chmod 0755 {} +
# Zip keeps local times: UTC for both ends.
export TZ=UTC
find "$stage" -exec touch -d "@$epoch" {} +
out_path=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
(cd "$stage" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | zip -q -X -@ "$out_path")
rm -rf "$stage"
