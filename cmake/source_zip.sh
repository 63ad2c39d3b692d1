#!/bin/sh
# Zips the project's source tree under dayturn-VERSION/: the files that
# cmake/source_files.txt lists, as they are in the tree, so that a tree
# without git (a release tarball, or this zip unpacked) makes the same zip.
#   source_zip.sh SOURCE_DIR VERSION OUT.ZIP EPOCH
set -eu
source=$1 version=$2 out=$3 epoch=$4
list="$source/cmake/source_files.txt"
pairs=$(mktemp)
trap 'rm -f "$pairs"' EXIT
while IFS= read -r file; do
  [ -n "$file" ] || continue
  if [ ! -f "$source/$file" ]; then
    echo "source_zip.sh: $file, listed in cmake/source_files.txt, is not in $source" >&2
    exit 1
  fi
  printf '%s\n' "dayturn-$version/$file=$source/$file" >> "$pairs"
done < "$list"
# The names hold no blanks (the list's check says so), so they can be words.
# shellcheck disable=SC2046
sh "$(dirname "$0")/make_zip.sh" "$out" "$epoch" $(cat "$pairs")
