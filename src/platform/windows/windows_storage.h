// What Windows storage promises the run: a 512-byte sector written whole;
// a file's flush also writes its folder entry, and there is no flush of a
// folder, so a removal may be lost.
#ifndef DAYTURN_PLATFORM_WINDOWS_WINDOWS_STORAGE_H
#define DAYTURN_PLATFORM_WINDOWS_WINDOWS_STORAGE_H

#include "roller/file_services.h"

inline constexpr storage_promises WINDOWS_STORAGE{
    .whole_write = 512,
    .sync_carries_name = true,
    .removal_durable = false,
    .folder_sync = false,
};

#endif
