#include "keying/manual_keying.hpp"

#include "console/keyboard.hpp"
#include "trainer.hpp"

namespace landline {

// Until the key is read: wait for Esc.
void runManualKeying(Trainer& t) {
  while (t.m.waitKey() != keys::kEsc) {
  }
}

}  // namespace landline
