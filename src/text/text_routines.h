// Small routines on terminated byte strings, edited in place.
#ifndef DAYTURN_TEXT_TEXT_ROUTINES_H
#define DAYTURN_TEXT_TEXT_ROUTINES_H

// Returns the first position in text where pattern matches, ignoring the
// case of the ASCII letters, or nullptr. The pattern is never empty.
char* find_text(const char* pattern, char* text);

// Removes the first match of pattern from text; returns text, or nullptr
// when nothing matched and text is unchanged.
char* remove_text(const char* pattern, char* text);

// Removes every match of pattern from text, searching on from each removal;
// returns text, or nullptr when nothing matched and text is unchanged.
char* remove_all_text(const char* pattern, char* text);

// Returns 1 when text holds only white space (or nothing), else 0.
int is_blank(const char* text);

// Returns c with the ASCII letters A to Z folded to a to z; every other
// value is itself. A template, so that wide characters fold alike.
template <class character>
constexpr character fold_case(character c) {
  return c >= 'A' && c <= 'Z' ? static_cast<character>(c - 'A' + 'a') : c;
}

// Returns 1 when a and b are the same text but for the case of the ASCII
// letters, else 0.
int same_text_folded(const char* a, const char* b);

#endif
