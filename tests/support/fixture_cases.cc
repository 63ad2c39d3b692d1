/*
 * Holds the table that ties each fixture event file to the exit status and the whole output one
 * run must give. Runs that succeed list each rolled date as an old and a new line and end in
 * Normal Exit; refused files expect status 3, a single output line and the reason told on the
 * error stream.
 */
#include "support/fixture_cases.h"

const std::vector<file_case>& fixture_cases() {
  static const std::vector<file_case> cases = {
      {"week", 0,
       "123189\n is now 010190\n"
       "123199\n is now 010100\n"
       "022888\n is now 022988\n"
       "022988\n is now 030188\n"
       "022800\n is now 022900\n"
       "043089\n is now 050189\n"
       "139989\n is now 010190\n"
       " 11589\n is now 011689\n"
       "1231\n is now 010101\n"
       "Normal Exit\n"},
      {"empty", 0, "Normal Exit\n"},
      {"two", 0, "010190\n is now 010290\n063089\n is now 070189\nNormal Exit\n"},
      {"lineends", 0, "010190\n is now 010290\nNormal Exit\n"},
      {"ctrlz_early", 0, "010190\n is now 010290\n020189\n is now 020289\nNormal Exit\n"},
      {"thirteen", 0,
       "010189\n is now 010289\n010289\n is now 010389\n010389\n is now 010489\n"
       "010489\n is now 010589\n010589\n is now 010689\n010689\n is now 010789\n"
       "010789\n is now 010889\n010889\n is now 010989\n010989\n is now 011089\n"
       "011089\n is now 011189\n011189\n is now 011289\n011289\n is now 011389\n"
       "Normal Exit\n"},
      {"tail_overflow", 0,
       "010190\n is now 010290\n010190\n is now 010290\n010190\n is now 010290\n"
       "010190\n is now 010290\n010190\n is now 010290\n010190\n is now 010290\n"
       "010190\n is now 010290\n010190\n is now 010290\n010190\n is now 010290\n"
       "010190\n is now 010290\n010190\n is now 010290\n011589\n is now 011689\n"
       "Normal Exit\n"},
      {"full_at_end", 0, "010190\n is now 010290\nNormal Exit\n"},
      {"partial_at_end", 0, "010190\n is now 010290\nNormal Exit\n"},
      // A '/' is dropped from date lines alone.
      {"slashes", 0, "123189\n is now 010190\n022888\n is now 022988\nNormal Exit\n"},
      {"too_long_date", 3, "EVENT FILE LINE 4 TOO LONG\n", "line 4: 10 characters, at most 9"},
      {"too_long_twelfth", 3, "EVENT FILE LINE 34 TOO LONG\n",
       "line 34: 10 characters, at most 9"},
      {"long_short", 3, "EVENT FILE LINE 2 TOO LONG\n", "line 2: 12 characters, at most 5"},
      {"not_text", 3, "EVENT FILE LINE 9 IS NOT TEXT\n", "line 9: holds a NUL byte"},
  };
  // The table lasts until the program ends, so callers may keep references to its cases.
  return cases;
}
