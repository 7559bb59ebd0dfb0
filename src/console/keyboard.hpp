#pragma once

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <string>

namespace landline {

// Key strings of keys without a character: code 0 and the PC BIOS scan code.
namespace keys {
inline std::string scan(int code) {
  return std::string{'\0', static_cast<char>(code)};
}
// The scan code of F1..F12.
constexpr int functionCode(int n) {
  return n <= 10 ? 58 + n : 122 + n;
}
inline std::string function(int n) {
  return scan(functionCode(n));
}
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kBackspace = "\b";
inline const std::string kTab = "\t";
inline constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                     kPageUp = 73, kPageDown = 81, kInsert = 82, kDelete = 83;
inline constexpr int kBackTab = 15;  // Shift-Tab
}  // namespace keys

// What the keyboard device delivers.
struct KeyEvent {
  enum class Kind { Key, Break, Answer } kind = Kind::Key;
  // Answer: the final byte of the terminal's answer to a query ("u" for its keyboard
  // protocol flags, "c" for its device attributes).
  std::string keyString;
  // A key reported by the kitty keyboard protocol: its number there (the Unicode value of a
  // text key, 57442 for the left Ctrl key) and what it did; 0 for keys reported the usual
  // way, which are presses. A release, or a key without a key string, is no typed key.
  enum class Action { Press, Repeat, Release };
  int protocolKey = 0;
  Action action = Action::Press;
};

// The keyboard: a type-ahead buffer of key strings and the trapped function keys F1..F10.
class Keyboard {
 public:
  static constexpr std::size_t kBufferKeys = 15;
  using Handler = std::function<void()>;

  // Takes one key from the device. Returns false when the buffer was full and the key was
  // lost (the caller beeps).
  bool accept(const KeyEvent& event);

  std::string pollKey();  // "" when nothing waits
  bool hasKey() const { return !buffer.empty(); }
  // Whether this key string waits in the buffer, behind others or not.
  bool holds(const std::string& key) const {
    return std::find(buffer.begin(), buffer.end(), key) != buffer.end();
  }
  void discardTypeAhead() { buffer.clear(); }

  void bindFunctionKey(int n, Handler handler);
  void enableFunctionKey(int n);

  // One step of servicing: runs the handler of the earliest noted key that is not running.
  // Returns whether a handler ran.
  bool serviceKeyEvents();
  // A step boundary has passed: presses noted after it count as later ones.
  void markBoundary() { ++epoch; }
  bool anyNoted() const;

  struct Binding {
    Handler handler;
    bool enabled = false;
    bool noted = false;
    bool running = false;
    long notedEpoch = 0;
  };
  std::array<Binding, 11> bindings{};  // index 1..10
  std::deque<std::string> buffer;
  // The type-ahead's size while the program is busy; the line editor, which takes each key
  // as it comes, raises it so that a paste is not cut short.
  std::size_t bufferLimit = kBufferKeys;
  bool breakPending = false;
  long epoch = 0;
};

}  // namespace landline
