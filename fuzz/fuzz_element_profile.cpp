// readElementProfile over any A-ELE.DTA, through a headless machine and a real file: it
// fills the profile with 13 finite numbers and closes the file, or ends with one of the
// failures a reader of numbers may end with.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/profile_file.hpp"
#include "console/failure.hpp"
#include "fuzz_check.hpp"
#include "tools/headless_machine.hpp"
#include "trainer/trainer.hpp"

using namespace landline;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The profile is read from the current folder: a folder of our own.
  static std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "landline-fuzz-XXXXXX");
    return std::string(mkdtemp(pattern.data()));
  }();
  std::filesystem::current_path(folder);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out("A-ELE.DTA", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  testing::HeadlessMachine h;
  Trainer t{h.m};
  std::string failure = testing::failureOf([&] { readElementProfile(t); });
  if (failure.empty()) {
    const ElementProfile& p = t.profile;
    for (float v : {p.dotUnits, p.dashUnits, p.longDashUnits, p.extraLongDashUnits,
                    p.elementGapUnits, p.internalSpaceUnits, p.letterGapUnits, p.wordGapUnits,
                    p.clickDownHz, p.clickDownTicks, p.clickUpHz, p.clickUpTicks, p.keyPort}) {
      FUZZ_CHECK(std::isfinite(v));
    }
    FUZZ_CHECK(!h.file().isOpen());
  } else {
    FUZZ_CHECK(failure == "Input past end of file" || failure == kOverflow ||
               failure == kLineBufferOverflow);
  }
  return 0;
}
