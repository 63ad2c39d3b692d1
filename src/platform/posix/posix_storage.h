// What POSIX storage promises the run: a 512-byte sector written whole; a
// name change on storage only once its folder is synced, which follows a
// new journal but not a removal: a retired journal that comes back after
// a power loss is zeroed, and undoes nothing.
#ifndef DAYTURN_PLATFORM_POSIX_POSIX_STORAGE_H
#define DAYTURN_PLATFORM_POSIX_POSIX_STORAGE_H

#include "roller/file_services.h"

inline constexpr storage_promises POSIX_STORAGE{
    .whole_write = 512,
    .sync_carries_name = false,
    .removal_durable = false,
    .folder_sync = true,
};

#endif
