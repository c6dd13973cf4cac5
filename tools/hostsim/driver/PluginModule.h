// The plug-in module as the host loads it: the file opened with the dynamic loader and its
// six entry points looked up by name. A module is never unloaded: its threads may still
// run when the host is done with it.
#pragma once

#include <memory>
#include <string>

#include "hostsdk/ACF.h"

namespace hostsim {

struct EntryPoints {
  ACFRegisterPluginProc registerPlugin = nullptr;
  ACFRegisterComponentProc registerComponent = nullptr;
  ACFGetClassFactoryProc getClassFactory = nullptr;
  ACFCanUnloadNowProc canUnloadNow = nullptr;
  ACFStartupProc startup = nullptr;
  ACFShutdownProc shutdown = nullptr;
};

class PluginModule {
 public:
  // Opens the module (RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) and finds all six entry
  // points. Null on failure, with the reason in *error: the loader's message for a file
  // that cannot be loaded, the name of the first missing entry point otherwise.
  static std::unique_ptr<PluginModule> load(const std::string& path, std::string* error);

  const std::string& path() const { return mPath; }
  const EntryPoints& entryPoints() const { return mEntryPoints; }

 private:
  PluginModule(std::string path, void* handle, const EntryPoints& entryPoints)
      : mPath(std::move(path)), mHandle(handle), mEntryPoints(entryPoints) {}

  std::string mPath;
  void* mHandle;  // kept open for the life of the process
  EntryPoints mEntryPoints;
};

}  // namespace hostsim
