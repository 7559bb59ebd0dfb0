#include "console/machine.hpp"

namespace landline {

float Machine::secondsSinceMidnight() { return 0; }
std::string Machine::timeOfDayText() { return "00:00:00"; }
void Machine::randomize(float) {}
float Machine::nextRandom() { return 0; }
void Machine::openTextFile(const std::string&) { fail("File not found", "openTextFile"); }
void Machine::closeTextFile() {}
bool Machine::atEndOfFile() { return true; }
std::string Machine::readFileChar() { fail("Input past end of file", "readFileChar"); }
std::string Machine::readFileLine() { fail("Input past end of file", "readFileLine"); }
float Machine::readFileNumber() { fail("Input past end of file", "readFileNumber"); }
int Machine::portIn(float) { return 0; }
void Machine::portOut(float, float) {}
ModemLines* Machine::linesAt(int) { return nullptr; }
TextFile::~TextFile() = default;
void TextFile::close() {}

}  // namespace landline
