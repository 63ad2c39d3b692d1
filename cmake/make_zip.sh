#!/bin/sh
# Makes a zip of the files given as NAME=FILE, NAME being the path in the
# zip, with its folders, in name order and with every date set to DATE,
# so that the same files make the same zip.
#   make_zip.sh OUT.ZIP DATE NAME=FILE...
set -eu
out=$1 date=$2
shift 2
stage="$out.files"
rm -rf "$stage" "$out"
mkdir -p "$stage"
for pair; do
  name=${pair%%=*} file=${pair#*=}
  mkdir -p "$stage/$(dirname "$name")"
  cp "$file" "$stage/$name"
done
find "$stage" -exec touch -d "$date 12:00:00" {} +
out_path=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
(cd "$stage" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | zip -q -X -@ "$out_path")
rm -rf "$stage"
