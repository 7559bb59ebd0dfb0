#pragma once

namespace landline {

struct Trainer;

// Manual key sending with a telegraph key on a serial port: shows the send text, then
// sounds the key as tone or sounder clicks; returns when Esc goes back to the menu.
void runManualKeying(Trainer& t);

}  // namespace landline
