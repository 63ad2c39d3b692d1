/* The floor for a run of dayturn: the same I/O on the same kind of file,
 * with no parsing. Opens the file read-write, locks it, reads its head,
 * writes the bytes back at offset 0, syncs, closes and says so. */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char **argv) {
  static const char done[] = "Normal Exit\n";
  char head[1024];
  if (argc < 2) return 1;
  int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  flock(fd, LOCK_EX);
  ssize_t n = pread(fd, head, sizeof head, 0);
  if (n < 0 || pwrite(fd, head, (size_t)n, 0) != n) return 4;
  if (fdatasync(fd) != 0 || close(fd) != 0) return 4;
  return write(1, done, sizeof done - 1) == sizeof done - 1 ? 0 : 4;
}
