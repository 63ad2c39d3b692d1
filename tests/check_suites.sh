#!/bin/sh
# Checks that the suites of the program tests are the suites that
# tests/program_suites.cmake places in the builds that run them.
#   check_suites.sh PROGRAM_TESTS SUITE...
set -eu
program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$@" | LC_ALL=C sort -u > "$work/listed"
"$program" --gtest_list_tests > "$work/tests"
# Suites are the lines that do not start with a blank: "Suite." or, for a
# typed or parameterised one, "Suite.  # TypeParam = ...".
grep -v -e '^ ' -e '^Running main' "$work/tests" | sed -e 's/\. .*$//' -e 's/\.$//' |
  LC_ALL=C sort -u > "$work/held"
failed=0
for suite in $(LC_ALL=C comm -23 "$work/held" "$work/listed"); do
  echo "FAIL: the suite $suite runs in no build: add it to tests/program_suites.cmake"
  failed=1
done
for suite in $(LC_ALL=C comm -13 "$work/held" "$work/listed"); do
  echo "FAIL: tests/program_suites.cmake names $suite, which the program tests do not hold"
  failed=1
done
[ "$failed" = 0 ] && echo "each of the $(wc -l < "$work/held") suites runs in the builds tests/program_suites.cmake names"
exit $failed
