// The running game as the host offers it to one plugin: event hooks and the
// current match with its two teams.
//
// Every wrapper returned by value (ServerWrapper, ArrayWrapper<TeamWrapper>,
// TeamWrapper) is a value handle owned by the scope that obtained it. A handle
// refers to a host object; it may be null, and it becomes equivalent to null
// once the object it named is gone (a match replaced by a map load, say).
// Copying a handle is cheap and allocates nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/sdk_export.h"

// Base of every handle to a game object.
class KORRIN_SDK_API ActorWrapper {
 public:
  // Made by the host. `host` and `ref` are the host's own opaque references;
  // `ref` 0 is the null handle.
  ActorWrapper(void* host, std::uint64_t ref) noexcept;
  ActorWrapper(const ActorWrapper& other) noexcept;
  ActorWrapper& operator=(const ActorWrapper& other) noexcept;
  ~ActorWrapper();

  // True for a null handle.
  bool IsNull() const;

 protected:
  void* host_;
  std::uint64_t ref_;
};

class KORRIN_SDK_API TeamInfoWrapper : public ActorWrapper {
 public:
  using ActorWrapper::ActorWrapper;

  // Goals scored by this team in its match; 0 for a null handle.
  std::int32_t GetScore() const;
};

class KORRIN_SDK_API TeamWrapper : public TeamInfoWrapper {
 public:
  using TeamInfoWrapper::TeamInfoWrapper;
};

template <typename T>
class ArrayWrapper;

// The team list of a match: element 0 is the blue team, element 1 the orange.
template <>
class KORRIN_SDK_API ArrayWrapper<TeamWrapper> {
 public:
  ArrayWrapper(void* host, std::uint64_t ref) noexcept;
  ArrayWrapper(const ArrayWrapper& other) noexcept;
  ArrayWrapper& operator=(const ArrayWrapper& other) noexcept;
  ~ArrayWrapper();

  // Number of elements: 2 for a running match's team list, else 0.
  std::int32_t Count() const;

  // The element at `index`; a null handle when `index` is out of range.
  TeamWrapper Get(std::int32_t index) const;

 private:
  void* host_;
  std::uint64_t ref_;
};

class KORRIN_SDK_API TeamGameEventWrapper : public ActorWrapper {
 public:
  using ActorWrapper::ActorWrapper;

  ArrayWrapper<TeamWrapper> GetTeams() const;
};

// The running match.
class KORRIN_SDK_API ServerWrapper : public TeamGameEventWrapper {
 public:
  using TeamGameEventWrapper::TeamGameEventWrapper;

  // Asks the host to end the match. Asking again, or for an ended match, is
  // harmless; the host counts every request.
  void EndGame();
};

class KORRIN_SDK_API GameWrapper {
 public:
  using EventCallback = std::function<void(std::string eventName)>;

  // Made by the host for one plugin; `session` is the host's opaque reference.
  explicit GameWrapper(void* session) noexcept;
  ~GameWrapper();
  GameWrapper(const GameWrapper&) = delete;
  GameWrapper& operator=(const GameWrapper&) = delete;

  // Each time the game runs the named function, `callback` is called with the
  // event name: HookEvent before the game handles it, HookEventPost after, so
  // that what a post-hook reads (a team's score) already reflects it.
  // Requesting a second hook adds it; nothing is replaced. The host drops a
  // plugin's hooks when it unloads the plugin.
  void HookEvent(std::string eventName, EventCallback callback);
  void HookEventPost(std::string eventName, EventCallback callback);

  // The running match; a null handle when there is none.
  ServerWrapper GetGameEventAsServer();

 private:
  void* session_;
};
