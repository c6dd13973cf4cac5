/*
 * Diverts the process's standard streams into files and back, substitutes words in C strings, and
 * probes or starts the NDI runtime. A switch and its revert share one record per stream, and
 * nothing here locks those records, so calls for the same stream must not overlap. The probe opens
 * the runtime by name at the time of the call, while oru_init and oru_destroy use symbols settled
 * when the engine was loaded, so the two can give different answers.
 */
#include "OruExports.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "OruTrace.h"
#include "ndi_api.h"

// The NDI runtime's entry points, bound weakly: null when no runtime was loaded with us.
extern "C" bool NDIlib_initialize(void) __attribute__((weak));
extern "C" void NDIlib_destroy(void) __attribute__((weak));

namespace {

// What a switch remembers until its revert; -1 when no switch is pending.
struct StreamRecord {
  fpos_t position;
  int savedDescriptor = -1;
};

StreamRecord gStdoutRecord;
StreamRecord gStderrRecord;

FILE* switchStream(FILE* stream, int descriptor, StreamRecord& record, const char* path) {
  std::fflush(stream);
  std::memset(&record.position, 0, sizeof record.position);
  // The position is taken after the flush, so it counts text already printed, and before freopen,
  // which drops the old file.
  std::fgetpos(stream, &record.position);
  if (record.savedDescriptor != -1) close(record.savedDescriptor);
  // The duplicate has to exist before freopen closes the stream's current file; it keeps the old
  // target reachable.
  record.savedDescriptor = dup(descriptor);
  return std::freopen(path, "w", stream);
}

int revertStream(FILE* stream, int descriptor, StreamRecord& record) {
  if (record.savedDescriptor == -1) return -1;
  // Text still buffered belongs to the file switched to, so it is flushed before dup2 points the
  // descriptor elsewhere.
  std::fflush(stream);
  dup2(record.savedDescriptor, descriptor);
  close(record.savedDescriptor);
  record.savedDescriptor = -1;
  std::clearerr(stream);
  return std::fsetpos(stream, &record.position);
}

}  // namespace

extern "C" {

FILE* switchStdout(const char* path) { return switchStream(stdout, 1, gStdoutRecord, path); }

int revertStdout(void) { return revertStream(stdout, 1, gStdoutRecord); }

FILE* switchStderr(const char* path) { return switchStream(stderr, 2, gStderrRecord, path); }

int revertStderr(void) { return revertStream(stderr, 2, gStderrRecord); }

char* replaceWord(const char* text, const char* word, const char* replacement) {
  if (text == nullptr || word == nullptr || replacement == nullptr) return nullptr;
  const int32_t textLength = static_cast<int32_t>(std::strlen(text));
  const int32_t wordLength = static_cast<int32_t>(std::strlen(word));
  const int32_t replacementLength = static_cast<int32_t>(std::strlen(replacement));

  if (wordLength == 0) {
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(textLength) + 1));
    if (copy != nullptr) std::memcpy(copy, text, static_cast<size_t>(textLength) + 1);
    return copy;
  }

  int32_t matches = 0;
  for (int32_t i = 0; i < textLength;) {
    if (std::strncmp(text + i, word, static_cast<size_t>(wordLength)) == 0) {
      ++matches;
      i += wordLength;
    } else {
      ++i;
    }
  }

  // For "ab" with "b" replaced by "xyz" this is 2 + 1 * (3 - 1) + 1 = 5 bytes: "axyz" and its
  // terminator. The second scan must match exactly as the first did, or the writes would not fit
  // this size.
  const int32_t size = textLength + matches * (replacementLength - wordLength) + 1;
  char* result = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (result == nullptr) return nullptr;

  char* out = result;
  for (int32_t i = 0; i < textLength;) {
    if (std::strncmp(text + i, word, static_cast<size_t>(wordLength)) == 0) {
      std::memcpy(out, replacement, static_cast<size_t>(replacementLength));
      out += replacementLength;
      i += wordLength;
    } else {
      *out++ = text[i++];
    }
  }
  *out = '\0';
  return result;
}

bool checkLibraryNdiAvailable(std::string* version) {
  try {
    void* library = dlopen(ORU_NDI_RUNTIME_FILE_NAME, RTLD_LAZY);
    if (library == nullptr) {
      const char* error = dlerror();
      ORU_TRACE(std::string("NDI is unavailable : ") + (error ? error : ""));
      return false;
    }
    // Clears any older error, so that a message read after dlsym belongs to dlsym.
    dlerror();
    using VersionFunction = const char* (*)();
    auto versionFunction = reinterpret_cast<VersionFunction>(dlsym(library, "NDIlib_version"));
    if (versionFunction == nullptr) {
      const char* error = dlerror();
      ORU_TRACE(std::string("NDI is available, but couldn't load symbols! ") + (error ? error : ""));
      dlclose(library);
      return false;
    }
    const char* text = versionFunction();
    // Copied before dlclose, since the text may lie inside the library being unloaded.
    const std::string fullVersion = text ? text : "";
    ORU_TRACE("NDI is available (" + fullVersion + ")");
    dlclose(library);
    if (version != nullptr) {
      *version = fullVersion.size() > 4 ? fullVersion.substr(fullVersion.size() - 5) : std::string();
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool oru_init(void) {
  if (NDIlib_initialize == nullptr) return false;
  return NDIlib_initialize();
}

void oru_destroy(void) {
  if (NDIlib_destroy != nullptr) NDIlib_destroy();
}

}  // extern "C"
