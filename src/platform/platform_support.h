// What every platform's file services share and the core never calls: how
// they hand out the fixed storage of their files, and what they make of
// their clocks where they have no random source.
#ifndef DAYTURN_PLATFORM_PLATFORM_SUPPORT_H
#define DAYTURN_PLATFORM_PLATFORM_SUPPORT_H

#include <cstddef>

// Fills bytes with length bytes spread from seed.
inline void spread_seed(unsigned long long seed, unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    bytes[i] = static_cast<unsigned char>(seed >> 56);
  }
}

// Returns the first of files that is not open, or nullptr.
template <class file_type, std::size_t count>
file_type* first_closed(file_type (&files)[count]) {
  for (file_type& file : files) {
    if (!file.is_open()) return &file;
  }
  return nullptr;
}

#endif
