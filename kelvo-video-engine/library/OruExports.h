#pragma once
// Functions the engine library exports under plain (unmangled) symbol names for a host
// program or a test harness. Nothing in the engine calls them.
#include <cstdio>
#include <string>

#include "OruCommon.h"

extern "C" {

// Reopens standard output onto `path` (mode "w") after remembering its position and a
// duplicate of its descriptor; returns what freopen returned (null on failure). A second
// switch before the revert replaces the remembered state (the older duplicate is closed).
ORU_EXPORT FILE* switchStdout(const char* path);
// Puts the remembered descriptor back and restores the position; returns the result of
// fsetpos (0 on success; -1 when standard output was not seekable). Without a pending
// switch it does nothing and returns -1.
ORU_EXPORT int revertStdout(void);
// The same for standard error, with a record of its own.
ORU_EXPORT FILE* switchStderr(const char* path);
ORU_EXPORT int revertStderr(void);

// A malloc'd copy of `text` with every non-overlapping occurrence of `word` (scanned left
// to right) replaced by `replacement`; the caller frees it. An empty word gives a plain
// copy; a null argument or a failed allocation gives null.
ORU_EXPORT char* replaceWord(const char* text, const char* word, const char* replacement);

// Whether the NDI runtime can be opened and answers "NDIlib_version"; stores in `version`
// (may be null) the last five characters of its version text, or "" for a text of four
// characters or fewer. Never throws.
ORU_EXPORT bool checkLibraryNdiAvailable(std::string* version);

// NDIlib_initialize() / NDIlib_destroy() of the NDI runtime bound at load time. Without
// the runtime, oru_init answers false and oru_destroy does nothing.
ORU_EXPORT bool oru_init(void);
ORU_EXPORT void oru_destroy(void);

}  // extern "C"
