#!/bin/sh
# Zips the project's source tree, the files git tracks as they are in the
# work tree, under dayturn-VERSION/.
#   source_zip.sh SOURCE_DIR VERSION OUT.ZIP
set -eu
source=$1 version=$2 out=$3
command -v git >/dev/null && git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
  echo "source_zip.sh: $source is no git work tree, so its sources cannot be listed" >&2; exit 1; }
out_path=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
stage="$out_path.files"
rm -rf "$stage" "$out_path"
mkdir -p "$stage/dayturn-$version"
# A tracked file removed from the work tree is left out.
(cd "$source" && git ls-files | while IFS= read -r file; do
  if [ -f "$file" ]; then cp --parents "$file" "$stage/dayturn-$version"; fi
done)
(cd "$stage" && find . -mindepth 1 -type f | sed 's|^\./||' | LC_ALL=C sort | zip -q -X -@ "$out_path")
rm -rf "$stage"
