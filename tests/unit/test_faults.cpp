// What the user's files and devices may throw at the trainer: practice files and element
// profiles that are not what they should be, and a serial key that goes away while it is
// being worked. Each case drives the real trainer on a headless machine; what needs a real
// file system or terminal (a 100 MB line, a FIFO) is in tests/e2e/test_faults_*.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/profile_file.hpp"
#include "console/keyboard.hpp"
#include "devices/keys/sim_key.hpp"
#include "devices/keys/tty_modem_lines.hpp"
#include "keying/manual_keying.hpp"
#include "tools/fake_serial.hpp"
#include "tools/scratch_dir.hpp"
#include "tools/trainer_rig.hpp"

namespace landline {
namespace {

using testing::FakeSerial;
using testing::fieldsOf;
using testing::Spans;
using testing::TrainerRig;

// ---- practice files

// A file practice of these bytes at 50 wpm, Esc pressed that many seconds after the last
// answer; before the practice starts, `beforePractice` runs in the practice folder.
struct FilePractice {
  TrainerRig r;
  std::string result;

  FilePractice(const std::string& bytes, double escAfterSeconds,
               const std::function<void(TrainerRig&)>& beforePractice = {}) {
    r.dir.write("P.TXT", bytes);
    r.answer({"4", "P.TXT", "50", "50"});
    if (beforePractice) r.onceAnswersTaken([this, beforePractice] { beforePractice(r); });
    r.pressAfterAnswers(escAfterSeconds);
    result = r.pass();
  }
};

// Bytes without a code are shown after a backslash, never sent, and do not end the practice
// before its end; the control bytes among them act on the text area only.
TEST(FaultyPracticeFile, BinaryBytesAreShownAndTheRestIsSent) {
  std::string binary;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x1a && b != 0x1b && b != '\r' && b != '\n') binary.push_back(static_cast<char>(b));
  }
  FilePractice p("E" + binary + "T", 600);
  EXPECT_EQ(p.result, "back");
  // The letters and digits of the bytes are sent, the rest only shown after a backslash.
  std::string heard = "E";
  for (unsigned char b : binary) {
    LookupResult found = lookupChar(std::string(1, static_cast<char>(b)));
    if (b == ' ') heard += ' ';
    if (b != ' ' && found.codeIndex != noCode) heard += found.printed;
  }
  heard += "T";
  EXPECT_EQ(p.r.sounds(), p.r.soundsOf(heard));
  const ScreenState& s = p.r.h.screen();
  EXPECT_EQ(p.r.h.row(4), std::string(80, '-'));
  EXPECT_EQ(p.r.h.row(15), std::string(80, '-'));
  EXPECT_EQ(p.r.rows(16, 25), "|||||||||");
  EXPECT_EQ(s.regionTop, 5);
  EXPECT_EQ(s.regionBottom, 14);
  EXPECT_GE(s.cursorRow, 5);
  EXPECT_LE(s.cursorRow, 14);
}

// A file of nothing but NUL bytes: the practice runs through it silently, each byte shown
// as a backslash and a blank cell, and goes back to the menu at its end.
TEST(FaultyPracticeFile, AllNulBytes) {
  FilePractice p(std::string(20000, '\0'), 1e9);
  EXPECT_EQ(p.result, "back");
  EXPECT_TRUE(p.r.sounds().empty());
  std::string row;
  for (int i = 0; i < 40; ++i) row += std::string("\\") + '\0';
  EXPECT_EQ(p.r.h.screen().rowText(14), row);
}

// The file removed after it was opened, before its first byte was read, is read to its end
// all the same: three blocks of it.
TEST(FaultyPracticeFile, RemovedAfterOpening) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "PARIS ";
  bool wasOpen = false;
  FilePractice p(text, 1e9, [&](TrainerRig& r) {
    wasOpen = r.h.file().isOpen();
    std::filesystem::remove("P.TXT");
  });
  EXPECT_TRUE(wasOpen);
  EXPECT_FALSE(std::filesystem::exists(p.r.dir.path / "P.TXT"));
  EXPECT_EQ(p.result, "back");
  EXPECT_EQ(p.r.sounds(), p.r.soundsOf(text));
}

// ---- element profile files

// Twelve numbers and exponents are covered with the reader itself; here the files that are
// no profile at all. Each either fails with the report of the file's fault, or gives plain
// finite numbers: nothing that reads as NaN or infinity reaches the timing.
TEST(FaultyElementProfile, FilesThatAreNoProfile) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string failure;        // "" when the file reads
    std::vector<float> fields;  // then these
  };
  std::string binary;
  for (int i = 0; i < 600; ++i) binary.push_back(static_cast<char>((i * 37 + 11) % 256));
  const Case cases[] = {
      {"empty", "", "Input past end of file", {}},
      {"only line ends", "\r\n\r\n", "Input past end of file", {}},
      {"binary", binary, "Input past end of file", {}},
      {"NUL bytes", std::string(64, '\0'), "Input past end of file", {}},
      {"NaN-like words",
       "nan,NaN,inf,-inf,Infinity,1.#QNAN,1.#INF,NAN(0x1),e,E5,-,.,+",
       "",
       {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},  // a number is read up to its first non-digit
      {"too large for a single", "1e39,3,6,9,1,3,4,8,2500,.12,800,.08,1", "Overflow", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDir dir;
    testing::HeadlessMachine h;
    Trainer t{h.m};
    dir.write("A-ELE.DTA", c.bytes);
    std::string failure = testing::failureOf([&] { readElementProfile(t); });
    EXPECT_EQ(failure, c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(fieldsOf(t.profile), c.fields);
    }
    for (float f : fieldsOf(t.profile)) EXPECT_TRUE(std::isfinite(f));
  }
}

// ---- the serial key going away

struct KeyGoneCase {
  const char* what;
  Spans downs, gone;               // seconds after the port was opened
  std::vector<std::string> heard;  // likewise
};

// The tone stops when the device goes (a lost key is an open key), the fault is shown once,
// and keying goes on when the device is back (a key held down then is no movement until it
// is released); Esc leaves at 10 s either way.
TEST(SerialKeyGoesAway, WhileTheKeyIsWorked) {
  const KeyGoneCase cases[] = {
      {"unplugged while down, back later",
       {{1, 3}, {6, 7}},
       {{2, 4}},
       {"1.000 750/200", "2.000 stop", "6.000 750/200", "7.000 stop", "10.000 stop"}},
      {"back while held down: its release is the first movement",
       {{1, 5.5}, {6, 7}},
       {{2, 4}},
       {"1.000 750/200", "2.000 stop", "5.500 stop", "6.000 750/200", "7.000 stop", "10.000 stop"}},
      {"unplugged while up, never back",
       {{1, 1.5}, {3, 4}},
       {{2, 1e9}},
       {"1.000 750/200", "1.500 stop", "10.000 stop"}},
  };
  for (const KeyGoneCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FakeSerial> serial;  // outlives the machine's port, which uses it
    TrainerRig r;
    r.dir.write("SEND1.TXT", "CQ\r\n");
    r.h.m.setPrintRegion(5, 14);
    double openedAt = -1;
    r.h.openPort = [&](int port) -> std::unique_ptr<ModemLines> {
      openedAt = r.h.clock.now;
      auto shifted = [&](Spans spans) {
        for (auto& [from, until] : spans) from += openedAt, until += openedAt;
        return spans;
      };
      serial = std::make_unique<FakeSerial>();
      serial->follow(r.h.clock, shifted(c.downs), shifted(c.gone));
      r.h.terminal.pressAt(openedAt + 10, keys::kEsc);
      return std::make_unique<TtyModemLines>(port, "/dev/ttyUSB0", r.h.clock, *serial);
    };
    r.answer({"", "T"});
    runManualKeying(r.t);
    std::vector<std::string> heard;
    for (const ClockedSink::Entry& e : r.h.sound.log) {
      char text[64];
      double at = e.startSeconds - openedAt;
      if (e.kind == ClockedSink::Entry::Kind::Stop) {
        std::snprintf(text, sizeof text, "%.3f stop", at);
      } else {
        std::snprintf(text, sizeof text, "%.3f %d/%g", at, e.segment.frequencyHz,
                      e.segment.durationTicks);
      }
      heard.push_back(text);
    }
    EXPECT_EQ(heard, c.heard);
    const std::string fault = "Key port 1: /dev/ttyUSB0 stopped answering: Input/output error";
    int shown = 0;
    for (const std::string& row : r.h.rows()) shown += row == fault;
    EXPECT_EQ(shown, 1);
  }
}

// The simulated key's FIFO removed while the key is down: the key opens, the loss is named,
// and a FIFO made again at the path is opened a second later and works.
TEST(SerialKeyGoesAway, SimulatedKeyFifoRemoved) {
  testing::ScratchDir dir;
  VirtualClock clock;
  std::string path = (dir.path / "key").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  SimKeyLines key(1, path, clock);
  auto press = [&](const char* byte) {
    int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, byte, 1), 1);
    ::close(writer);
  };
  key.setRts(true);
  press("1");
  EXPECT_EQ(key.read(), (ModemStatus{true, true}));
  std::filesystem::remove(path);
  EXPECT_TRUE(key.changePending());
  EXPECT_EQ(key.read(), (ModemStatus{false, true}));
  EXPECT_EQ(key.fault(), "Key port 1: sim:" + path + " went away");
  EXPECT_DOUBLE_EQ(key.nextCheckSeconds(), kReopenSeconds);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(key.read(), (ModemStatus{}));  // not before its second is up
  clock.now = kReopenSeconds;
  EXPECT_EQ(key.read(), (ModemStatus{}));
  EXPECT_EQ(key.fault(), "");
  press("1");
  EXPECT_EQ(key.read(), (ModemStatus{true, true}));
}

}  // namespace
}  // namespace landline
