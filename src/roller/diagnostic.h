// What the run tells on the error stream: one line for each thing that
// went wrong or that the user must know, in one form everywhere,
// "dayturn: WHAT: WHY". Standard output keeps the run's own messages.
#ifndef DAYTURN_ROLLER_DIAGNOSTIC_H
#define DAYTURN_ROLLER_DIAGNOSTIC_H

// Writes "dayturn: subject: text" as one line on the error stream.
void tell(const char* subject, const char* text);

// Writes "dayturn: subject: first" and then second as one line.
void tell(const char* subject, const char* first, const char* second);

// Writes line and a line end on the error stream; each platform has its
// own.
void write_error_line(const char* line);

#endif
