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

// evdev:PATH[:KEY]: a last part that names a key is the key; else (a by-path name holds
// colons of its own) all of it is the path.
struct EvdevName {
  std::string path, key;
};
EvdevName evdevName(const std::string& name) {
  std::string rest = name.substr(sizeof kEvdev - 1);
  auto colon = rest.rfind(':');
  if (colon != std::string::npos && evdevKeyCode(rest.substr(colon + 1)) >= 0) {
    return {rest.substr(0, colon), rest.substr(colon + 1)};
  }
  return {rest, kDefaultEvdevKey};
}

// evdev:PATH:KEY where KEY is a word (letters, digits, underscores) that names no key, and
// the whole is no file (a by-path name holds colons of its own): a key misspelt.
std::string misspeltEvdevKey(const std::string& name) {
  std::string rest = name.substr(sizeof kEvdev - 1);
  auto colon = rest.rfind(':');
  if (colon == std::string::npos || colon + 1 == rest.size()) return "";
  std::string key = rest.substr(colon + 1);
  bool word = std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  });
  struct stat st {};
  if (!word || evdevKeyCode(key) >= 0 || ::stat(rest.c_str(), &st) == 0) return "";
  return key;
}

bool isKeyboard(const std::string& name) {
  return name == kKeyboard || name.starts_with(std::string(kKeyboard) + ":");
}

}  // namespace

std::unique_ptr<ModemLines> openKeySource(int port, const std::string& name, TimeSource& clock,
                                          TerminalDevice& terminal, KeyWiring wiring,
                                          int sounderLine) {
  if (isKeyboard(name)) {
    auto key = name == "keyboard:ctrl" ? KeyboardKeyLines::Key::Ctrl : KeyboardKeyLines::Key::Space;
    return std::make_unique<KeyboardKeyLines>(port, key, terminal, clock);
  }
  if (name.starts_with(kEvdev)) {
    EvdevName e = evdevName(name);
    return std::make_unique<EvdevKeyLines>(port, e.path, evdevKeyCode(e.key), e.key, clock);
  }
  if (name.starts_with("sim:")) return std::make_unique<SimKeyLines>(port, name.substr(4), clock);
  return std::make_unique<TtyModemLines>(port, name, clock, realSerialSystem(), wiring,
                                         sounderLine);
}

std::string keySourceProblem(const std::string& name) {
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
    return "keyboard takes :space (the default) or :ctrl (either Ctrl key), not '" +
           name.substr(sizeof kKeyboard) + "'";
  }
  return "";
}

}  // namespace landline
