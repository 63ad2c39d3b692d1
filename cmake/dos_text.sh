#!/bin/sh
# Writes a text as DOS and Windows read it, every line ended by CR LF.
#   dos_text.sh manual PAGE.1 OUT   the manual page, rendered as plain text
#   dos_text.sh plain FILE OUT      a text file as it is
set -eu
case $1 in
  manual) mandoc -Tascii -Owidth=78 "$2" | sed -e 's/.\x08//g' -e 's/$/\r/' > "$3" ;;
  plain) sed -e 's/\r$//' -e 's/$/\r/' "$2" > "$3" ;;
  *) echo "dos_text.sh: manual or plain" >&2; exit 2 ;;
esac
