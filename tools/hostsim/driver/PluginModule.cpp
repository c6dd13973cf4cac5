/*
 * Opens a shared library and resolves its entry points into a table of function pointers. load()
 * hands out an object only when the whole table is filled, so callers can use the pointers without
 * null tests.
 */
#include "PluginModule.h"

#include <dlfcn.h>

namespace hostsim {

namespace {

template <typename Proc>
bool find(void* handle, const char* name, Proc& proc, const std::string& path, std::string* error) {
  // Clears any older loader error, so the reason fetched after a failed lookup belongs to this
  // name.
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    if (error) {
      const char* reason = dlerror();
      *error = path + ": entry point " + name + " not found" + (reason ? std::string(" (") + reason + ")" : "");
    }
    return false;
  }
  proc = reinterpret_cast<Proc>(symbol);
  return true;
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string* error) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    if (error) {
      const char* reason = dlerror();
      *error = "cannot load " + path + ": " + (reason ? reason : "unknown loader error");
    }
    return nullptr;
  }
  EntryPoints entry;
  // The || chain stops at the first failed lookup, so *error names that entry point and is not
  // overwritten by later ones.
  if (!find(handle, "ACFRegisterPlugin", entry.registerPlugin, path, error) ||
      !find(handle, "ACFRegisterComponent", entry.registerComponent, path, error) ||
      !find(handle, "ACFGetClassFactory", entry.getClassFactory, path, error) ||
      !find(handle, "ACFCanUnloadNow", entry.canUnloadNow, path, error) ||
      !find(handle, "ACFStartup", entry.startup, path, error) ||
      !find(handle, "ACFShutdown", entry.shutdown, path, error)) {
    // Not closed: whatever the module's initialisers started stays valid.
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<PluginModule>(new PluginModule(path, handle, entry));
}

}  // namespace hostsim
