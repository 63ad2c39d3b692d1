#!/bin/sh
# Makes one platform's manual from doc/dayturn.mdoc.
#   manual.sh PLATFORM VERSION SOURCE OUT
#   linux:         OUT is the manual page
#   windows, dos:  OUT is plain ASCII text, CR LF, at most 78 columns
set -eu
platform=$1 version=$2 source=$3 out=$4
# Keeps the lines of the blocks for the platform and every shared line.
select() {
  awk -v platform="$platform" -v version="$version" '
    /^\.\\" \[/ { keep = 0; for (i = 2; i <= NF; i++) if ($i == "[" platform || $i == platform) keep = 1
                  inside = 1; next }
    /^\.\\" \]$/ { inside = 0; next }
    inside && !keep { next }
    /^\.\\"/ { next }
    { gsub(/@VERSION@/, version); print }' "$source"
}
case $platform in
  linux) select > "$out" ;;
  windows|dos)
    # The page without the header and footer lines of a manual page: a
    # title of its own instead. Quotes are plain ASCII double quotes, as
    # Notepad and a DOS screen show them well: mandoc's -Tascii renders
    # .Sq and .Ql as `...'.
    # Each step writes a file of its own, so that a failing mandoc fails
    # the build rather than leaving an empty manual.
    select | sed -e 's/^\.\(Sq\|Ql\) /.Dq /' -e 's/ Ql / Dq /g' > "$out.mdoc"
    mandoc -Tascii -Owidth=78 "$out.mdoc" > "$out.ascii"
    sed -e 's/.\x08//g' -e '1,2d' "$out.ascii" | sed -e '$d' | sed -e '$d' > "$out.body"
    if [ ! -s "$out.body" ]; then echo "manual.sh: mandoc rendered no $platform manual" >&2; exit 1; fi
    {
      if [ "$platform" = dos ]; then echo "DAYTURN.TXT - the manual of DAYTURN $version for DOS"
      else echo "DAYTURN.TXT - the manual of dayturn $version for Windows"; fi
      echo
      cat "$out.body"
    } | sed -e 's/$/\r/' > "$out"
    rm -f "$out.mdoc" "$out.ascii" "$out.body" ;;
  *) echo "manual.sh: linux, windows or dos" >&2; exit 2 ;;
esac
