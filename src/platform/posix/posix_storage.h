// What POSIX storage promises the run: a 512-byte sector written whole.
#ifndef DAYTURN_PLATFORM_POSIX_POSIX_STORAGE_H
#define DAYTURN_PLATFORM_POSIX_POSIX_STORAGE_H

#include "roller/file_services.h"

inline constexpr storage_promises POSIX_STORAGE{
    .whole_write = 512,
};

#endif
