/*
 * Picks the implementation of a key port from its name: keyboard names are served through the
 * terminal, the others go to openKeyPort. openKeySource takes an unknown keyboard suffix as Space,
 * so keySourceProblem has to be asked first.
 */
#include "devices/key_sources.hpp"

#include "devices/keyboard_key.hpp"
#include "devices/serial_lines.hpp"

namespace landline {

namespace {

constexpr char kKeyboard[] = "keyboard";

bool isKeyboard(const std::string& name) {
  return name == kKeyboard || name.starts_with(std::string(kKeyboard) + ":");
}

}  // namespace

std::unique_ptr<ModemLines> openKeySource(int port, const std::string& name, TimeSource& clock,
                                          TerminalDevice& terminal) {
  if (isKeyboard(name)) {
    auto key = name == "keyboard:ctrl" ? KeyboardKeyLines::Key::Ctrl : KeyboardKeyLines::Key::Space;
    return std::make_unique<KeyboardKeyLines>(port, key, terminal, clock);
  }
  return openKeyPort(port, name, clock);
}

std::string keySourceProblem(const std::string& name) {
  if (name.empty() || name == "sim:") return "needs a device path";
  if (isKeyboard(name) && name != kKeyboard && name != "keyboard:ctrl" &&
      name != "keyboard:space") {
    // sizeof counts the terminating null, which stands in for the colon: 9 characters are skipped,
    // and "keyboard:alt" is quoted as 'alt'.
    return "keyboard takes :space (the default) or :ctrl (either Ctrl key), not '" +
           name.substr(sizeof kKeyboard) + "'";
  }
  return "";
}

}  // namespace landline
