/*
 * Loads sound libraries at run time and finds their functions by name, either failure becoming a
 * std::runtime_error; the accessors at the end chain both steps and keep the filled table in a
 * static.
 */
#include "devices/audio/sound_library.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "devices/audio/alsa_library.hpp"
#include "devices/audio/pipewire_library.hpp"
#include "devices/audio/pulse_library.hpp"

namespace landline {

void* openSoundLibrary(const char* what, const char* soname) {
  // Never closed: a library's threads and plugins may outlive the sink that opened it.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw std::runtime_error(std::string(what) + ": " + soname + " not found");
  return library;
}

void* soundLibraryFunction(void* library, const char* what, const char* soname, const char* name) {
  void* address = dlsym(library, name);
  if (!address) {
    throw std::runtime_error(std::string(what) + ": " + soname + " has no " + name);
  }
  return address;
}

// The table is handed out only once every lookup has succeeded, so one missing function throws and
// leaves no half-filled table behind.
LANDLINE_LIBRARY_ACCESSOR(PulseLibrary, LANDLINE_PULSE_FUNCTIONS, libpulse, "PulseAudio",
                          "libpulse.so.0")
LANDLINE_LIBRARY_ACCESSOR(PipeWireLibrary, LANDLINE_PIPEWIRE_FUNCTIONS, libpipewire, "PipeWire",
                          "libpipewire-0.3.so.0")
LANDLINE_LIBRARY_ACCESSOR(AlsaLibrary, LANDLINE_ALSA_FUNCTIONS, libasound, "ALSA", "libasound.so.2")

}  // namespace landline
