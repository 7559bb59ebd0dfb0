#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/main_menu.hpp"
#include "app/startup.hpp"
#include "console/clocked_sink.hpp"
#include "console/keyboard.hpp"
#include "console/speaker.hpp"
#include "screen/practice_screen.hpp"
#include "sound/sender.hpp"
#include "console/standins/fake_modem_lines.hpp"
#include "tools/hand_sending.hpp"
#include "tools/headless_machine.hpp"
#include "tools/heard.hpp"
#include "tools/scratch_dir.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/code_table.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"

namespace landline::testing {

// The trainer as start-up leaves it at the first menu (Enter at the three questions, the
// shipped element profile), on a headless machine in a scratch folder.
struct TrainerRig {
  ScratchDir dir;
  HeadlessMachine h;
  Trainer t{h.m};

  TrainerRig() { standardSetUp(t); }

  // The key port, once manual keying opens it, sends these edges (their times counted from
  // the opening, noted in *openedAt); Esc follows escAfterSeconds after the last edge.
  void keyOnOpen(const std::vector<KeyedEdge>& edges, double escAfterSeconds = 3,
                 double* openedAt = nullptr) {
    h.openPort = [this, edges, escAfterSeconds, openedAt](int) -> std::unique_ptr<ModemLines> {
      auto key = std::make_unique<FakeModemLines>(h.clock);
      double at = h.clock.now;
      if (openedAt != nullptr) *openedAt = at;
      for (const KeyedEdge& e : edges) {
        if (e.down) {
          key->closeAt(at + e.atSeconds);
        } else {
          key->openAt(at + e.atSeconds);
        }
      }
      h.terminal.pressAt(at + edges.back().atSeconds + escAfterSeconds, keys::kEsc);
      return key;
    };
  }

  // Runs `action` once, at the first idle that delivers something after the scripted
  // answers have all been taken.
  void onceAnswersTaken(std::function<void()> action) {
    h.alsoOnIdle([this, action = std::move(action), done = false](bool delivered) mutable {
      if (delivered && !done && h.terminal.scriptDone()) {
        done = true;
        action();
      }
    });
  }

  // Each answer is typed, with Enter, when the next question waits for it.
  void answer(std::initializer_list<std::string> answers) {
    for (const std::string& a : answers) h.terminal.type(a + "\r");
  }

  // Once the scripted answers have all been taken, presses each key that many seconds
  // later, whatever the program is doing then (a practice, most often).
  void pressAfterAnswers(std::vector<std::pair<double, std::string>> presses) {
    onceAnswersTaken([this, presses] {
      double now = h.clock.now;
      for (const auto& [seconds, key] : presses) h.terminal.pressAt(now + seconds, key);
    });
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

  std::vector<Heard> sounds() const { return heardIn(h.sound); }

  // What the sender hands over for this text at the present settings: a blank is a word
  // gap, anything else the code of its character.
  std::vector<Heard> soundsOf(const std::string& text) {
    TrainerRig reference;
    reference.t.settings = t.settings;
    reference.t.profile = t.profile;
    reference.t.silentHz = speaker::kSilentHz;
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
