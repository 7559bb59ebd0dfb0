#pragma once

#include <cstring>

// The sound libraries are opened at run time, only the one of the device in use: a program
// that plays through PulseAudio does not map PipeWire's and ALSA's, and one run with
// --audio null maps none. Each library is a table of its functions, typed from its own
// headers, filled once by the first sink that needs it.

namespace landline {

// Opens the library `soname` (kept open for the rest of the program); throws
// std::runtime_error "WHAT: SONAME not found", which a sink reports as it reports a server
// that is not there.
void* openSoundLibrary(const char* what, const char* soname);
// The address of `name` in it; throws when the library has no such function.
void* soundLibraryFunction(void* library, const char* what, const char* soname, const char* name);

}  // namespace landline

// Declares, in a header that has included the library's own headers, the table type NAME
// with one pointer per function of the list FUNCTIONS(X), each named as the function is.
#define LANDLINE_LIBRARY_POINTER(f) decltype(&::f) f = nullptr;
#define LANDLINE_LIBRARY_TABLE(Name, FUNCTIONS) \
  struct Name {                                 \
    FUNCTIONS(LANDLINE_LIBRARY_POINTER)         \
  }

// Defines `const NAME& ACCESSOR()`, which opens the library at its first call (again after a
// call that threw) and afterwards only returns the table.
#define LANDLINE_LIBRARY_RESOLVE(f)                                              \
  {                                                                              \
    void* address = ::landline::soundLibraryFunction(library, what, soname, #f); \
    std::memcpy(static_cast<void*>(&table.f), &address, sizeof address);         \
  }
#define LANDLINE_LIBRARY_ACCESSOR(Name, FUNCTIONS, accessor, whatText, sonameText) \
  const Name& accessor() {                                                         \
    static const Name loaded = [] {                                                \
      const char* what = whatText;                                                 \
      const char* soname = sonameText;                                             \
      void* library = ::landline::openSoundLibrary(what, soname);                  \
      Name table;                                                                  \
      static_assert(sizeof(void*) == sizeof(&::landline::openSoundLibrary));       \
      FUNCTIONS(LANDLINE_LIBRARY_RESOLVE)                                          \
      return table;                                                                \
    }();                                                                           \
    return loaded;                                                                 \
  }
