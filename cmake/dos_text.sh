#!/bin/sh
# Writes a text as DOS and Windows read it, every line ended by CR LF.
#   dos_text.sh manual PAGE.1 OUT   the manual page, rendered as plain text
#   dos_text.sh plain FILE OUT      a text file as it is
set -eu
case $1 in
  manual)
    # mandoc writes a file of its own, so that its failure fails the build.
    mandoc -Tascii -Owidth=78 "$2" > "$3.ascii"
    if [ ! -s "$3.ascii" ]; then echo "dos_text.sh: mandoc rendered nothing of $2" >&2; exit 1; fi
    sed -e 's/.\x08//g' -e 's/$/\r/' "$3.ascii" > "$3"
    rm -f "$3.ascii" ;;
  plain) sed -e 's/\r$//' -e 's/$/\r/' "$2" > "$3" ;;
  *) echo "dos_text.sh: manual or plain" >&2; exit 2 ;;
esac
