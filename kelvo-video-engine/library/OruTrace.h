#pragma once
// The engine's trace sink (the pipelines' "[address][name] text" lines) and diagnostic
// sink (the settings objects' bare lines). Both are disabled: nothing is written
// anywhere, and the macros below skip building the text. The traced texts include
// pipeline descriptions with stream keys, so the sinks must stay disabled in the product.
// Tests install one in-process capture hook, which alone enables both sinks.

#include <functional>
#include <string>

namespace qarn::oru {

enum class eOruSink { Trace, Diagnostic };

using OruSinkHook = std::function<void(eOruSink sink, const std::string& line)>;

// True only while a capture hook is installed.
bool sinkEnabled();

// Hand one line to the capture hook, if any (the line has no line end).
void writeTrace(const std::string& line);
void writeDiagnostic(const std::string& line);

// Installs the capture hook (an empty function removes it). The hook is called on the
// writing thread, one call at a time; removing it waits for a call under way.
void setSinkCaptureHook(OruSinkHook hook);

}  // namespace qarn::oru

// The text expression is evaluated only while a capture hook is installed.
#define ORU_TRACE(text)                                                   \
  do {                                                                    \
    if (::qarn::oru::sinkEnabled()) ::qarn::oru::writeTrace(text);        \
  } while (0)

#define ORU_DIAGNOSTIC(text)                                              \
  do {                                                                    \
    if (::qarn::oru::sinkEnabled()) ::qarn::oru::writeDiagnostic(text);   \
  } while (0)
