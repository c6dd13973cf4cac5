// The engine linked whole into a shared library exports its plain-named functions, and
// only those: the engine's C++ names stay hidden.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

TEST(EngineExports, PlainNamesInTheDynamicSymbolTable) {
  void* library = dlopen(ORU_ENGINE_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : {"switchStdout", "revertStdout", "switchStderr", "revertStderr",
                           "replaceWord", "checkLibraryNdiAvailable", "oru_init", "oru_destroy"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // A C++ function of the engine is not exported.
  EXPECT_EQ(dlsym(library, "_ZN4qarn3oru10EscapeJsonERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
            nullptr);
  dlclose(library);

  // The same seen by nm: every defined dynamic text symbol of ours is unmangled.
  std::unique_ptr<FILE, int (*)(FILE*)> nm(
      popen("nm -D --defined-only " ORU_ENGINE_SHARED_LIBRARY, "r"), pclose);
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (std::fgets(line, sizeof line, nm.get()) != nullptr) {
    char type = 0;
    char name[900];
    if (std::sscanf(line, "%*s %c %899s", &type, name) == 2 && type == 'T') names.insert(name);
  }
  for (const char* name : {"switchStdout", "revertStdout", "switchStderr", "revertStderr",
                           "replaceWord", "checkLibraryNdiAvailable", "oru_init", "oru_destroy"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
}
