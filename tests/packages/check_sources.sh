#!/bin/sh
# Checks cmake/source_files.txt, the list that DOS's SOURCES.ZIP is made
# from, against the files git tracks: the same names, in C order. Skips
# (status 77) where the tree is not the top of a git work tree, as a
# release tarball is not.
#   check_sources.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
list="$source/cmake/source_files.txt"
top=$(git -C "$source" rev-parse --show-toplevel 2>/dev/null) || top=
if [ "$top" != "$source" ]; then
  echo "SKIP: $source is not the top of a git work tree, so there is nothing to check the list against"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git -C "$source" ls-files | LC_ALL=C sort > "$work/tracked"
failed=0
if ! cmp -s "$work/tracked" "$list"; then
  diff "$work/tracked" "$list" | sed -n -e 's/^< /FAIL: git tracks, the list lacks: /p' \
    -e 's/^> /FAIL: the list names, git does not track: /p'
  LC_ALL=C sort -c "$list" 2>/dev/null || echo "FAIL: cmake/source_files.txt is not in C order"
  failed=1
fi
# source_zip.sh takes the names as words.
if grep -n '[[:space:]]' "$list"; then echo "FAIL: a name in the list holds a blank"; failed=1; fi
[ "$failed" = 0 ] && echo "cmake/source_files.txt lists the $(wc -l < "$list") files git tracks"
exit $failed
