#pragma once

#include <string>

// The service pipe: the line START before a stream is launched and STOP after the streams
// were stopped, for whatever service reads the path. The bytes are those of the shell's
// `echo` ("START\n", "STOP\n"), which readers rely on.
//
// The writer never creates the path, never follows a symbolic link at it, never blocks
// (a FIFO without reader or with a full buffer loses the line) and never lets a reader
// that went away end the process with SIGPIPE.

extern const char* const kServicePipePath;  // "/tmp/kelvo_service_pipe"

enum class ServiceLine { kStart, kStop };

enum class ServicePipeResult {
  kWritten,     // the whole line went out
  kMissing,     // nothing at the path
  kNoReader,    // a FIFO nobody reads
  kSymlink,     // a symbolic link at the path, not followed
  kOpenFailed,  // any other refusal to open (a folder, no permission, ...)
  kNotAllowed,  // neither a FIFO nor a regular file of ours with a single link
  kPipeFull,    // the reader does not keep up: line dropped
  kReaderGone,  // the reader closed before the line went out
  kWriteFailed  // any other write failure, or a short write
};

// What the result means, for diagnostics.
const char* ServicePipeResultText(ServicePipeResult result);

// Opens the path (write only, non-blocking, no link followed, never created) and writes
// the line into it (WriteServiceLineTo).
ServicePipeResult WriteServiceLine(const std::string& path, ServiceLine line);

// The line into an open descriptor: a FIFO gets it as it is; a regular file owned by the
// effective user with one link is truncated first; anything else is left alone. One
// write, with SIGPIPE held back in the calling thread and a SIGPIPE the write raised
// consumed. The descriptor stays open.
ServicePipeResult WriteServiceLineTo(int fd, ServiceLine line);
