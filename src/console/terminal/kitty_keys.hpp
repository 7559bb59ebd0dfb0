#pragma once

#include "console/keyboard.hpp"
#include "console/terminal/control_sequence.hpp"
#include "console/terminal/key_token.hpp"

namespace landline::key_decoding {

// What the kitty keyboard protocol's event type (the sub-parameter after the modifiers)
// says the key did.
KeyEvent::Action actionOf(const Control& c);

// The keys of the kitty keyboard protocol's "CSI number ; modifiers u": text keys by their
// Unicode value (the unshifted key), Esc, Enter, Tab and Backspace by their codes, the keypad
// and the modifier keys by numbers of the private use area.
Token protocolKey(const Control& c);

}  // namespace landline::key_decoding
