#!/bin/sh
# Checks that the suites of each program-test binary are the suites that
# tests/program_suites.cmake gives that binary.
#   check_suites.sh -- PROGRAM_TESTS SUITE... [-- PROGRAM_TESTS SUITE...]...
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
held_all=0
# Checks the binary $1 against the suites after it.
check() {
  program=$1
  shift
  name=$(basename "$program")
  printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort -u > "$work/listed"
  if ! "$program" --gtest_list_tests > "$work/tests"; then
    echo "FAIL: $program does not list its tests"
    failed=1
    return
  fi
  # Suites are the lines that do not start with a blank: "Suite." or, for
  # a typed or parameterised one, "Suite.  # TypeParam = ...".
  grep -v -e '^ ' -e '^Running main' "$work/tests" | sed -e 's/\. .*$//' -e 's/\.$//' |
    LC_ALL=C sort -u > "$work/held"
  for suite in $(LC_ALL=C comm -23 "$work/held" "$work/listed"); do
    echo "FAIL: the suite $suite of $name runs in no build: add it to tests/program_suites.cmake"
    failed=1
  done
  for suite in $(LC_ALL=C comm -13 "$work/held" "$work/listed"); do
    echo "FAIL: tests/program_suites.cmake gives $name the suite $suite, which it does not hold"
    failed=1
  done
  held=$(wc -l < "$work/held")
  echo "$name: $held suites"
  held_all=$((held_all + held))
}
[ "${1-}" = -- ] || { echo "usage: $0 -- PROGRAM_TESTS SUITE... [-- PROGRAM_TESTS SUITE...]..." >&2; exit 2; }
shift
while [ $# -gt 0 ]; do
  program=$1
  shift
  suites=""
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    suites="$suites $1"
    shift
  done
  [ $# -gt 0 ] && shift
  # shellcheck disable=SC2086 # suite names hold no blanks
  check "$program" $suites
done
[ "$failed" = 0 ] && echo "each of the $held_all suites runs in the builds tests/program_suites.cmake names"
exit $failed
