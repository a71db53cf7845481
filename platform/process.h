#pragma once
// What the command line sets up for its process once, at its start. The filter inside a host
// never calls these: the host owns its process.

namespace norvix::platform {

// Bits of StandardStreams: the standard descriptors that were not open at start.
enum StandardStream : unsigned { kStdinWasClosed = 1u, kStdoutWasClosed = 2u, kStderrWasClosed = 4u };

// Opens the null device on each of descriptors 0, 1 and 2 that is not open, so that no file the
// program opens later takes its number (and a read of "standard input" reads a VOB file). The
// bits of those that were closed.
unsigned open_missing_standard_streams();

// Puts standard input, output and error in binary mode where the system has a text mode (on
// Windows a "\n" written becomes "\r\n" and a byte 0x1A read ends the input): the frames burn
// passes through arrive whole, and what the program prints is the same bytes on every system.
void use_binary_standard_streams();

// Removes the staged files of the writes under way when SIGINT, SIGTERM, SIGHUP, SIGQUIT or
// SIGPIPE ends the process, then lets the signal end it as it would have. Signals that are
// ignored or caught by then keep their handling; a handler installed later (Ctrl-C that stops
// a job cleanly) takes over its signal until it gives it back.
void remove_staged_files_on_signals();

// A write beyond the file-size limit (ulimit -f) fails with "File too large" instead of ending
// the process, so that it is reported and its staged file removed.
void fail_writes_beyond_file_size_limit();

}  // namespace norvix::platform
