#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

namespace landline {

// A log of events that many listeners read, each from its own position, so that none takes
// anything from another. Writers and readers may be on different threads. Only the newest
// events are kept: a listener that falls that far behind skips the oldest.
template <typename Event>
class EventLog {
 public:
  using Position = std::uint64_t;
  static constexpr std::size_t kKeptEvents = 4096;

  void note(const Event& event) {
    {
      std::lock_guard lock(mutex);
      if (kept.size() >= kKeptEvents) {
        kept.pop_front();
        ++firstPosition;
      }
      kept.push_back(event);
    }
    changed.notify_all();
  }

  // The position just after the newest event: a listener starting here hears only what comes.
  Position endPosition() const {
    std::lock_guard lock(mutex);
    return firstPosition + kept.size();
  }

  // The events from `position` on, at most `most` of them, oldest first; `position` moves past
  // what was returned.
  std::vector<Event> readFrom(Position& position,
                              std::size_t most = std::numeric_limits<std::size_t>::max()) const {
    std::lock_guard lock(mutex);
    if (position < firstPosition) position = firstPosition;
    std::vector<Event> out;
    Position end = firstPosition + kept.size();
    while (position < end && out.size() < most) {
      out.push_back(kept[static_cast<std::size_t>(position - firstPosition)]);
      ++position;
    }
    return out;
  }

  bool hasAfter(Position position) const {
    std::lock_guard lock(mutex);
    return position < firstPosition + kept.size();
  }

  // Blocks until an event past `position` is there, `stop()` holds, or the absolute deadline
  // of the steady clock passes. `stop` is read under the log's lock; whoever changes what it
  // reads calls wakeAll after.
  template <typename Stop, typename TimePoint>
  void waitAfter(Position position, Stop stop, TimePoint deadline) const {
    std::unique_lock lock(mutex);
    changed.wait_until(lock, deadline,
                       [&] { return stop() || position < firstPosition + kept.size(); });
  }

  void wakeAll() const {
    { std::lock_guard lock(mutex); }
    changed.notify_all();
  }

 private:
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<Event> kept;
  Position firstPosition = 0;  // position of kept.front()
};

// One listener of a log: it starts at the log's end (what came before it is not its news).
template <typename Event>
class EventListener {
 public:
  EventListener() = default;
  explicit EventListener(const EventLog<Event>& events)
      : log(&events), position(events.endPosition()) {}

  std::vector<Event> take(std::size_t most = std::numeric_limits<std::size_t>::max()) {
    return log != nullptr ? log->readFrom(position, most) : std::vector<Event>{};
  }
  bool pending() const { return log != nullptr && log->hasAfter(position); }
  // What has come so far is no news.
  void skipToEnd() {
    if (log != nullptr) position = log->endPosition();
  }
  const EventLog<Event>* source() const { return log; }
  typename EventLog<Event>::Position at() const { return position; }

 private:
  const EventLog<Event>* log = nullptr;
  typename EventLog<Event>::Position position = 0;
};

}  // namespace landline
