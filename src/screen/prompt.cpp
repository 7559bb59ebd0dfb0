/*
 * Asks each question on the screen and reads one line, after throwing away keys typed ahead so
 * that they cannot answer it.
 */
#include "screen/prompt.hpp"

#include <optional>

#include "trainer/trainer.hpp"

namespace landline {

void flushKeys(Trainer& t) {
  while (!t.m.pollKey().empty()) {
  }
}

void promptNumber(Trainer& t, float& value) {
  flushKeys(t);
  t.m.printText(" [", false);
  t.m.printNumber(value, false);
  t.m.printText("] ", false);
  if (std::optional<float> answer = t.m.inputNumberItem()) value = *answer;
}

void promptText(Trainer& t, std::string& value) {
  flushKeys(t);
  t.m.printText(" [ ", false);
  t.m.printText(value, false);
  t.m.printText(" ] ", false);
  std::string item = t.m.inputTextItem();
  // An empty line keeps the default, so a value cannot be emptied here.
  if (!item.empty()) value = item;
}

}  // namespace landline
