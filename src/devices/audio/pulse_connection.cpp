#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/audio/pulse_library.hpp"
#include "devices/audio/pulse_loop.hpp"
#include "devices/audio/pulse_sink.hpp"

// The connection: the context, the server and its sink, and the stream made and taken down.

namespace landline {

using pulse::drop;
using pulse::LoopLock;

namespace {

// The program writes no file. Where the user has no sound cookie, libpulse would make one in
// the home folder; a throwaway cookie of zeros authenticates no worse (no server knows a new
// cookie; a local one takes the user's credentials), and one the user has is used as always.
pa_context* newContext(pa_mainloop_api* api) {
  pa_context* context = libpulse().pa_context_new(api, "landline");
  if (!context || std::getenv("PULSE_COOKIE")) return context;
  namespace fs = std::filesystem;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::vector<fs::path> cookies;  // where libpulse looks for one
  if (configHome && *configHome) cookies.push_back(fs::path(configHome) / "pulse" / "cookie");
  if (home && *home) {
    for (const char* name : {".config/pulse/cookie", ".pulse/cookie", ".pulse-cookie"}) {
      cookies.push_back(fs::path(home) / name);
    }
  }
  std::error_code ec;
  for (const fs::path& cookie : cookies) {
    if (fs::exists(cookie, ec)) return context;
  }
  libpulse().pa_context_load_cookie_from_file(context, "/dev/zero");  // read in full: never written
  return context;
}

}  // namespace

PulseSink::PulseSink(SystemClock& systemClock, Options o)
    : clock(systemClock),
      options(std::move(o)),
      rate(options.sampleRate),
      renderer(options.sampleRate),
      fallback(systemClock, false) {
  quietAudioLibraries();
  loop = libpulse().pa_threaded_mainloop_new();
  if (!loop) throw std::runtime_error("PulseAudio: cannot create a mainloop");
  api = libpulse().pa_threaded_mainloop_get_api(loop);

  std::string error;
  {
    LoopLock lock(loop);
    openContext();
    if (!context) error = "cannot connect";
    else if (libpulse().pa_threaded_mainloop_start(loop) < 0)
      error = "cannot start the mainloop thread";
  }
  // Waits where the program waits, so that a signal is taken at once; a server that takes
  // the connection and never answers costs only the timeout.
  double deadline = clock.nowSeconds() + options.connectTimeoutSeconds;
  while (error.empty()) {
    {
      LoopLock lock(loop);
      if (failed) {
        error = lostBecause.empty() ? "no answer from the server" : lostBecause;
        break;
      }
      if (contextReady && serverKnown && sinkKnown) break;
    }
    if (clock.nowSeconds() >= deadline) {
      error = "no answer from the server";
      break;
    }
    try {
      waitForAnswer(wake.fd(), deadline, options.wait, clock);
    } catch (...) {  // the program ends: nothing may be left running
      libpulse().pa_threaded_mainloop_stop(loop);
      dropContext();
      libpulse().pa_threaded_mainloop_free(loop);
      loop = nullptr;
      throw;
    }
    wake.drain();
  }
  if (!error.empty()) {
    if (loop) {
      libpulse().pa_threaded_mainloop_stop(loop);
      dropContext();
      libpulse().pa_threaded_mainloop_free(loop);
      loop = nullptr;
    }
    throw std::runtime_error("PulseAudio: " + std::string(error.rfind("PulseAudio: ", 0) == 0
                                                              ? error.substr(12)
                                                              : error));
  }
  {
    LoopLock lock(loop);
    opening = false;
    failed = false;
    lostBecause.clear();
  }
  clock.watch(wake.fd(), [this] { wake.drain(); });
}

PulseSink::~PulseSink() {
  if (loop) {
    libpulse().pa_threaded_mainloop_lock(loop);
    if (timer) api->time_free(timer);
    timer = nullptr;
    dropContext();
    libpulse().pa_threaded_mainloop_unlock(loop);
    libpulse().pa_threaded_mainloop_stop(loop);
    libpulse().pa_threaded_mainloop_free(loop);
  }
  clock.unwatch(wake.fd());
}

void PulseSink::signal() {
  wake.signal();
}

// ---- connection

void PulseSink::openContext() {
  contextReady = serverKnown = sinkKnown = false;
  context = newContext(api);
  if (!context) return;
  libpulse().pa_context_set_state_callback(context, onContextState, this);
  // Never start a server: where none runs, the next device is tried.
  if (libpulse().pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    dropContext();
}

void PulseSink::onContextState(pa_context* c, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  pa_context_state_t state = libpulse().pa_context_get_state(c);
  if (!PA_CONTEXT_IS_GOOD(state)) {
    sink->failNow(std::string("PulseAudio: ") +
                  libpulse().pa_strerror(libpulse().pa_context_errno(c)));
    sink->dropContext();
  } else if (state == PA_CONTEXT_READY && !sink->contextReady) {
    sink->contextReady = true;
    drop(libpulse().pa_context_get_server_info(c, onServerInfo, sink));
  }
  sink->signal();
}

void PulseSink::onServerInfo(pa_context* c, const pa_server_info* info, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  sink->serverKnown = true;
  sink->pipewire = info && info->server_name && std::strstr(info->server_name, "PipeWire");
  const char* name = info ? info->default_sink_name : nullptr;
  if (name && *name) {
    drop(libpulse().pa_context_get_sink_info_by_name(c, name, onSinkInfo, sink));
  } else {
    sink->sinkKnown = true;
  }
  // Sounds that came while the server was being found are played now; keying has its stream
  // from the start.
  if ((!sink->pending.empty() || sink->keyingMode) && !sink->stream && sink->sinkKnown)
    sink->openStream();
  sink->signal();
}

void PulseSink::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  if (info) {
    sink->hardwareSink = (info->flags & PA_SINK_HARDWARE) != 0;
    sink->dynamicLatency = (info->flags & PA_SINK_DYNAMIC_LATENCY) != 0;
  }
  if (eol == 0) return;
  sink->sinkKnown = true;
  if ((!sink->pending.empty() || sink->keyingMode) && !sink->stream && !sink->opening)
    sink->openStream();
  sink->signal();
}

void PulseSink::openStream() {
  if (!context || !contextReady || stream || leaving) return;
  streamForKeying = keyingMode;
  const Buffer& b = buffer();
  pa_sample_spec format{PA_SAMPLE_S16LE, options.sampleRate, 1};
  stream = libpulse().pa_stream_new(context, "Morse code", &format, nullptr);
  if (!stream) {
    failNow(std::string("PulseAudio: ") +
            libpulse().pa_strerror(libpulse().pa_context_errno(context)));
    return;
  }
  libpulse().pa_stream_set_state_callback(stream, onStreamState, this);
  libpulse().pa_stream_set_write_callback(stream, onWrite, this);
  libpulse().pa_stream_set_underflow_callback(stream, onUnderflow, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength =
      static_cast<std::uint32_t>(libpulse().pa_usec_to_bytes(b.tlengthMs * 1000ull, &format));
  attr.minreq =
      static_cast<std::uint32_t>(libpulse().pa_usec_to_bytes(b.minreqMs * 1000ull, &format));
  // No prebuffering: the stream plays from the moment it is connected, silence where nothing
  // is written, so its play position keeps moving with real time.
  attr.prebuf = 0;
  attr.fragsize = static_cast<std::uint32_t>(-1);
  streamReady = originKnown = false;
  timingReplies = 0;
  firstReadIndex = -1;
  heardAfterDrawnSeconds = 0;
  sinkLatencySeconds = 0;
  writtenEnd = 0;
  holeStarts.clear();
  renderer.stop();
  renderer.seek(0);
  edgesAwaitingTiming.clear();
  streamDeadline = clock.nowSeconds() + options.connectTimeoutSeconds;
  armTimer(streamDeadline);
  ++streamsOpened;
  if (libpulse().pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr,
                                            nullptr) < 0) {
    failNow(std::string("PulseAudio: ") +
            libpulse().pa_strerror(libpulse().pa_context_errno(context)));
  }
}

void PulseSink::dropStream() {
  if (!stream) return;
  libpulse().pa_stream_set_write_callback(stream, nullptr, nullptr);
  libpulse().pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  if (libpulse().pa_stream_get_state(stream) == PA_STREAM_CREATING) {
    // A disconnect now would do nothing: the server has not yet said it made the stream.
    libpulse().pa_stream_set_state_callback(stream, onLeavingState, this);
    leaving = stream;
  } else {
    libpulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
    libpulse().pa_stream_disconnect(stream);
    libpulse().pa_stream_unref(stream);
  }
  stream = nullptr;
  streamReady = originKnown = false;
}

void PulseSink::onLeavingState(pa_stream* s, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  pa_stream_state_t state = libpulse().pa_stream_get_state(s);
  if (state == PA_STREAM_READY) {
    libpulse().pa_stream_disconnect(s);  // terminated once the server has taken it down
    return;
  }
  if (PA_STREAM_IS_GOOD(state)) return;
  libpulse().pa_stream_set_state_callback(s, nullptr, nullptr);
  libpulse().pa_stream_unref(s);
  if (s != sink->leaving) return;
  sink->leaving = nullptr;
  // The way is clear for the stream that sounds wait for.
  if (!sink->failed && (!sink->pending.empty() || sink->keyingMode)) sink->openStream();
  sink->signal();
}

void PulseSink::dropContext() {
  dropStream();
  if (leaving) {  // goes with the connection
    libpulse().pa_stream_set_state_callback(leaving, nullptr, nullptr);
    libpulse().pa_stream_unref(leaving);
    leaving = nullptr;
  }
  if (!context) return;
  libpulse().pa_context_set_state_callback(context, nullptr, nullptr);
  libpulse().pa_context_disconnect(context);
  libpulse().pa_context_unref(context);
  context = nullptr;
  contextReady = false;
}

void PulseSink::onStreamState(pa_stream* s, void* self) {
  auto* sink = static_cast<PulseSink*>(self);
  pa_stream_state_t state = libpulse().pa_stream_get_state(s);
  if (!PA_STREAM_IS_GOOD(state)) {
    sink->failNow(std::string("PulseAudio: ") + libpulse().pa_strerror(libpulse().pa_context_errno(
                                                    libpulse().pa_stream_get_context(s))));
    sink->dropStream();
  } else if (state == PA_STREAM_READY) {
    sink->streamReady = true;
    // The stream's clock is read from the server before anything is placed on it.
    drop(libpulse().pa_stream_update_timing_info(s, onTiming, sink));
  }
  sink->signal();
}

}  // namespace landline
