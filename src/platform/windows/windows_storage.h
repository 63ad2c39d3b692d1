// What Windows storage promises the run: a 512-byte sector written whole.
#ifndef DAYTURN_PLATFORM_WINDOWS_WINDOWS_STORAGE_H
#define DAYTURN_PLATFORM_WINDOWS_WINDOWS_STORAGE_H

#include "roller/file_services.h"

inline constexpr storage_promises WINDOWS_STORAGE{
    .whole_write = 512,
};

#endif
