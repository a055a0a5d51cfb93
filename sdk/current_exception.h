// What a caught exception says, for a host that reports a plugin's failure
// and carries on.
#pragma once

#include <exception>
#include <string>

namespace korrin {

// The exception's what(), or a plain description where it is no
// std::exception. REQUIRES: called from inside a catch block.
inline std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

}  // namespace korrin
