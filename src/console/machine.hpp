#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/failure.hpp"
#include "console/file_system.hpp"
#include "console/keyboard.hpp"
#include "console/modem_lines.hpp"
#include "console/progress_file.hpp"
#include "console/screen.hpp"
#include "console/sound_sink.hpp"
#include "console/sounder.hpp"
#include "console/terminal.hpp"
#include "console/text_file.hpp"
#include "console/time_source.hpp"
#include "console/wire_link.hpp"

namespace landline {

// Opens the modem lines of serial port 1 or 2 (nullptr when there is none).
using PortOpener = std::function<std::unique_ptr<ModemLines>(int port)>;

// The machine the trainer runs on: the console models and the devices behind them. Every
// operation the trainer uses is a member here; each public one is followed by a step
// boundary, where noted function keys are serviced and Ctrl-Break takes effect.
class Machine {
 public:
  Machine(Terminal& terminal, SoundSink& sound, TimeSource& clock, FileSystem& files,
          PortOpener openPort = {});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();

  // Text screen
  void keyLineOff();
  void clearRegion();
  void setPrintRegion(float top, float bottom);
  void resetPrintRegion();
  void moveCursor(float row, float column);
  int readCursorRow();
  int readCursorColumn();
  SavedCursor saveCursor();
  void restoreCursor(const SavedCursor& saved);
  void printText(std::string_view text, bool lineEnd);
  void printNumber(float value, bool lineEnd);
  void printTab(float column);
  void printFormatted(std::string_view format, std::initializer_list<double> values);
  void setColors(float foreground, float background);

  // Keyboard and events
  std::string pollKey();
  std::string inputTextItem();
  // The line input of a number question: the item's value as a single, nothing for an empty
  // item. A value beyond the range of a single is refused with "Overflow" and asked again.
  std::optional<float> inputNumberItem();
  void bindFunctionKey(int n, Keyboard::Handler handler);
  void enableFunctionKey(int n);
  void serviceKeyEvents();
  // Waits for one key string of the type-ahead buffer and takes it.
  std::string waitKey();
  // Whether a key string waits in the type-ahead buffer, taking in what was typed.
  bool keyWaiting();
  // Whether this key string waits in the type-ahead buffer, behind others or not.
  bool keyTypedAhead(const std::string& key);

  // Program end
  [[noreturn]] void endProgram();

  // Speaker; `cue` tells a sounder what the sound is.
  void playSound(int frequencyHz, float durationTicks, SounderCue cue = SounderCue::None);
  // Sounds follow a hand key from now on (true) or a known timeline again (false). Only a hint
  // to the sound device, heard in no sound's timing: no step boundary follows, so it may be
  // called while unwinding.
  void keyingSound(bool on);
  // A listener of the moments the sounds handed over are heard, from now on.
  HeardListener listenToHeard() { return HeardListener(sound.heardLog()); }

  // Clock and random numbers
  float secondsSinceMidnight();
  std::string timeOfDayText();
  // The local date and time to the second, "2026-05-01 14:03:22".
  std::string dateTimeText();
  void randomize(float seed);
  float nextRandom();

  // Text file number 1
  void openTextFile(const std::string& name);
  // Where openTextFile looks for a plain name missing in the current folder (set up once).
  void setDataFolder(const std::string& folder);
  void closeTextFile();
  bool atEndOfFile();
  std::string readFileChar();
  std::string readFileLine();
  // A line of at most `most` bytes; one longer is given up at once, the rest unread
  // (tooLong). `ended`: a line end ended it.
  std::string readFileLineUpTo(std::size_t most, bool& tooLong, bool& ended);
  // Whether the text file is a regular file (not the console, a device or a pipe).
  bool fileIsRegular();
  float readFileNumber();

  // The progress record kept between runs (set up once; without one nothing is recorded).
  void setProgressFile(ProgressFile* record) { progress = record; }
  // "" or why the line could not be appended.
  std::string appendProgressLine(std::string_view line, std::string_view header);
  // The record line by line, in bounded memory.
  ProgressStatus readProgress(const ProgressLineSink& line);
  // The fist record beside it (set up once; without one no fist is recorded).
  void setFistFile(ProgressFile* record) { fistRecord = record; }
  bool hasFistFile() const { return fistRecord != nullptr; }
  std::string appendFistLine(std::string_view line, std::string_view header);

  // I/O ports of the serial adapters at 0x3F8 and 0x2F8
  int portIn(float address);
  void portOut(float address, float value);
  // Blocks until a read of this modem status register could find a change, a key string
  // waits, a live key is noted or the device's fault changes: the loop that reads the key
  // runs only when something can have happened. Or until untilSeconds (keyClockSeconds).
  void waitForPortOrKey(float address,
                        double untilSeconds = std::numeric_limits<double>::infinity());
  // A listener of the key behind this modem status register, from now on: its movements, each
  // timed by its source, taking nothing from any other listener. One that hears nothing for
  // every other address.
  KeyListener listenToKey(float address);
  // The monotonic time in seconds by which key movements are timed.
  double keyClockSeconds();
  // Manual keying starts or stops watching the key behind this modem status register. No
  // step boundary follows: the loop's way out calls it, also while an exception unwinds.
  void watchKey(float address, bool on);
  // Why the serial device behind this register cannot be used now, naming it; "" while it
  // works (and for every other address).
  std::string portFault(float address);
  // A bug behind this register (--keyer bug) makes its dots of these lengths.
  void setKeyDots(float address, double dotSeconds, double gapSeconds);
  // The key's line about how it makes its circuit (one side only for a bug); "" for none.
  std::string portNote(float address);

  // The sounder that follows what is heard (set up once; without one there is none).
  void setSounder(Sounder* line) { sounder = line; }
  // Lets the sounder go: a pause, the menu, a report before the program ends. No step
  // boundary follows.
  void releaseSounder();
  // Why the sounder's line cannot be driven now, naming it; "" while it works or without one.
  std::string sounderFault();

  // The telegraph wire (set up once; without one, the wire operations do nothing).
  void setWire(WireLink* link) { wire = link; }
  bool hasWire() const { return wire != nullptr; }
  // Starts reaching the wire's server; the waits for the key wake on its news from now on.
  void wireOpen();
  // Sends a last datagram (none when empty) and stops. No step boundary follows: the way out
  // of keying calls it, also while an exception unwinds.
  void wireClose(const std::vector<std::uint8_t>& lastWords);
  void wireSend(const std::vector<std::uint8_t>& bytes);
  std::vector<Datagram> wireReceive();
  bool wireUp();
  // Why the server cannot be reached now; "" while it can or there is no wire.
  std::string wireFault();
  // Datagrams the wire dropped because more came than it holds.
  std::uint64_t wireOverflowed();

  // Runs the program body and turns every way out into an exit status: the report of a
  // failure or of Ctrl-Break with its key wait, or the end of the program.
  // reportLine, when given, receives the report in one line for stderr (failureLine).
  int runProgram(const std::function<void()>& body, std::string* reportLine = nullptr);

  // Holds the servicing of noted keys while a screen excursion is in progress.
  class ServiceHold {
   public:
    explicit ServiceHold(Machine& machine) : m(machine) { ++m.holdDepth; }
    ~ServiceHold() { --m.holdDepth; }
    ServiceHold(const ServiceHold&) = delete;
    ServiceHold& operator=(const ServiceHold&) = delete;

   private:
    Machine& m;
  };

  // Blocks until ready() holds, taking in keys meanwhile. deadline() tells when ready()
  // may next become true without any device news (+inf: only news can change it).
  // With breakEnds, a Ctrl-Break ends the wait and the program.
  void waitUntil(const std::function<bool()>& ready, const std::function<double()>& deadline,
                 bool breakEnds = true);
  // Takes in what the keyboard device has decoded, without waiting.
  void pumpInput();

  // Runs the body of one console operation; the step boundary follows once it has returned.
  template <typename Body>
  decltype(auto) operation(Body&& body);

 private:
  friend class OpScope;
  // Tests and the stand-ins look at the models through MachineProbe; the trainer cannot,
  // so every change it makes goes through an operation and its step boundary.
  friend struct MachineProbe;

  ScreenState screen;
  Keyboard keyboard;
  TextFile file;
  Terminal& terminal;
  SoundSink& sound;
  TimeSource& clock;

  void stepBoundary();
  void drawScreen();
  void soundPendingBells();
  std::string doInputTextItem();
  ModemLines* linesAt(int base);

  int opDepth = 0;
  int holdDepth = 0;
  double nextDrawSeconds = 0;
  std::mt19937 generator;
  PortOpener openPort;
  ProgressFile* progress = nullptr;
  ProgressFile* fistRecord = nullptr;
  Sounder* sounder = nullptr;
  WireLink* wire = nullptr;
  bool wireOpened = false;
  std::unique_ptr<ModemLines> lines[2];
  bool linesTried[2] = {false, false};
  std::uint8_t modemControl[2] = {0, 0};
};

// Marks a console operation in progress: the step boundary comes when the outermost ends.
class OpScope {
 public:
  explicit OpScope(Machine& machine) : m(machine) { ++m.opDepth; }
  ~OpScope() { --m.opDepth; }
  OpScope(const OpScope&) = delete;
  OpScope& operator=(const OpScope&) = delete;

 private:
  Machine& m;
};

template <typename Body>
decltype(auto) Machine::operation(Body&& body) {
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    {
      OpScope op(*this);
      body();
    }
    stepBoundary();
  } else {
    auto result = [&] {
      OpScope op(*this);
      return body();
    }();
    stepBoundary();
    return result;
  }
}

}  // namespace landline
