#!/bin/sh
# Checks a Windows or DOS zip as its users get it: the names in it, its
# texts (ASCII, CR LF, at most 80 columns), the licence, and what only that
# platform's zip holds: one folder with the exe and its version resource,
# or the FreeDOS layout with its LSM record and the zipped sources. Both
# hold the sample event file, and a manual whose batch file tests the
# highest status first.
#   check_package.sh windows|dos ZIP PROGRAM SOURCE_DIR VERSION
set -eu
platform=$1 zip=$2 program=$3 source=$4 version=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

unzip -q "$zip" -d "$work/zip"
names=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
case $platform in
  windows) folder="dayturn-$version/"
           want="$folder $folder""CHANGES.TXT $folder""DAYTURN.TXT $folder""LICENSE.TXT $folder""README.TXT $folder""WEEK.EVT \
$folder""dayturn.exe "
           manual="$work/zip/$folder""DAYTURN.TXT" sample="$work/zip/$folder""WEEK.EVT"
           sample_text="$work/zip/$folder""README.TXT" sample_shown='WEEK.EVT' ;;
  dos) want="APPINFO/ APPINFO/DAYTURN.LSM BIN/ BIN/DAYTURN.COM DOC/ DOC/DAYTURN/ \
DOC/DAYTURN/CHANGES.TXT DOC/DAYTURN/DAYTURN.TXT DOC/DAYTURN/LICENSE.TXT DOC/DAYTURN/WEEK.EVT \
SOURCE/ SOURCE/DAYTURN/ \
SOURCE/DAYTURN/SOURCES.ZIP "
       manual="$work/zip/DOC/DAYTURN/DAYTURN.TXT" sample="$work/zip/DOC/DAYTURN/WEEK.EVT"
       sample_text=$manual sample_shown='DOC\DAYTURN\WEEK.EVT' ;;
  *) echo "check_package.sh: windows or dos" >&2; exit 2 ;;
esac
[ "$names" = "$want" ] || fail "the zip holds: $names; it should hold: $want"

# Every text: printable ASCII lines, each ended by CR LF, at most 80
# columns; and not the Linux manual page.
for text in $(cd "$work/zip" && find . -name '*.TXT' -o -name '*.LSM'); do
  file="$work/zip/$text"
  LC_ALL=C awk -v name="$text" '
    !/\r$/ { printf "FAIL: %s line %d does not end with CR LF\n", name, NR; bad = 1 }
    { sub(/\r$/, "") }
    /[^ -~]/ { printf "FAIL: %s line %d is not printable ASCII\n", name, NR; bad = 1 }
    /`/ { printf "FAIL: %s line %d quotes with a backquote\n", name, NR; bad = 1 }
    length($0) > 80 { printf "FAIL: %s line %d has %d columns\n", name, NR, length($0); bad = 1 }
    END { exit bad }' "$file" || failed=1
  [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text does not end with CR LF"
  if grep -q -e 'echo \$?' -e 'Debian' -e 'owner, permissions and links' "$file"; then
    fail "$text holds text meant for Linux"
  fi
done

# The sample the texts tell users to run dayturn on, as the project ships it.
cmp -s "$sample" "$source/examples/week.evt" || fail "the sample WEEK.EVT is not examples/week.evt"
grep -q -F "$sample_shown" "$sample_text" || fail "$(basename "$sample_text") does not name the sample $sample_shown"

# IF ERRORLEVEL n is true for n and above: the manual's batch file tests
# the highest status its EXIT STATUS lists first, and then each lower one.
tr -d '\r' < "$manual" | awk '
  /^[^ ]/ { in_status = $0 == "EXIT STATUS" }
  in_status && /^     [0-9] / { highest = $1 }
  /IF ERRORLEVEL [0-9]/ { for (i = 1; i < NF; i++) if ($i == "ERRORLEVEL") tests = tests " " $(i + 1) }
  END {
    n = split(tests, level, " ")
    if (n == 0) { print "FAIL: the manual has no batch file that tests IF ERRORLEVEL"; exit 1 }
    if (level[1] != highest) { printf "FAIL: the batch file tests %s first, not the highest status, %s\n", level[1], highest; exit 1 }
    for (i = 2; i <= n; i++)
      if (level[i] + 0 >= level[i - 1] + 0) { printf "FAIL: the batch file tests %s after %s\n", level[i], level[i - 1]; exit 1 }
  }' || failed=1

# The list of changes is the project's, and its release names every
# platform's program.
changes=$(find "$work/zip" -name CHANGES.TXT)
[ "$(tr -d '\r' < "$changes")" = "$(cat "$source/doc/changelog")" ] || fail "CHANGES.TXT is not doc/changelog"
for named in Linux dayturn.exe DAYTURN.COM; do
  tr -d '\r' < "$changes" | awk '/^dayturn \(/ { n++ } n == 1' | grep -q -F "$named" ||
    fail "the latest entry of CHANGES.TXT does not name $named"
done

licence=$(find "$work/zip" -name LICENSE.TXT)
[ "$(tr -d '\r' < "$licence")" = "$(cat "$source/LICENSE")" ] || fail "LICENSE.TXT is not LICENSE"
grep -q '^MIT License' "$licence" || fail "LICENSE.TXT is not the MIT licence"

case $platform in
windows)
  # One folder, so that the zip unpacks into a folder of its own.
  [ -d "$work/zip/dayturn-$version" ] || fail "the zip holds no folder dayturn-$version"
  cmp -s "$work/zip/dayturn-$version/dayturn.exe" "$program" || fail "dayturn.exe is not the built program"
  grep -q 'ERRORLEVEL' "$work/zip/dayturn-$version/DAYTURN.TXT" || fail "DAYTURN.TXT says nothing of ERRORLEVEL"
  grep -q 'dayturn WEEK' "$work/zip/dayturn-$version/README.TXT" || fail "README.TXT does not show how to run it"
  grep -q "dayturn $version" "$work/zip/dayturn-$version/README.TXT" || fail "README.TXT does not give the version"
  grep -q 'DAYTURN.TXT' "$work/zip/dayturn-$version/README.TXT" || fail "README.TXT does not say where the manual is"
  [ "$(wc -l < "$work/zip/dayturn-$version/README.TXT")" -le 60 ] || fail "README.TXT is not short"
  # The version resource's strings are UTF-16, each name followed by its
  # value.
  strings -el "$program" > "$work/resource"
  for field in FileDescription FileVersion ProductVersion LegalCopyright; do
    grep -A1 -x "$field" "$work/resource" | tail -n 1 > "$work/value"
    [ -s "$work/value" ] || fail "the version resource has no $field"
  done
  grep -A1 -x FileVersion "$work/resource" | grep -q -x "$version" || fail "FileVersion is not $version"
  grep -A1 -x LegalCopyright "$work/resource" | grep -q "MIT" || fail "LegalCopyright names no licence"
  ;;
dos)
  [ "$(basename "$zip")" = DAYTURN.ZIP ] || fail "the package is $(basename "$zip"), not DAYTURN.ZIP"
  for name in $names; do
    echo "$name" | tr '/' '\n' | grep -v '^$' | grep -v -x -E '[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?' &&
      fail "$name is not an 8.3 name"
  done
  cmp -s "$work/zip/BIN/DAYTURN.COM" "$program" || fail "BIN/DAYTURN.COM is not the built program"
  # The LSM record: Begin3, every field once, in order, filled, and End.
  tr -d '\r' < "$work/zip/APPINFO/DAYTURN.LSM" > "$work/lsm"
  fields="Title Version Entered-date Description Keywords Author Maintained-by Primary-site Original-site Platforms Copying-policy"
  [ "$(head -n 1 "$work/lsm")" = Begin3 ] || fail "the LSM record does not begin with Begin3"
  [ "$(tail -n 1 "$work/lsm")" = End ] || fail "the LSM record does not end with End"
  [ "$(sed -e '1d' -e '$d' -e 's/:.*//' "$work/lsm" | tr '\n' ' ')" = "$fields " ] ||
    fail "the LSM fields are not $fields"
  if grep -n -E '^[A-Za-z-]+:[[:space:]]*$' "$work/lsm"; then fail "an LSM field is empty"; fi
  grep -q -x "Version: *$version" "$work/lsm" || fail "the LSM version is not $version"
  grep -q -x 'Entered-date: *[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]' "$work/lsm" || fail "the LSM date is not YYYY-MM-DD"
  grep -q -x 'Copying-policy: *MIT (Expat)' "$work/lsm" || fail "the LSM names no MIT licence"
  grep -q -x 'Platforms: *DOS, FreeDOS' "$work/lsm" || fail "the LSM's platforms are not DOS, FreeDOS"
  grep -q 'ERRORLEVEL' "$work/zip/DOC/DAYTURN/DAYTURN.TXT" || fail "DAYTURN.TXT says nothing of ERRORLEVEL"
  grep -q 'WEEK.EV~' "$work/zip/DOC/DAYTURN/DAYTURN.TXT" || fail "DAYTURN.TXT does not name the journal"
  # The sources: the tree the package was built from.
  unzip -q "$work/zip/SOURCE/DAYTURN/SOURCES.ZIP" -d "$work/sources"
  tree="$work/sources/dayturn-$version"
  for file in CMakeLists.txt LICENSE doc/dayturn.mdoc src/roller/run_driver.cc src/platform/dos/main.cc; do
    cmp -s "$tree/$file" "$source/$file" || fail "SOURCES.ZIP does not hold $file as it is"
  done
  ;;
esac
[ "$failed" = 0 ] && echo "$(basename "$zip"): as its users should get it"
exit $failed
