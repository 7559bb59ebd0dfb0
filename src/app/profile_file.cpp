#include "app/profile_file.hpp"

#include "trainer/trainer.hpp"

namespace landline {

void readElementProfile(Trainer& t) {
  ElementProfile& p = t.profile;
  // The file's order. The numbers come in requests of 4, 4, 2, 2 and 1; each read goes on
  // where the last one stopped, so the file's layout of lines and commas does not matter.
  float* const fields[] = {
      &p.dotUnits,        &p.dashUnits,          &p.longDashUnits,  &p.extraLongDashUnits,
      &p.elementGapUnits, &p.internalSpaceUnits, &p.letterGapUnits, &p.wordGapUnits,
      &p.clickDownHz,     &p.clickDownTicks,     &p.clickUpHz,      &p.clickUpTicks,
      &p.keyPort};
  t.m.openTextFile("A-ELE.DTA");
  constexpr int kRequestSizes[] = {4, 4, 2, 2, 1};
  float* const* field = fields;
  for (int count : kRequestSizes) {
    for (int i = 0; i < count; ++i) **field++ = t.m.readFileNumber();
  }
  t.m.closeTextFile();
}

}  // namespace landline
