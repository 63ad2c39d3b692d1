#include "platform/dos/dos_file_services.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/platform_support.h"
#include "platform/dos/dos_calls.h"
#include "roller/rollback_journal.h"

namespace {

// Access modes of function 3Dh: read, or read and write, the latter
// asking for the file alone (deny read and write to others).
constexpr std::uint16_t OPEN_READ = 0x00;
constexpr std::uint16_t OPEN_READ_WRITE = 0x02;
constexpr std::uint16_t DENY_ALL = 0x10;

// Bits of a file's attributes (function 4300h). A volume label answers
// for its name too, in DOSBox at least, where no file has the name.
constexpr std::uint16_t READ_ONLY = 0x01;
constexpr std::uint16_t LABEL = 0x08;
constexpr std::uint16_t FOLDER = 0x10;

// The run's own reasons for refusing a file, beyond DOS's error codes.
constexpr std::uint8_t NOT_REGULAR = 0xF0;
constexpr std::uint8_t MARKED_READ_ONLY = 0xF1;
constexpr std::uint8_t TOO_LONG = 0xF2;
constexpr std::uint8_t NO_CUT = 0xF3;
constexpr std::uint8_t FOLDER_FULL = 0xF4;

// The names of DOS's errors and of the run's own reasons, as DOS users
// know them: each a code's byte and its text, packed to save the bytes of
// a table of pointers.
constexpr char ERROR_NAMES[] =
    "\x01invalid function\0"
    "\x02" "file not found\0"
    "\x03path not found\0"
    "\x04too many open files\0"
    "\x05" "access denied\0"
    "\x06invalid handle\0"
    "\x0Cinvalid access code\0"
    "\x0Finvalid drive\0"
    "\x13write-protected disk\0"
    "\x15" "drive not ready\0"
    "\x20sharing violation\0"
    "\x21lock violation\0"
    "\x27" "disk full\0"
    "\x50" "file exists\0"
    "\x53" "disk error\0"
    "\xF0not a regular file\0"
    "\xF1marked read-only\0"
    "\xF2too long for DAYTURN.COM\0"
    "\xF3this drive does not cut files short: roll the file on one that does, such as a mounted folder\0"
    "\xF4the folder is full\0";
static_assert(DOS_INVALID_FUNCTION == 0x01 && DOS_FILE_NOT_FOUND == 0x02 && DOS_PATH_NOT_FOUND == 0x03 &&
                  DOS_TOO_MANY_OPEN_FILES == 0x04 && DOS_ACCESS_DENIED == 0x05 &&
                  DOS_INVALID_HANDLE == 0x06 && DOS_INVALID_ACCESS == 0x0C &&
                  DOS_INVALID_DRIVE == 0x0F && DOS_WRITE_PROTECTED == 0x13 && DOS_NOT_READY == 0x15 &&
                  DOS_SHARING_VIOLATION == 0x20 && DOS_LOCK_VIOLATION == 0x21 &&
                  DOS_DISK_FULL == 0x27 && DOS_FILE_EXISTS == 0x50 && DOS_FAIL_ON_INT24 == 0x53,
              "the names follow DOS's codes");

// What the last failed call failed with: DOS's error or the run's reason.
std::uint8_t last_error = 0;

// Notes the error a call failed with; returns false.
bool failed(std::uint16_t error) {
  last_error = static_cast<std::uint8_t>(error);
  return false;
}

// Notes a write that DOS cut short, or one refused before it: the disk is
// full.
bool out_of_room() { return failed(DOS_DISK_FULL); }

// Returns the drive of name, 1 for A:, or 0 for the default drive.
std::uint8_t drive_of(const char* name) {
  const char letter = static_cast<char>(name[0] & ~0x20);
  return name[0] != '\0' && name[1] == ':' && letter >= 'A' && letter <= 'Z'
             ? static_cast<std::uint8_t>(letter - 'A' + 1)
             : 0;
}

// Returns the clusters a file of size bytes takes with clusters of cluster
// bytes.
std::uint32_t clusters(file_offset size, std::uint32_t cluster) {
  return (static_cast<std::uint32_t>(size) + cluster - 1) / cluster;
}

// Returns true when the free clusters of drive hold what a file of from
// bytes takes to grow to to bytes, and a new file of created bytes:
// checked before the write, as DOSBox's FAT driver, out of room, writes a
// file's bytes over other entries of the disk.
bool room_on(std::uint8_t drive, file_offset from, file_offset to, file_offset created) {
  dos_registers r{DOS_FN_FREE_SPACE << 8, 0, 0, drive, 0, 0};
  dos_call(r);
  if (r.ax == 0xFFFF) return failed(DOS_INVALID_DRIVE);
  const std::uint32_t cluster = static_cast<std::uint32_t>(r.ax) * r.cx;
  return clusters(to, cluster) - clusters(from, cluster) + clusters(created, cluster) <= r.bx ||
         out_of_room();
}

// The most bytes one read or write moves.
constexpr std::size_t CALL_LIMIT = 0x8000;

// Opens path with mode; returns the handle, or 0 with the error in error.
std::uint16_t open_file(const char* path, std::uint16_t mode, std::uint16_t& error) {
  dos_registers r{static_cast<std::uint16_t>(DOS_FN_OPEN << 8 | mode), 0, 0, offset_of(path), 0, 0};
  if (dos_call(r)) return r.ax;
  error = r.ax;
  return 0;
}

// Opens path for the run with mode, which may ask for the file alone;
// without file sharing, DOS may refuse the sharing mode itself, and the
// file is opened without it. mode becomes the mode that opened it.
std::uint16_t open_shared(const char* path, std::uint16_t& mode, std::uint16_t& error) {
  std::uint16_t handle = open_file(path, mode, error);
  if (handle == 0 && (mode & DENY_ALL) != 0 &&
      (error == DOS_INVALID_FUNCTION || error == DOS_INVALID_ACCESS)) {
    mode = static_cast<std::uint16_t>(mode & ~DENY_ALL);
    handle = open_file(path, mode, error);
  }
  return handle;
}

bool close_file(std::uint16_t handle) {
  dos_registers r{DOS_FN_CLOSE << 8, handle, 0, 0, 0, 0};
  return dos_call(r) || failed(r.ax);
}

// Returns true when handle is a character device (CON, NUL, AUX, ...).
bool is_device(std::uint16_t handle) {
  dos_registers r{DOS_FN_IOCTL << 8, handle, 0, 0, 0, 0};
  return !dos_call(r) || (r.dx & 0x80) != 0;
}

// The longest file the run takes: longer, a rewrite's growth could reach
// past the offsets file_offset holds.
constexpr unsigned long long OFFSET_MAX = std::numeric_limits<file_offset>::max();
constexpr std::uint32_t SIZE_LIMIT =
    static_cast<std::uint32_t>((OFFSET_MAX < 0xFFFFFFFFull ? OFFSET_MAX : 0xFFFFFFFFull) - 0xFFFF);

// Moves handle's position to offset from the start (how 0) or the end
// (how 2); returns the new position, or -1, also for a position past the
// longest file the run takes, which is failed as too long.
file_offset seek(std::uint16_t handle, file_offset offset, std::uint16_t how) {
  if (offset < 0 || static_cast<unsigned long long>(offset) > SIZE_LIMIT) return failed(TOO_LONG), -1;
  std::uint32_t place = static_cast<std::uint32_t>(offset);
  dos_registers r{static_cast<std::uint16_t>(DOS_FN_SEEK << 8 | how), handle,
                  static_cast<std::uint16_t>(place >> 16), static_cast<std::uint16_t>(place), 0, 0};
  if (!dos_call(r)) return failed(r.ax), -1;
  std::uint32_t position = static_cast<std::uint32_t>(r.dx) << 16 | r.ax;
  return position > SIZE_LIMIT ? (failed(TOO_LONG), -1) : static_cast<file_offset>(position);
}

long read_handle(std::uint16_t handle, void* data, std::size_t length, file_offset offset) {
  if (seek(handle, offset, 0) < 0) return -1;
  dos_registers r{DOS_FN_READ << 8, handle, static_cast<std::uint16_t>(length < CALL_LIMIT ? length : CALL_LIMIT),
                  offset_of(data), 0, 0};
  if (dos_call(r)) return r.ax;
  failed(r.ax);
  return -1;
}

// Writes all of data at offset. DOS reports a full disk with a short
// count, so a short count is a failure. No bytes means no call: to DOS, a
// write of none cuts the file.
bool write_handle(std::uint16_t handle, const void* data, std::size_t length, file_offset offset) {
  if (seek(handle, offset, 0) < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    std::uint16_t step = static_cast<std::uint16_t>(length < CALL_LIMIT ? length : CALL_LIMIT);
    dos_registers r{DOS_FN_WRITE << 8, handle, step, offset_of(bytes), 0, 0};
    if (!dos_call(r)) return failed(r.ax);
    if (r.ax != step) return out_of_room();
    bytes += step;
    length -= step;
  }
  return true;
}

// Sets the attributes of the file at path; returns false on failure.
bool set_attributes(const char* path, std::uint8_t attributes) {
  dos_registers r{DOS_FN_ATTRIBUTES << 8 | 1, 0, attributes, offset_of(path), 0, 0};
  return dos_call(r) || failed(r.ax);
}

// Returns true when the folder of the full name path is a drive's root
// whose every entry is used: a new file there fails, on MS-DOS with
// "access denied", as a refused one does. A root holds the entries the
// drive's parameters give (none on FAT32, whose root grows); the volume
// label takes one. Other folders grow, and are full only when the disk
// is, which the room check before a new file finds. The search writes
// what it finds into a buffer of its own, not the PSP's command tail,
// which holds the run's arguments.
bool root_full(const char* path) {
  const std::uint8_t drive = drive_of(path);
  if (drive == 0 || path[2] != '\\' || std::strchr(path + 3, '\\') != nullptr) return false;
  std::uint16_t ax = DOS_FN_DRIVE_PARAMETERS << 8, table = 0, entries = 0;
  asm volatile("pushw %%ds\n\tint $0x21\n\tmovw 9(%%bx), %%cx\n\tpopw %%ds"
               : "+a"(ax), "+b"(table), "=c"(entries)
               : "d"(drive)
               : "memory", "cc");
  if ((ax & 0xFF) != 0 || entries == 0) return false;
  const char all[] = {path[0], ':', '\\', '*', '.', '*', '\0'};
  static char found[43];
  dos_registers where{DOS_FN_SET_DTA << 8, 0, 0, offset_of(found), 0, 0};
  dos_call(where);
  std::uint16_t used = 0;
  // Every file and folder, then the label, which DOS finds only alone.
  for (std::uint16_t searched = 0x16;; searched = LABEL) {
    dos_registers r{DOS_FN_FIND_FIRST << 8, 0, searched, offset_of(all), 0, 0};
    for (bool found = dos_call(r); found; found = dos_call(r = {DOS_FN_FIND_NEXT << 8, 0, 0, 0, 0, 0}))
      ++used;
    if (searched == LABEL) break;
  }
  return used >= entries;
}

// Commits handle's buffers and its folder entry to the disk.
bool commit(std::uint16_t handle) {
  dos_registers r{DOS_FN_COMMIT << 8, handle, 0, 0, 0, 0};
  return dos_call(r) || failed(r.ax);
}

}  // namespace

void dos_file::take(std::uint16_t handle, file_offset size, const char* path,
                    std::uint16_t mode) {
  handle_ = handle;
  drive = drive_of(path);
  std::size_t length = std::strlen(path);
  if (length >= sizeof path_) length = 0;
  std::memcpy(path_, path, length);
  path_[length] = '\0';
  mode_ = mode;
  opened(size);
}

long dos_file::read_at(void* data, std::size_t length, file_offset offset) {
  return read_handle(handle_, data, length, offset);
}

bool dos_file::unmark() {
  if (marked_ == 0) return true;
  const std::uint8_t attributes = marked_;
  marked_ = 0;
  close_file(handle_);
  std::uint16_t error = 0;
  handle_ = 0;
  if (!set_attributes(path_, static_cast<std::uint8_t>(attributes & ~READ_ONLY))) return false;
  handle_ = open_shared(path_, mode_ = OPEN_READ_WRITE, error);
  return handle_ != 0 || failed(error);
}

bool dos_file::write_bytes(const void* data, std::size_t length, file_offset offset) {
  // A write that makes the file longer is made only where it fits; the
  // growth that secure_room writes it has checked as a whole.
  const file_offset end = offset + static_cast<file_offset>(length);
  return unmark() && (end <= size() || reserving_ || room_on(drive, size(), end, 0)) &&
         write_handle(handle_, data, length, offset);
}

bool dos_file::secure_room(file_offset old_size, file_offset new_size) {
  // The free clusters of the file's drive must hold all of the growth
  // before its first byte: a write that fails part-way may leave the file
  // longer, where a zero-length write does not cut it back. Zeros written
  // in order then make the file long enough for every later write to land
  // inside it.
  if (!room_on(drive, old_size, new_size, 0)) return false;
  reserving_ = true;
  const bool secured = disk_file::secure_room(old_size, new_size);
  reserving_ = false;
  return secured;
}

bool dos_file::set_length(file_offset size) {
  // A write of no bytes cuts the file where it is positioned. Not every
  // file system takes that cut (DOSBox's FAT driver does not), so the
  // length is read back.
  dos_registers cut{DOS_FN_WRITE << 8, handle_, 0, 0, 0, 0};
  return unmark() && seek(handle_, size, 0) >= 0 && (dos_call(cut) || failed(cut.ax)) &&
         (seek(handle_, 0, 2) == size || failed(NO_CUT));
}

bool dos_file::takes_cut() {
  // A new, empty file: a byte written and cut again. Any other file loses
  // its last byte to the cut and gets it back; where the cut does not
  // take, nothing has changed.
  if (size() == 0) return write_bytes("", 1, 0) && set_length(0);
  const file_offset last = size() - 1;
  unsigned char byte = 0;
  return read_handle(handle_, &byte, 1, last) == 1 && set_length(last) &&
         write_handle(handle_, &byte, 1, last);
}

bool dos_file::sync() {
  // The commit writes DOS's buffers and the folder entry. DOSBox hands a
  // program's writes to its host only when the file is closed, so the
  // file is closed and opened again too.
  if (!commit(handle_)) return false;
  if (!close_file(handle_)) return false;
  std::uint16_t error = 0;
  handle_ = path_[0] != '\0' ? open_shared(path_, mode_, error) : 0;
  return handle_ != 0 || failed(error);
}

bool dos_file::close() {
  std::uint16_t handle = handle_;
  handle_ = 0;
  // A file that sync could not open again is closed already.
  return handle != 0 ? close_file(handle) : failed(DOS_INVALID_HANDLE);
}

bool dos_file_system::open_locked(const char* path, locked_file& event) {
  dos_file* file = first_closed(files_);
  if (file == nullptr) return failed(DOS_TOO_MANY_OPEN_FILES);
  std::uint16_t error = 0;
  std::uint16_t mode = OPEN_READ_WRITE | DENY_ALL;
  std::uint16_t handle = open_shared(path, mode, error);
  // What the file is, read once the run holds it, or to tell why it could
  // not be opened. DOS refuses to open a read-only file for writing, but
  // not every DOS does (DOSBox's FAT driver opens one): the attribute
  // decides. A folder or a label is no event file.
  dos_registers attributes{DOS_FN_ATTRIBUTES << 8, 0, 0, offset_of(path), 0, 0};
  std::uint8_t refused = 0;
  if (dos_call(attributes)) {
    if ((attributes.cx & (FOLDER | LABEL)) != 0)
      refused = NOT_REGULAR;
    else if ((attributes.cx & READ_ONLY) != 0)
      refused = MARKED_READ_ONLY;
  }
  if (handle == 0) return failed(refused != 0 ? refused : error);
  // A device such as CON or NUL (NUL.EVT too: DOS ignores a device's
  // extension) is closed before a byte is read or written.
  const bool device = is_device(handle);
  if (device && refused == 0) refused = NOT_REGULAR;
  file_offset end = refused != 0 ? -1 : seek(handle, 0, 2);
  if (end < 0) {
    const std::uint8_t why = refused != 0 ? refused : last_error;
    close_file(handle);
    return failed(why);
  }
  file->take(handle, end, path, mode);
  event_ = file;
  event.file = file;
  event.owner.size = 0;
  event.group.size = 0;
  event.permissions = 0;
  // DOS gives a file one name.
  event.links = 1;
  // The full name as DOS makes it: drive, folders, an 8.3 name in capitals.
  static_assert(sizeof event.full_name >= 128, "function 60h writes up to 128 bytes");
  dos_registers r{DOS_FN_TRUENAME << 8, 0, 0, 0, offset_of(path), offset_of(event.full_name)};
  // Without it, the drive is the one the name gives.
  if (!dos_call(r)) event.full_name[0] = '\0';
  file->drive = drive_of(event.full_name[0] != '\0' ? event.full_name : path);
  return true;
}

bool dos_file_system::has_name(const char* path) {
  dos_registers attributes{DOS_FN_ATTRIBUTES << 8, 0, 0, offset_of(path), 0, 0};
  return dos_call(attributes);
}

disk_file* dos_file_system::create_new(const char* path, const locked_file&) {
  dos_file* file = first_closed(files_);
  if (file == nullptr) {
    failed(DOS_TOO_MANY_OPEN_FILES);
    return nullptr;
  }
  // Function 5Bh makes a new file and fails where any file or device is;
  // DOSBox makes one beside a label of the same name.
  dos_registers r{DOS_FN_CREATE_NEW << 8, 0, 0, offset_of(path), 0, 0};
  if (!dos_call(r)) {
    // A folder that takes no new entry is no room. DOSBox answers "file
    // not found", which nothing else at a name whose folder is there can
    // mean; MS-DOS answers "access denied", as for a refused file, so the
    // root's entries are counted.
    failed(r.ax == DOS_FILE_NOT_FOUND || (r.ax == DOS_ACCESS_DENIED && root_full(path)) ? FOLDER_FULL : r.ax);
    return nullptr;
  }
  file->take(r.ax, 0, path, OPEN_READ_WRITE);
  return file;
}

find_result dos_file_system::open_existing(const char* path, const locked_file&,
                                           disk_file*& found) {
  dos_file* file = first_closed(files_);
  if (file == nullptr) {
    failed(DOS_TOO_MANY_OPEN_FILES);
    return FILE_UNREADABLE;
  }
  // A label is no file: where only a label has the name, nothing does. A
  // folder at the name is no journal, and is left alone.
  dos_registers attributes{DOS_FN_ATTRIBUTES << 8, 0, 0, offset_of(path), 0, 0};
  if (!dos_call(attributes)) {
    if (attributes.ax == DOS_FILE_NOT_FOUND || attributes.ax == DOS_PATH_NOT_FOUND) return FILE_ABSENT;
    failed(attributes.ax);
    return FILE_UNREADABLE;
  }
  if ((attributes.cx & LABEL) != 0) return FILE_ABSENT;
  if ((attributes.cx & FOLDER) != 0) return FILE_NOT_REGULAR;
  // A file marked read-only is opened for reading, as DOS opens one
  // (DOSBox's FAT driver would open it for writing): the run can judge it
  // and play it back. Where the run writes over its own leftover or
  // removes it, the mark goes first.
  std::uint16_t error = 0;
  const bool read_only = (attributes.cx & READ_ONLY) != 0;
  std::uint16_t mode = read_only ? OPEN_READ : OPEN_READ_WRITE;
  std::uint16_t handle = open_file(path, mode, error);
  if (handle == 0 && error == DOS_ACCESS_DENIED && !read_only) handle = open_file(path, mode = OPEN_READ, error);
  if (handle == 0) {
    if (error == DOS_FILE_NOT_FOUND || error == DOS_PATH_NOT_FOUND) return FILE_ABSENT;
    failed(error);
    return FILE_UNREADABLE;
  }
  if (is_device(handle)) {
    close_file(handle);
    return FILE_NOT_REGULAR;
  }
  file_offset end = seek(handle, 0, 2);
  if (end < 0) {
    const std::uint8_t why = last_error;
    close_file(handle);
    failed(why);
    return FILE_UNREADABLE;
  }
  file->take(handle, end, path, mode);
  if (read_only) file->marked(static_cast<std::uint8_t>(attributes.cx));
  found = file;
  return FILE_FOUND;
}

// DOS removes no open file; it runs one program at a time, so no other run
// can take the name between the close and the removal.
bool dos_file_system::remove(disk_file& file, const char* path) {
  // Only files this file system opened come here.
  dos_file& found = static_cast<dos_file&>(file);
  if (!found.unmark()) {
    file.close();
    return false;
  }
  file.close();
  dos_registers r{DOS_FN_DELETE << 8, 0, 0, offset_of(path), 0, 0};
  return dos_call(r) || failed(r.ax);
}

// DOS has no call for a folder: a file's commit writes its folder entry.
bool dos_file_system::sync_folder(const char*) { return true; }

bool dos_file_system::room_for(const char* path, file_offset bytes) {
  // The bytes are the journal's and the event file's growth. Only a
  // rewrite that moves the bytes after the entries makes the file longer,
  // and its journal saves the whole file: what passes that journal's size
  // is growth, which fills the file's last cluster first. The journal's
  // name is as long as the file's.
  const file_offset size = event_ != nullptr ? event_->size() : 0;
  const file_offset whole = journal_size(name_in_folder(path), journal_ranges{size, size}, size);
  const file_offset growth = bytes > whole ? bytes - whole : 0;
  return room_on(drive_of(path), size, size + growth, bytes - growth);
}

failure_kind dos_file_system::last_failure() const {
  switch (last_error) {
    case DOS_DISK_FULL:
    case FOLDER_FULL:
      return FAILURE_NO_ROOM;
    case DOS_ACCESS_DENIED:
    case DOS_WRITE_PROTECTED:
    case MARKED_READ_ONLY:
      return FAILURE_REFUSED;
    case DOS_FILE_EXISTS:
      return FAILURE_NAME_TAKEN;
    case DOS_SHARING_VIOLATION:
    case DOS_LOCK_VIOLATION:
      return FAILURE_BUSY;
    default:
      return FAILURE_OTHER;
  }
}

const char* dos_file_system::failure_text() const {
  for (const char* name = ERROR_NAMES; *name != '\0'; name += std::strlen(name) + 1) {
    if (static_cast<std::uint8_t>(*name) == last_error) return name + 1;
  }
  static char text[16];
  std::snprintf(text, sizeof text, "DOS error %d", last_error);
  return text;
}

// The longest file the run takes is the limit: past it, offsets fail.
file_offset dos_file_system::size_limit() const { return static_cast<file_offset>(SIZE_LIMIT); }

void dos_file_system::fill_random(unsigned char* bytes, std::size_t length) {
  // DOS has no random source: the date, the time to a hundredth of a
  // second and the BIOS timer ticks tell runs apart.
  dos_registers date{DOS_FN_GET_DATE << 8, 0, 0, 0, 0, 0};
  dos_registers time{DOS_FN_GET_TIME << 8, 0, 0, 0, 0, 0};
  dos_call(date);
  dos_call(time);
  std::uint16_t ticks_high = 0;
  std::uint16_t ticks_low = 0;
  asm volatile("int $0x1A" : "=c"(ticks_high), "=d"(ticks_low) : "a"(0) : "cc");
  std::uint32_t mix = (static_cast<std::uint32_t>(date.cx) << 16 | date.dx) ^
                      (static_cast<std::uint32_t>(time.cx) << 16 | time.dx) * 2654435761u ^
                      (static_cast<std::uint32_t>(ticks_high) << 16 | ticks_low) * 40503u;
  for (std::size_t i = 0; i < length; ++i) {
    mix = mix * 1103515245u + 12345u;
    bytes[i] = static_cast<unsigned char>(mix >> 24);
  }
}
