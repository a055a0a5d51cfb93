// What both systems' modules share: the checks on addresses a module hands
// over, against the parts of it the system mapped.
#include "loader/module.h"

#include <cstring>

namespace korrin {

const Module::Part* Module::partHolding(const void* address) const {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  for (const Part& part : parts_) {
    if (at >= part.begin && at < part.end) {
      return &part;
    }
  }
  return nullptr;
}

bool Module::holdsCode(const void* address) const {
  const Part* part = partHolding(address);
  return part != nullptr && part->code;
}

bool Module::holdsText(const char* text) const {
  const Part* part = partHolding(text);
  if (part == nullptr || !part->readable) {
    return false;
  }
  const auto length = part->end - reinterpret_cast<std::uintptr_t>(text);
  return std::memchr(text, '\0', length) != nullptr;
}

}  // namespace korrin
