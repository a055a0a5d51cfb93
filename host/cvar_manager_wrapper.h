// Console variables, console commands and the log, as the host offers them to
// one plugin.
//
// Each plugin receives its own CVarManagerWrapper, shared with it through a
// std::shared_ptr, so the host knows which plugin wrote a log line or ran a
// command. A CVarWrapper is a small value handle to one console variable: the
// scope that obtains it owns it and releases it when it ends.
//
// Texts cross the boundary by value. A caller that has built a text it no
// longer needs should move it in, so that the host takes over its storage
// instead of copying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/sdk_export.h"

// A value handle to one console variable. Copying it is cheap and allocates
// nothing; it refers to the variable, it does not own it. A handle to a
// variable that does not exist is null.
class KORRIN_SDK_API CVarWrapper {
 public:
  // Made by the host. `host` and `ref` are the host's own opaque references.
  CVarWrapper(void* host, std::size_t ref) noexcept;
  CVarWrapper(const CVarWrapper& other) noexcept;
  CVarWrapper& operator=(const CVarWrapper& other) noexcept;
  ~CVarWrapper();

  // The variable's current value as an integer: its text read as a decimal
  // number, truncated toward zero; 0 for text that is no number and for a
  // null handle.
  std::int32_t getIntValue() const;

  bool IsNull() const noexcept;

 private:
  void* host_;
  std::size_t ref_;
};

class KORRIN_SDK_API CVarManagerWrapper {
 public:
  // Made by the host for one plugin; `session` is the host's opaque reference.
  explicit CVarManagerWrapper(void* session) noexcept;
  ~CVarManagerWrapper();
  CVarManagerWrapper(const CVarManagerWrapper&) = delete;
  CVarManagerWrapper& operator=(const CVarManagerWrapper&) = delete;

  // Registers a console variable; afterwards a variable of that name exists.
  // If one already exists it keeps its value. The flags and bounds are kept
  // with the registration. The host stores any text a variable is given; its
  // console refuses a typed value outside the registered bounds.
  CVarWrapper registerCvar(std::string name, std::string defaultValue,
                           std::string description, bool searchable,
                           bool hasMin, float min, bool hasMax, float max,
                           bool saveToConfig);

  // The variable of that name; a null handle if there is none.
  CVarWrapper getCvar(std::string name);

  // Runs `command` as a console command. `log` asks the host to show the
  // command in its console; the host records it with the command either way.
  // Nothing is returned: an unknown or malformed command is reported in the
  // host's log, not to the caller.
  void executeCommand(std::string command, bool log);

  // Adds `text` as one line of the host's log, attributed to this plugin.
  void log(std::string text);

 private:
  void* session_;
};
