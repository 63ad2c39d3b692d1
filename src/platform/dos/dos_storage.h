// What DOS storage promises the run: a 512-byte sector written whole; the
// commit of a file (function 68h) also writes its folder entry, and there
// is no call for a folder, so a removal may be lost.
#ifndef DAYTURN_PLATFORM_DOS_DOS_STORAGE_H
#define DAYTURN_PLATFORM_DOS_DOS_STORAGE_H

#include "roller/file_services.h"

inline constexpr storage_promises DOS_STORAGE{
    .whole_write = 512,
    .sync_carries_name = true,
    .removal_durable = false,
    .folder_sync = false,
};

#endif
