#include <benchmark/benchmark.h>

#include "app/startup.hpp"
#include "console/terminal/ansi_writer.hpp"
#include "screen/practice_screen.hpp"
#include "tools/headless_machine.hpp"
#include "tools/trainer_setup.hpp"
#include "trainer/code_table.hpp"
#include "trainer/timing.hpp"
#include "trainer/trainer.hpp"

namespace {

// A live key's redraw of the status panel in the middle of a practice, through to the bytes
// for the terminal: the tone changes (F1 and F2 in turn) while the elapsed time is shown,
// so the redraw blanks it and writes the new frequency.
void statusPanelRedraw(benchmark::State& state) {
  using namespace landline;
  testing::HeadlessMachine h;
  Trainer t(h.m);
  testing::standardSetUp(t);
  recomputeTiming(t);
  h.m.setPrintRegion(5, 14);
  h.m.moveCursor(5, 1);
  h.m.printText("CQ CQ DE W1AW", false);
  AnsiWriter writer;
  drawStatusPanel(t);
  writer.frame(h.screen());
  std::size_t bytes = 0;
  bool up = true;
  for (auto _ : state) {
    state.PauseTiming();
    showElapsedTime(t);
    writer.frame(h.screen());
    t.settings.toneHz += up ? 25 : -25;
    up = !up;
    state.ResumeTiming();
    drawStatusPanel(t);
    bytes += writer.frame(h.screen()).size();
  }
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(statusPanelRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
