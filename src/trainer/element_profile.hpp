#pragma once

namespace landline {

// The 13 numbers of A-ELE.DTA, in file order.
struct ElementProfile {
  float dotUnits = 0;
  float dashUnits = 0;
  float longDashUnits = 0;
  float extraLongDashUnits = 0;
  float elementGapUnits = 0;
  float internalSpaceUnits = 0;
  float letterGapUnits = 0;
  float wordGapUnits = 0;
  float clickDownHz = 0;
  float clickDownTicks = 0;
  float clickUpHz = 0;
  float clickUpTicks = 0;
  float keyPort = 0;
};

}  // namespace landline
