/* The floors for a rewrite that moves the bytes after the entries.
 *
 *   move_floor floor FILE FROM TO
 *   move_floor protocol FILE FROM TO
 *
 * Both move the bytes of FILE from offset FROM to its end so that they
 * start at TO, and write FILE's first TO bytes back at offset 0 in place of
 * the new entries (zeros past FILE's end, where FILE is shorter than TO);
 * the journal is FILE's name with "-journal" added, as dayturn's is.
 *
 * floor: the least I/O the job takes. Every byte is read once, in 1 MiB
 * steps, and written twice, once into the journal and once into its new
 * place; one fdatasync of each file.
 *
 * protocol: a plain journaled rewrite with no checksum. The whole file is
 * copied into the journal after a header of HEADER zero bytes, as a
 * journal's bytes follow its header; the journal is fsynced, then its
 * folder; the bytes are moved (read again), the file fdatasynced; the
 * journal is removed and the folder fsynced: four syncs.
 *
 * The header matters to the measure: copied from offset 0, the journal's
 * 1 MiB steps each fill whole aligned pages, which the page cache of
 * ext4 holds in large folios; at 1 GiB, taking that much memory in large
 * blocks cost 1 to 2.5 s of system time in the page allocator on the
 * virtual machine measured, where the same copy 64 or 696 bytes further on
 * took what the floor and dayturn take (both of which write unaligned).
 *
 * Either prints "Normal Exit" at the end, as dayturn does. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#define STEP (1024 * 1024)
#define HEADER 64

static unsigned char buffer[STEP];

static int read_all(int fd, unsigned char *data, size_t length, off_t at) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, data + done, length - done, at + (off_t)done);
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  return 0;
}

static int write_all(int fd, const unsigned char *data, size_t length, off_t at) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd, data + done, length - done, at + (off_t)done);
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  return 0;
}

/* Moves length bytes of fd from from to to, in the direction that never
 * overwrites a byte not yet moved; with journal >= 0 each step is also
 * written into journal at its old offset. */
static int move(int fd, off_t from, off_t to, off_t length, int journal) {
  for (off_t done = 0; done < length;) {
    size_t step = length - done < STEP ? (size_t)(length - done) : STEP;
    off_t at = to > from ? length - done - (off_t)step : done;
    if (read_all(fd, buffer, step, from + at) != 0) return -1;
    if (journal >= 0 && write_all(journal, buffer, step, from + at) != 0) return -1;
    if (write_all(fd, buffer, step, to + at) != 0) return -1;
    done += (off_t)step;
  }
  return 0;
}

static int sync_folder(const char *path) {
  char folder[4096];
  size_t length = strlen(path);
  if (length >= sizeof folder) return -1;
  memcpy(folder, path, length + 1);
  char *slash = strrchr(folder, '/');
  if (slash == NULL) strcpy(folder, ".");
  else if (slash == folder) folder[1] = '\0';
  else *slash = '\0';
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int synced = fsync(fd);
  return close(fd) == 0 && synced == 0 ? 0 : -1;
}

int main(int argc, char **argv) {
  static const char done[] = "Normal Exit\n";
  static unsigned char head[STEP];
  if (argc != 5) {
    fputs("usage: move_floor floor|protocol FILE FROM TO\n", stderr);
    return 1;
  }
  const int floor = strcmp(argv[1], "floor") == 0;
  if (!floor && strcmp(argv[1], "protocol") != 0) return 1;
  const char *path = argv[2];
  const off_t from = (off_t)strtoll(argv[3], NULL, 10);
  const off_t to = (off_t)strtoll(argv[4], NULL, 10);
  if (from < 0 || to < 0 || from > STEP || to > STEP) return 1;
  const off_t head_size = from > to ? from : to;
  char journal_path[4096];
  if (snprintf(journal_path, sizeof journal_path, "%s-journal", path) >= (int)sizeof journal_path)
    return 1;

  int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  flock(fd, LOCK_EX);
  off_t size = lseek(fd, 0, SEEK_END);
  /* A growing file can be shorter than its new entries: what lies past
   * its end stays zeros. */
  const off_t head_read = head_size < size ? head_size : size;
  if (size < from || read_all(fd, head, (size_t)head_read, 0) != 0) return 3;
  const off_t new_size = size - from + to;
  int journal = open(journal_path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (journal < 0) return 3;
  if (to > from && fallocate(fd, 0, size, new_size - size) != 0) return 4;
  if (floor) {
    /* The old entries go into the journal too, as a journal saves them. */
    if (write_all(journal, head, (size_t)from, 0) != 0 ||
        move(fd, from, to, size - from, journal) != 0 || fdatasync(journal) != 0)
      return 4;
  } else {
    static const unsigned char header[HEADER];
    if (write_all(journal, header, sizeof header, 0) != 0) return 4;
    for (off_t at = 0; at < size;) {
      size_t step = size - at < STEP ? (size_t)(size - at) : STEP;
      if (read_all(fd, buffer, step, at) != 0 ||
          write_all(journal, buffer, step, HEADER + at) != 0)
        return 4;
      at += (off_t)step;
    }
    if (fsync(journal) != 0 || sync_folder(journal_path) != 0) return 4;
    if (move(fd, from, to, size - from, -1) != 0) return 4;
  }
  if (write_all(fd, head, (size_t)to, 0) != 0) return 4;
  if (new_size < size && ftruncate(fd, new_size) != 0) return 4;
  if (fdatasync(fd) != 0) return 4;
  if (unlink(journal_path) != 0 || close(journal) != 0) return 4;
  if (!floor && sync_folder(journal_path) != 0) return 4;
  if (close(fd) != 0) return 4;
  return write(1, done, sizeof done - 1) == sizeof done - 1 ? 0 : 4;
}
