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

#endif
