// What POSIX storage promises the run: a 512-byte sector written whole; a
// new name on storage only once its folder is synced, which the file
// system's remove does after an unlink.
#ifndef DAYTURN_PLATFORM_POSIX_POSIX_STORAGE_H
#define DAYTURN_PLATFORM_POSIX_POSIX_STORAGE_H

#include "roller/file_services.h"

inline constexpr storage_promises POSIX_STORAGE{
    .whole_write = 512,
    .sync_carries_name = false,
    .removal_durable = true,
    .folder_sync = true,
};

#endif
