#!/bin/sh
# Prints each test that a test run skipped, by its name, with the reason it
# gave: the last line of its output, from the JUnit file CTest wrote (the
# test presets write test-results.xml in the build folder). The value that
# CTest appends to a parameterized test's name is left out.
#   skipped.sh RESULTS.xml
set -eu
awk '
  /<testcase / { name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
                 sub(/ *# (GetParam|TypeParam)\(\) = .*/, "", name)
                 skipped = 0; reason = "" }
  /<skipped / { skipped = 1 }
  /<system-out>/ { out = 1 }
  out && NF { line = $0; sub(/.*<system-out>/, "", line); sub(/<\/system-out>.*/, "", line)
              if (line != "" && line !~ /^\[/ && line !~ /Skipped$/) reason = line }
  /<\/system-out>/ { out = 0 }
  /<\/testcase>/ { if (skipped) printf "skipped: %s: %s\n", name, reason }' "$1"
