// What the run tells on the error stream: one line for each thing that
// went wrong or that the user must know, in one form everywhere,
// "dayturn: WHAT: WHY". Standard output keeps the run's own messages.
//
// Every text a line can hold is named here, once, and listed in
// ERROR_LINES with the platforms that can print it: the manuals are
// checked against that list, so a line added or changed here shows where
// a manual no longer tells it.
#ifndef DAYTURN_ROLLER_DIAGNOSTIC_H
#define DAYTURN_ROLLER_DIAGNOSTIC_H

#include <cstddef>

#include "roller/file_services.h"

// The bytes of the longest line the run writes on the error stream, its
// terminator counted: a full name, the system's words up to 150 bytes and
// the longest of the run's own words fit, and so do the name as the user
// typed it and words that quote a full name; a longer line loses its end.
inline constexpr std::size_t ERROR_LINE_SIZE = FULL_NAME_SIZE + 512;

// The command line.
inline constexpr const char* UNKNOWN_OPTION_FORM = "dayturn: unrecognized option '%s'";
inline constexpr const char* IGNORED_TEXT = "ignored: a run takes one event file";
inline constexpr const char* MORE_FORM = "dayturn: %s and %d more: %s";
inline constexpr const char* NAME_TOO_LONG_TEXT = "the name is too long";
inline constexpr const char* NOT_UTF16_TEXT = "the name is not valid UTF-16";

// The open and the load.
inline constexpr const char* THERE_IS_FORM = " (there is %s)";
inline constexpr const char* WAITING_TEXT = "waiting for the program that holds it locked";
inline constexpr const char* WAITING_OPEN_TEXT = "waiting for the program that holds it open";
inline constexpr const char* KEPT_LOCKED_TEXT = "another program kept it locked; the file is as it was";
inline constexpr const char* LINE_LONG_FORM = "line %d: %d characters, at most %d";
inline constexpr const char* LINE_NUL_FORM = "line %d: holds a NUL byte";
inline constexpr const char* NETWORK_SHARE_TEXT =
    "on a network share: safe from a crash only as far as the server keeps what it is sent";
inline constexpr const char* DRY_RUN_HELD_TEXT =
    "a run would act on what is here first; nothing was written";

// The journal found at a run's start.
inline constexpr const char* JOURNAL_IN_USE_TEXT = "another program holds this journal open";
inline constexpr const char* JOURNAL_OTHER_VERSION_TEXT = "a journal of another version of dayturn";
inline constexpr const char* JOURNAL_IMPOSSIBLE_FORM =
    "a journal of dayturn with %s, which no run of this version writes";
inline constexpr const char* JOURNAL_UNTRUSTED_FORM = "may be a rewrite cut short; %s is not trusted: %s";
inline constexpr const char* EARLIER_FOREIGN_TEXT =
    "an earlier version's journal of a file of another name";
inline constexpr const char* CHANGED_NOTHING_TEXT = "; this run changed nothing";
inline constexpr const char* CHANGED_NOTHING_MORE_TEXT = "; the run changed nothing more";
inline constexpr const char* UNDONE_FIRST_TEXT =
    "an interrupted rewrite was undone first: the file is back as that run found it";
inline constexpr const char* PUT_BACK_NOT_RETIRED_TEXT =
    "; the file was put back from this journal of an interrupted rewrite, which cannot be retired";

// What holds the journal's name, which stops a rewrite that needs it.
inline constexpr const char* HELD_NOT_REGULAR_TEXT =
    "not a regular file, it holds the journal's name; the file is as it was";
inline constexpr const char* HELD_FOREIGN_TEXT =
    "the journal of a file of another name holds this name; the file is as it was";
inline constexpr const char* HELD_OTHER_FILE_TEXT =
    "not a journal of dayturn, it holds the journal's name; the file is as it was";

// The rewrite, each after the system's words for what failed.
inline constexpr const char* SIZE_LIMIT_TEXT =
    "the rewrite would pass the file-size limit; the file is as it was";
inline constexpr const char* WITHOUT_JOURNAL_TEXT = "rewritten without a journal: ";
inline constexpr const char* NO_FULL_NAME_TEXT =
    "the system tells no full name of it to name a journal after";
inline constexpr const char* NO_JOURNAL_NAME_TEXT = "its full name leaves no room for a journal's";
inline constexpr const char* NAME_TOO_LONG_FOR_JOURNAL_TEXT = "its name is longer than a journal holds";
inline constexpr const char* FILE_TOO_LONG_FOR_JOURNAL_TEXT = "it is longer than a journal holds";
inline constexpr const char* LINKS_FORM =
    "it has %d links, and a run through another of them would not find its journal; the file is "
    "as it was";
inline constexpr const char* NO_ROOM_JOURNAL_TEXT = "; no room for its journal, the file is as it was";
inline constexpr const char* JOURNAL_NOT_MADE_TEXT = "; its journal cannot be made, the file is as it was";
inline constexpr const char* JOURNAL_NOT_WRITTEN_TEXT =
    "; its journal cannot be written, the file is as it was";
inline constexpr const char* FOLDER_NOT_SYNCED_TEXT =
    "; its journal's folder cannot be synced, the file is as it was";
inline constexpr const char* NOT_READ_FOR_JOURNAL_TEXT =
    "; it cannot be read for its journal, the file is as it was";
inline constexpr const char* NO_CUT_TEXT =
    "; a rewrite that changes its length could not be undone, the file is as it was";
inline constexpr const char* NO_ROOM_SURE_TEXT = "; no room is sure for the rewrite, the file is as it was";
inline constexpr const char* LEFTOVER_NOT_REUSED_TEXT =
    "; this leftover journal cannot be written over, the file is as it was";
inline constexpr const char* NOT_RETIRED_UNSURE_TEXT =
    "; the file was rewritten and synced, but its journal cannot be retired: the next run keeps "
    "the rewrite or undoes it, as far as the journal reached the disk";
inline constexpr const char* NOT_RETIRED_TEXT = "; the journal cannot be retired";
inline constexpr const char* AS_IT_WAS_TEXT = "; the file is as it was";
inline constexpr const char* MAY_BE_DAMAGED_TEXT = "; rewritten without a journal, the file may be damaged";
inline constexpr const char* WHOLE_TEXT = "; the file holds its old entries or its new, whole";
inline constexpr const char* PUT_BACK_TEXT = "; the file was put back as it was";
inline constexpr const char* STAYS_TEXT = "; its journal stays to put it back at the next run";
inline constexpr const char* CLOSE_FAILED_TEXT = "; the file was written and synced, its close failed";

// The platforms a line can be printed on.
inline constexpr unsigned ON_LINUX = 1;
inline constexpr unsigned ON_WINDOWS = 2;
inline constexpr unsigned ON_DOS = 4;
inline constexpr unsigned ON_ALL = ON_LINUX | ON_WINDOWS | ON_DOS;

// One text of the error stream: a form with %s and %d for what it is
// told with, or words that follow the name or the system's words.
struct error_line {
  const char* text;
  unsigned platforms;
};

// Every text of the error stream, but the system's own words and the line
// after the usage line that says where the help is (each platform's).
inline constexpr error_line ERROR_LINES[] = {
    {UNKNOWN_OPTION_FORM, ON_ALL},
    {IGNORED_TEXT, ON_ALL},
    {MORE_FORM, ON_ALL},
    {NAME_TOO_LONG_TEXT, ON_ALL},
    {NOT_UTF16_TEXT, ON_WINDOWS},
    {THERE_IS_FORM, ON_ALL},
    {WAITING_TEXT, ON_LINUX | ON_WINDOWS},
    {WAITING_OPEN_TEXT, ON_WINDOWS},
    {KEPT_LOCKED_TEXT, ON_LINUX | ON_WINDOWS},
    {LINE_LONG_FORM, ON_ALL},
    {LINE_NUL_FORM, ON_ALL},
    {NETWORK_SHARE_TEXT, ON_WINDOWS},
    {DRY_RUN_HELD_TEXT, ON_ALL},
    {JOURNAL_IN_USE_TEXT, ON_WINDOWS},
    {JOURNAL_OTHER_VERSION_TEXT, ON_ALL},
    {JOURNAL_IMPOSSIBLE_FORM, ON_ALL},
    {JOURNAL_UNTRUSTED_FORM, ON_LINUX | ON_WINDOWS},
    {EARLIER_FOREIGN_TEXT, ON_LINUX | ON_WINDOWS},
    {CHANGED_NOTHING_TEXT, ON_ALL},
    {CHANGED_NOTHING_MORE_TEXT, ON_ALL},
    {UNDONE_FIRST_TEXT, ON_ALL},
    {PUT_BACK_NOT_RETIRED_TEXT, ON_ALL},
    {HELD_NOT_REGULAR_TEXT, ON_ALL},
    {HELD_FOREIGN_TEXT, ON_ALL},
    {HELD_OTHER_FILE_TEXT, ON_ALL},
    {SIZE_LIMIT_TEXT, ON_LINUX},
    {WITHOUT_JOURNAL_TEXT, ON_ALL},
    {NO_FULL_NAME_TEXT, ON_LINUX | ON_WINDOWS},
    {NO_JOURNAL_NAME_TEXT, ON_ALL},
    {NAME_TOO_LONG_FOR_JOURNAL_TEXT, ON_LINUX | ON_WINDOWS},
    {FILE_TOO_LONG_FOR_JOURNAL_TEXT, ON_ALL},
    {LINKS_FORM, ON_LINUX | ON_WINDOWS},
    {NO_ROOM_JOURNAL_TEXT, ON_ALL},
    {JOURNAL_NOT_MADE_TEXT, ON_ALL},
    {JOURNAL_NOT_WRITTEN_TEXT, ON_ALL},
    {FOLDER_NOT_SYNCED_TEXT, ON_LINUX | ON_WINDOWS},
    {NOT_READ_FOR_JOURNAL_TEXT, ON_ALL},
    {NO_CUT_TEXT, ON_DOS},
    {NO_ROOM_SURE_TEXT, ON_LINUX | ON_WINDOWS},
    {LEFTOVER_NOT_REUSED_TEXT, ON_ALL},
    {NOT_RETIRED_UNSURE_TEXT, ON_ALL},
    {NOT_RETIRED_TEXT, ON_ALL},
    {AS_IT_WAS_TEXT, ON_ALL},
    {MAY_BE_DAMAGED_TEXT, ON_ALL},
    {WHOLE_TEXT, ON_ALL},
    {PUT_BACK_TEXT, ON_ALL},
    {STAYS_TEXT, ON_ALL},
    {CLOSE_FAILED_TEXT, ON_ALL},
};

// Writes "dayturn: subject: text" as one line on the error stream.
void tell(const char* subject, const char* text);

// Writes "dayturn: subject: first" and then second as one line.
void tell(const char* subject, const char* first, const char* second);

// Writes "dayturn: subject and more more: text": what a line tells of
// several arguments.
void tell_more(const char* subject, int more, const char* text);

// Writes the line that refuses option, one this program does not know.
void tell_unknown_option(const char* option);

// Writes line and a line end on the error stream, once standard output has
// been written out, so that the two keep their order where they meet; each
// platform has its own.
void write_error_line(const char* line);

#endif
