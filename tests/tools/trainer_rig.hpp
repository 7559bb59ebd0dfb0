#pragma once

#include <bit>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/main_menu.hpp"
#include "app/startup.hpp"
#include "console/clocked_sink.hpp"
#include "console/keyboard.hpp"
#include "trainer/code_table.hpp"
#include "screen/practice_screen.hpp"
#include "sound/sender.hpp"
#include "trainer/timing.hpp"
#include "tools/headless_machine.hpp"
#include "tools/scratch_dir.hpp"
#include "trainer/trainer.hpp"

namespace landline::testing {

// A sound handed to the speaker, as the listener hears it.
struct Heard {
  int frequencyHz;
  float durationTicks;
  bool operator==(const Heard&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Heard& s) {
  return os << "(" << s.frequencyHz << " Hz, " << s.durationTicks << ")";
}

// The trainer as start-up leaves it at the first menu (Enter at the three questions, the
// shipped element profile), on a headless machine in a scratch folder.
struct TrainerRig {
  ScratchDir dir;
  HeadlessMachine h;
  Trainer t{h.m};

  TrainerRig() {
    loadCodeTable(t);
    t.profile = {1, 3, 6, 9, 1, 3, 4, 8, 2500, 0.12f, 800, 0.08f, 1};
    t.settings.speedFactor = std::bit_cast<float>(0x3F9D5555u);
    t.settings.toneClickAnswer = "T";
    t.settings.clickMode = 0;
    setDefaults(t);
  }

  // Each answer is typed, with Enter, when the next question waits for it.
  void answer(std::initializer_list<std::string> answers) {
    for (const std::string& a : answers) h.terminal.type(a + "\r");
  }

  // Once the scripted answers have all been taken, presses each key that many seconds
  // later, whatever the program is doing then (a practice, most often).
  void pressAfterAnswers(std::vector<std::pair<double, std::string>> presses) {
    auto idle = h.clock.onIdle;
    h.clock.onIdle = [this, idle, presses, armed = false]() mutable {
      bool delivered = idle();
      if (delivered && !armed && h.terminal.scriptDone()) {
        armed = true;
        double now = h.clock.now;
        for (const auto& [seconds, key] : presses) h.terminal.pressAt(now + seconds, key);
      }
      return delivered;
    };
  }
  void pressAfterAnswers(double seconds, const std::string& key = keys::kEsc) {
    pressAfterAnswers({{seconds, key}});
  }

  // The text area as one text: its rows joined by blanks, the way the practice sends a
  // line break (a closed group or a carriage return is a word gap).
  std::string textArea() const {
    std::string out;
    for (int r = 5; r <= 14 && !h.row(r).empty(); ++r) out += (r > 5 ? " " : "") + h.row(r);
    return out;
  }

  // One pass of the menu: "back" when the mode went back to the menu, "stall" when it
  // waits for input the script does not give, "end" for the end of the program, or the
  // message of the failure that ended it.
  std::string pass() {
    try {
      mainMenu(t);
      return "back";
    } catch (const HeadlessStall&) {
      return "stall";
    } catch (const ProgramEnd&) {
      return "end";
    } catch (const Failure& f) {
      return f.message;
    }
  }

  std::vector<Heard> sounds() const {
    std::vector<Heard> out;
    for (const ClockedSink::Entry& e : h.sound.log) {
      if (e.kind == ClockedSink::Entry::Kind::Sound)
        out.push_back({e.segment.frequencyHz, e.segment.durationTicks});
    }
    return out;
  }

  // What the sender hands over for this text at the present settings: a blank is a word
  // gap, anything else the code of its character.
  std::vector<Heard> soundsOf(const std::string& text) {
    TrainerRig reference;
    reference.t.settings = t.settings;
    reference.t.profile = t.profile;
    reference.t.silentHz = 32767;
    recomputeTiming(reference.t);
    reference.h.m.setPrintRegion(5, 14);
    for (char c : text) {
      if (c == ' ') {
        wordGap(reference.t);
      } else {
        reference.t.practice.currentIndex =
            static_cast<float>(lookupChar(std::string(1, c)).codeIndex);
        sendCode(reference.t);
      }
    }
    return reference.sounds();
  }

  // The text of the rows top..bottom, trimmed, joined by "|".
  std::string rows(int top, int bottom) const {
    std::string out;
    for (int r = top; r <= bottom; ++r) out += (r > top ? "|" : "") + h.row(r);
    return out;
  }
};

}  // namespace landline::testing
