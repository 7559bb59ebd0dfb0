#pragma once

#include <utility>

namespace landline {

// Runs its action when it goes out of scope, however the scope is left: the one guard for
// what must be undone on the way out (`ScopeExit back{[&] { m.keyingSound(false); }};`).
template <typename Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action a) : action(std::move(a)) {}
  ~ScopeExit() { action(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action;
};

}  // namespace landline
