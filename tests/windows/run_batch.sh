#!/bin/sh
# Runs statuses.bat in wine's cmd.exe in a scratch folder and checks what
# it reports and what the program printed and wrote.
#   run_batch.sh WINE DAYTURN.EXE TESTS_FOLDER
set -eu
wine=$1 program=$2 tests=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/dayturn.exe"
cp "$tests/windows/statuses.bat" "$work/STATUSES.BAT"
cp "$tests/data/week.evt" "$work/WEEK.evt"
cp "$tests/data/too_long_date.evt" "$work/LONGDATE.evt"
cd "$work"
# wine, on a busy machine where other tests kill their programs, now and
# then ends at once without starting cmd.exe: nothing is printed and the
# batch file's first output file is never made. Such a start is tried
# again, up to four times; a batch file that ran is never run twice.
for try in 1 2 3 4 5; do
  report=$("$wine" cmd /c STATUSES.BAT </dev/null 2>ERRORS.TXT | tr -d '\r')
  if [ -n "$report" ] || [ -e ROLLED.TXT ]; then break; fi
  echo "wine did not start cmd.exe (try $try)"
done
echo "$report"
cat ERRORS.TXT
crlf() { printf '%s\r\n' "$@"; }
failed=0
check() { # $1 what, $2 file, $3 expected content
  if [ "$(cat "$2")" != "$3" ]; then echo "FAIL: $1"; od -c "$2" | head; failed=1; fi
}
check "the usage line" USAGE.TXT "$(crlf 'USAGE: DAYTURN EVENT.EVT')"
check "the open error" MISSING.TXT "$(crlf 'ERROR OPENING EVENT FILE')"
grep -q '^dayturn: NOSUCH.evt: ' ERRORS.TXT || { echo "FAIL: the open error names no file on the error stream"; failed=1; }
check "the refusal" REFUSED.TXT "$(crlf 'EVENT FILE LINE 4 TOO LONG')"
check "the rolled file" WEEK.evt "$(cat "$tests/data/week.want")"
check "the refused file" LONGDATE.evt "$(cat "$tests/data/too_long_date.evt")"
case $(head -n 1 HELP.TXT) in "USAGE: DAYTURN EVENT.EVT"*) ;; *) echo "FAIL: /? gave no help"; failed=1 ;; esac
grep -q 'See DAYTURN.TXT' HELP.TXT || { echo "FAIL: the help does not point to DAYTURN.TXT"; failed=1; }
cmp -s HELP.TXT HELP_H.TXT || { echo "FAIL: -h and /? differ"; failed=1; }
# An 80x25 console shows it whole, with the command typed and the next
# prompt.
lines=$(awk 'END { print NR }' HELP.TXT)
[ "$lines" -le 23 ] || { echo "FAIL: the help has $lines lines, more than 23"; failed=1; }
case $(tail -n 1 ROLLED.TXT) in "Normal Exit"*) ;; *) echo "FAIL: no Normal Exit"; failed=1 ;; esac
[ "$report" = "ALL PASSED" ] || failed=1
exit $failed
