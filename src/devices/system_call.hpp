#pragma once

#include <cerrno>

namespace landline {

// A system call tried again for as long as a signal cuts it short; its own result, and errno
// as it left it, otherwise.
template <typename Call>
auto retryInterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace landline
