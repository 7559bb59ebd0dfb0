#include <benchmark/benchmark.h>

#include <vector>

#include "console/audio/square_renderer.hpp"

namespace {

// Rendering one second of a tone at 48 kHz in the chunks the PulseAudio stream asks for.
void renderSecondOfTone(benchmark::State& state) {
  std::vector<std::int16_t> chunk(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    landline::SquareRenderer r(48000);
    landline::SoundSegment s;
    s.periods = 583;  // one second
    s.squareHz = 1193180.0 / 1590;
    r.enqueue(s);
    for (std::size_t done = 0; done < 48000; done += chunk.size())
      r.render(chunk.data(), chunk.size());
    benchmark::DoNotOptimize(chunk.data());
  }
  state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(renderSecondOfTone)->Arg(120)->Arg(480);

}  // namespace

BENCHMARK_MAIN();
