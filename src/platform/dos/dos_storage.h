// What DOS storage promises the run: a 512-byte sector written whole.
#ifndef DAYTURN_PLATFORM_DOS_DOS_STORAGE_H
#define DAYTURN_PLATFORM_DOS_DOS_STORAGE_H

#include "roller/file_services.h"

inline constexpr storage_promises DOS_STORAGE{
    .whole_write = 512,
};

#endif
