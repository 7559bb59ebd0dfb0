/*
 * Turns the text of a key port option into the object that reads the key. keySourceProblem checks
 * the text and openKeySource builds the source, choosing by prefix and taking a name with no known
 * prefix as a serial device path. openKeySource reports nothing about a bad name, so the check has
 * to come first. Both split evdev names with the same helper, so they agree on which part is the
 * path.
 */
#include "devices/keys/key_sources.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "devices/keys/evdev_key.hpp"
#include "devices/keys/keyboard_key.hpp"
#include "devices/keys/sim_key.hpp"
#include "devices/keys/tty_modem_lines.hpp"

namespace landline {

namespace {

constexpr char kKeyboard[] = "keyboard";
constexpr char kEvdev[] = "evdev:";
constexpr char kDefaultEvdevKey[] = "leftctrl";

// evdev:PATH[:KEY] or evdev:PATH:DOTKEY,DASHKEY: a last part that names a key, or two, is
// the key; else (a by-path name holds colons of its own) all of it is the path.
struct EvdevName {
  std::string path, key, dotKey;  // dotKey: "" for a key of one side
};
EvdevName evdevName(const std::string& name) {
  std::string rest = name.substr(sizeof kEvdev - 1);
  auto colon = rest.rfind(':');
  if (colon == std::string::npos) return {rest, kDefaultEvdevKey, ""};
  std::string last = rest.substr(colon + 1);
  // With evdev:/dev/input/event3:a,f1 the dot key is a and the dash key f1, and the dash key goes
  // in the key field. Both have to name keys, or the colon is taken as part of the path.
  if (auto comma = last.find(','); comma != std::string::npos) {
    std::string dot = last.substr(0, comma), dash = last.substr(comma + 1);
    if (evdevKeyCode(dot) >= 0 && evdevKeyCode(dash) >= 0) {
      return {rest.substr(0, colon), dash, dot};
    }
  } else if (evdevKeyCode(last) >= 0) {
    return {rest.substr(0, colon), last, ""};
  }
  return {rest, kDefaultEvdevKey, ""};
}

// evdev:PATH:KEY where KEY is a word (letters, digits, underscores) that names no key, and
// the whole is no file (a by-path name holds colons of its own): a key misspelt.
std::string misspeltEvdevKey(const std::string& name) {
  std::string rest = name.substr(sizeof kEvdev - 1);
  auto colon = rest.rfind(':');
  if (colon == std::string::npos || colon + 1 == rest.size()) return "";
  std::string keys = rest.substr(colon + 1);
  struct stat st {};
  // A file by the whole name means that the colon belongs to the path, so no key is misspelt.
  if (::stat(rest.c_str(), &st) == 0) return "";
  // DOTKEY,DASHKEY: each is a key.
  for (std::size_t at = 0; at <= keys.size();) {
    // The last key has no comma after it, so npos is cut to the length and the step past the end
    // stops the loop. A trailing comma leaves one empty key to look at, which counts as no word.
    std::size_t end = std::min(keys.find(',', at), keys.size());
    std::string key = keys.substr(at, end - at);
    bool word = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    if (!word) return "";
    if (evdevKeyCode(key) < 0) return key;
    at = end + 1;
  }
  return "";
}

bool isKeyboard(const std::string& name) {
  return name == kKeyboard || name.starts_with(std::string(kKeyboard) + ":");
}

}  // namespace

std::unique_ptr<ModemLines> openKeySource(int port, const std::string& name, TimeSource& clock,
                                          TerminalDevice& terminal, KeyWiring wiring,
                                          int sounderLine, Keyer keyer) {
  if (isKeyboard(name)) {
    // keyboard:alt would open as Space here; keySourceProblem is what refuses it.
    auto key = name == "keyboard:ctrl" ? KeyboardKeyLines::Key::Ctrl : KeyboardKeyLines::Key::Space;
    return std::make_unique<KeyboardKeyLines>(port, key, terminal, clock, keyer);
  }
  if (name.starts_with(kEvdev)) {
    EvdevName e = evdevName(name);
    int dotCode = e.dotKey.empty() ? -1 : evdevKeyCode(e.dotKey);
    return std::make_unique<EvdevKeyLines>(port, e.path, evdevKeyCode(e.key), e.key, clock,
                                           keyer, dotCode, e.dotKey);
  }
  if (name.starts_with("sim:")) {
    return std::make_unique<SimKeyLines>(port, name.substr(4), clock, keyer);
  }
  return std::make_unique<TtyModemLines>(port, name, clock, realSerialSystem(), wiring,
                                         sounderLine, keyer);
}

std::string keySourceProblem(const std::string& name) {
  // evdev::a has an empty path too: a is the key and nothing is left before the colon.
  if (name.empty() || name == "sim:" ||
      (name.starts_with(kEvdev) && evdevName(name).path.empty())) {
    return "needs a device path";
  }
  if (name.starts_with(kEvdev)) {
    if (std::string key = misspeltEvdevKey(name); !key.empty()) {
      return "evdev: no key is named '" + key +
             "'; a key is named such as leftctrl, rightctrl, space, a, f1 or btn_left, or "
             "given by its number; man landline lists every name under --port1";
    }
  }
  if (isKeyboard(name) && name != kKeyboard && name != "keyboard:ctrl" &&
      name != "keyboard:space") {
    // sizeof counts the terminating zero, which here makes up for the colon: 9 characters go, and
    // keyboard:alt is shown as alt.
    return "keyboard takes :space (the default) or :ctrl (either Ctrl key), not '" +
           name.substr(sizeof kKeyboard) + "'";
  }
  return "";
}

}  // namespace landline
