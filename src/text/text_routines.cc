#include "text/text_routines.h"

#include <cstring>

namespace {

// Returns 1 when pattern matches text at its start, else 0.
int matches_at(const char* pattern, const char* text) {
  for (; *pattern != '\0'; ++pattern, ++text) {
    // The text's terminator folds to itself and never equals a pattern byte.
    if (fold_case(*pattern) != fold_case(*text))
      return 0;
  }
  return 1;
}

}  // namespace

char* find_text(const char* pattern, char* text) {
  for (char* at = text; *at != '\0'; ++at) {
    if (matches_at(pattern, at)) return at;
  }
  return nullptr;
}

char* remove_text(const char* pattern, char* text) {
  char* at = find_text(pattern, text);
  if (at == nullptr) return nullptr;
  char* rest = at + std::strlen(pattern);
  std::memmove(at, rest, std::strlen(rest) + 1);
  return text;
}

char* remove_all_text(const char* pattern, char* text) {
  int count = 0;
  // Each search resumes where the last match was removed, so a match that
  // the removal forms with the text before that point is left alone.
  for (char* at = text; (at = find_text(pattern, at)) != nullptr; ++count)
    remove_text(pattern, at);
  return count > 0 ? text : nullptr;
}

int is_blank(const char* text) {
  for (; *text != '\0'; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (c != ' ' && (c < '\t' || c > '\r')) return 0;
  }
  return 1;
}

int same_text_folded(const char* a, const char* b) {
  for (; *a != '\0' && fold_case(*a) == fold_case(*b); ++a, ++b) {
  }
  return fold_case(*a) == fold_case(*b);
}
