#pragma once

#include "trainer/key_office.hpp"

namespace landline {

struct Trainer;

// Manual key sending with a telegraph key on a serial port: shows the send text, then
// sounds the key as tone or sounder clicks; returns when Esc goes back to the menu. With an
// office (a wire) the key works the office's circuit and the copy area holds its text.
void runManualKeying(Trainer& t, const KeyOfficeMaker& makeOffice = {});

}  // namespace landline
