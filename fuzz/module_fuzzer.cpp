// libFuzzer target for the built PickLadder module. Each input is a sequence
// of host actions on one loaded plugin; after every action the harness checks
// the plugin's invariants and aborts, naming the invariant, when one breaks.
//
// Input: a stream of actions, each an action byte (taken modulo the number of
// actions, in the order of enum Action) and its operands; a stream that runs
// out reads as zeros. A score or a variable value is one byte: below 0xF0 it
// is a small number (a score from -2 to 13, a value from -1 to 2), otherwise
// a raw little-endian integer follows (4 bytes for a score, 8 for a value).
//
// The harness acts as the host, and does what a host owes the plugin:
//  - The hook callables hold a plain pointer to their object. So before the
//    harness releases the last reference to an object (its own copy, the
//    module's through deleteMe, or everything at unload), it drops the hooks
//    of that object's session, as the loader does for its own object.
//  - Every host copy of the plugin handle is released before the module is
//    unloaded: its control block's code lies in the module.
//  - onLoad is only called on an object whose two handles are set.
//
// The module stays mapped from one input to the next: each input starts on a
// fresh host, whose loader loads the module and unloads it again at the end of
// the input, but the harness holds one more reference to the module file (as
// any other user of the library could), so the loader's close leaves it in
// memory and the next input's load is cheap. The module's globals live on
// across inputs: the ladder's order is then unknown at the start of an input,
// and the module keeps its copy of the console manager of the last onLoad,
// past the unload and past the input's host. The host provides for that: a
// handle that outlives its host leaves the session to its handles, reads as
// null and does nothing, and the last of them to go deletes the session. The
// next input's first onLoad replaces the copy, and so frees the one session
// and console manager that the input before kept. So an input frees as many
// blocks as it allocates, which libFuzzer's leak detection needs (an input
// that ends with more allocations than frees is run again under the leak
// checker), without a second load of the plugin on another host at the end
// of every input, which was a seventh of the harness's time.
//
// The real unload stays one of the actions: the harness lets go of its
// reference first, so the loader's close unmaps the module and runs its
// global destructors, and the next load maps it afresh.
//
// A module that is really unloaded and loaded again comes back at another
// address. libFuzzer cannot follow coverage counters that move, so the module
// is built with the sanitizers but without coverage counters; the rule model
// (rule_model.h) has a branch for every path of the rule, and its coverage
// steers the fuzzer through the module's paths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/rule_model.h"
#include "host/korrin_plugin.h"
#include "loader/module.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"
#include "sdk/text.h"

namespace {

using fuzzing::RuleModel;
using fuzzing::violated;
using korrin::Operation;
using korrin::Team;
using Korrin::Plugin::KorrinPlugin;

constexpr const char* kModulePath = PICKLADDER_MODULE;
constexpr const char* kEnabledVariable = "pickLadderEnabled";
constexpr std::size_t kMaxActions = 256;
// Every onLoad adds a pair of hooks that all fire on each event; beyond a few
// pairs more of them find nothing new and only slow each input down. Two
// pairs are enough to show every hook running, on one object or on two, and
// to drop one object's hooks while the other's stay.
constexpr std::size_t kMaxHooks = 4;

constexpr const char* kObjectLifetime =
    "the plugin object exists exactly while some handle owns it";
constexpr const char* kHookCap =
    "the host caps a plugin's hooks, and says once that it refuses more";

// Reads the input front to back; past its end every byte reads as 0.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  bool done() const { return next_ >= size_; }

  std::uint8_t byte() { return next_ < size_ ? data_[next_++] : 0; }

  std::uint64_t raw(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= static_cast<std::uint64_t>(byte()) << (8 * i);
    }
    return value;
  }

  std::int32_t score() {
    const std::uint8_t b = byte();
    return b < 0xF0
               ? static_cast<std::int32_t>(b % 16) - 2
               : static_cast<std::int32_t>(static_cast<std::uint32_t>(raw(4)));
  }

  std::int64_t variableValue() {
    const std::uint8_t b = byte();
    return b < 0xF0 ? static_cast<std::int64_t>(b % 4) - 1
                    : static_cast<std::int64_t>(raw(8));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

enum class Action : std::uint8_t {
  SetEnabled,      // value
  SetScore,        // team, score
  ScoreGoal,       // team
  RaiseGoalEvent,  // the goal event without a goal
  LoadMap,
  RemoveMatch,
  NewMatch,
  ArmOperation,  // operation (0 any, else 1 + Operation), count, effect
  CallOnLoad,    // which filled object
  TakeCopy,      // of the plugin handle
  ReleaseCopy,   // which copy
  DeleteMe,      //
  GetPlugin,     // 0 leave the new object empty, 1 fill it, 2 also onLoad
  UnloadOrLoad,  // unmap: a byte of kUnmapMarker or more
  KeepServer,    // the match, through the plugin's game handle, kept past
                 // this input's host
  UnloadAtEnd,   // from now on the listener, told the match has ended, tries
                 // to unload the plugin: from inside its goal hook
  HookInHook,    // which filled object: a goal hook of its session that asks
                 // for another like itself each time it runs
  kCount
};

// The unload that also unmaps the module, as the byte values 0xF0 to 0xFF
// mark a raw value elsewhere: one unload in sixteen.
constexpr std::uint8_t kUnmapMarker = 0xF0;

constexpr int kOperationCount = 13;  // korrin::Operation's enumerators

// What the harness does at the start of an armed host operation.
enum class Effect : std::uint8_t { Throw, RemoveMatch, NewMatch, kCount };

struct ArmedOperation {
  std::optional<Operation> operation;  // none: any operation
  int remaining;                       // fires on this many-th match
  Effect effect;
};

// The harness's own reference to the module file, across inputs. Open, it
// keeps the module mapped when a loader closes it.
class ModuleHold {
 public:
  bool held() const { return held_; }

  void take() {
    try {
      module_ = korrin::Module::open(kModulePath);
    } catch (const korrin::ModuleError& error) {
      violated("the module loads", error.what());
    }
    held_ = true;
  }

  void release() {
    module_.close();
    held_ = false;
  }

 private:
  korrin::Module module_;
  bool held_ = false;
};

// Never destroyed: at exit the module, if still mapped, is torn down by the
// C library like any other library still loaded.
ModuleHold& gModuleHold = *new ModuleHold;

// How many marked unloads may still unmap the module in this process.
//
// Every time the module is mapped, AddressSanitizer registers its 76
// instrumented globals in a list that an unmap never shrinks (it only
// unpoisons them), from an allocator that never frees: about 1.7 KB for each
// real load, for as long as the process lives. With no budget a ten-minute
// run makes tens of thousands of real loads and grows by tens of megabytes
// for them alone. So the process unmaps the module at most this many times
// (about 14 MB of the sanitizer's records); after that a marked unload keeps
// the module mapped like an unmarked one, and the harness says so once on
// stderr. A run longer than the budget lasts should use -fork, whose children
// each start with a whole budget. PICKLADDER_FUZZ_UNMAPS overrides it: 0
// replays an artifact that was found after the budget ran out as it ran.
class UnmapBudget {
 public:
  UnmapBudget() {
    if (const char* text = std::getenv("PICKLADDER_FUZZ_UNMAPS")) {
      left_ = std::strtol(text, nullptr, 10);
    }
  }

  // Whether a marked unload may unmap the module; counts it if so.
  bool take() {
    if (left_ > 0) {
      --left_;
      return true;
    }
    if (!told_) {
      told_ = true;
      std::fputs(
          "module_fuzzer: the budget of real unloads is spent; marked "
          "unloads now keep the module mapped "
          "(PICKLADDER_FUZZ_UNMAPS=0 replays an input as from here)\n",
          stderr);
    }
    return false;
  }

 private:
  long left_ = 8192;
  bool told_ = false;
};

UnmapBudget& gUnmapBudget = *new UnmapBudget;

// A value handle kept from one input into the next, past its host, as a
// plugin may keep one in a global: the next input checks that it reads as
// null and does nothing, then lets it go. Never destroyed, as gModuleHold.
std::optional<ServerWrapper>& gKeptServer = *new std::optional<ServerWrapper>;

class Harness : public korrin::HostListener {
 public:
  Harness() {
    // Enough for the calls of one action but the longest: a goal's two
    // blocks of eleven commands, each hook pair's.
    trace_.reserve(128);
    host_.setListener(this);
    host_.setOperationHook([this](Operation op) { onOperation(op); });
    checkKeptServer();
    load();
  }

  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;
  ~Harness() override = default;

  // Ends the input: the loader unloads the plugin as a host does, while the
  // module itself stays mapped for the next input, keeping its copy of the
  // console manager of the last onLoad past this host (see the top of this
  // file).
  void finish() {
    if (loaded_ != nullptr) {
      unload();
      checkAfterAction();
    }
  }

  void act(Reader& input) {
    const auto action = static_cast<Action>(
        input.byte() % static_cast<std::uint8_t>(Action::kCount));
    trace_.clear();
    switch (action) {
      case Action::SetEnabled:
        setEnabled(input.variableValue());
        break;
      case Action::SetScore: {
        const Team team = input.byte() % 2 == 0 ? Team::Blue : Team::Orange;
        setScore(team, input.score());
        break;
      }
      case Action::ScoreGoal:
        scoreGoal(input.byte() % 2 == 0 ? Team::Blue : Team::Orange);
        break;
      case Action::RaiseGoalEvent:
        host_.raiseEvent(korrin::kGoalReplayEvent);
        model_.checkEvent(RuleModel::Event::Goal, trace_, host_);
        break;
      case Action::LoadMap:
        host_.loadMap("fuzzed map");
        model_.checkEvent(RuleModel::Event::MapLoad, trace_, host_);
        break;
      case Action::RemoveMatch:
        host_.removeMatch();
        break;
      case Action::NewMatch:
        host_.newMatch();
        break;
      case Action::ArmOperation:
        arm(input);
        break;
      case Action::CallOnLoad:
        callOnLoad(input.byte());
        break;
      case Action::TakeCopy:
        if (handle_ != nullptr && *handle_) {
          copies_.push_back(*handle_);
        }
        break;
      case Action::ReleaseCopy:
        releaseCopy(input.byte());
        break;
      case Action::DeleteMe:
        deleteMe();
        break;
      case Action::GetPlugin:
        getPlugin(input.byte() % 3);
        break;
      case Action::UnloadOrLoad: {
        // Rarely a real unload: without the harness's reference the loader's
        // close unmaps the module, and the next load maps it afresh. A real
        // load and unload costs more than most whole inputs, so the other
        // unloads go through the loader alone and keep the module mapped.
        const bool unmap = input.byte() >= kUnmapMarker;
        if (loaded_ != nullptr) {
          if (unmap && gModuleHold.held() && gUnmapBudget.take()) {
            gModuleHold.release();
          }
          unload();
        } else {
          load();
        }
        break;
      }
      case Action::KeepServer:
        if (loaded_ != nullptr && loaded_->plugin->gameHandle) {
          try {
            gKeptServer = loaded_->plugin->gameHandle->GetGameEventAsServer();
            keptHere_ = true;
          } catch (const std::runtime_error&) {
            // An armed failure, which was meant for the plugin's calls.
          }
        }
        break;
      case Action::UnloadAtEnd:
        unloadAtEnd_ = true;
        break;
      case Action::HookInHook:
        hookInHook(input.byte());
        break;
      case Action::kCount:
        break;
    }
    checkAfterAction();
  }

 private:
  struct Object {
    KorrinPlugin* address;
    korrin::PluginSession* session;  // null until the harness fills its handles
  };

  // --- The host's side of every plugin call

  void onOperation(Operation op) {
    if (harnessCall_) {
      return;  // the harness's own request, not the plugin's: not walked
    }
    Effect effect = Effect::kCount;
    if (armed_ && (!armed_->operation || *armed_->operation == op) &&
        --armed_->remaining == 0) {
      effect = armed_->effect;
      armed_.reset();
    }
    if (effect == Effect::RemoveMatch) {
      host_.removeMatch();
    } else if (effect == Effect::NewMatch) {
      host_.newMatch();
    }
    fuzzing::OperationRecord& record = trace_.emplace_back();
    record.operation = op;
    if (const auto& match = host_.match()) {
      record.match = match->serial;
      record.scores = match->scores;
    }
    // A host never forgets a variable, so once registered it is only read.
    enabledRegistered_ = enabledRegistered_ || host_.hasCvar(kEnabledVariable);
    record.enabled =
        enabledRegistered_ && host_.cvarValue(kEnabledVariable) == "1";
    record.failed = effect == Effect::Throw;
    if (record.failed) {
      throw std::runtime_error(std::string(fuzzing::kInjectedFailure));
    }
  }

  // The module ends a match only from its goal hook: an unload from here
  // would close the module under the running hook.
  void onEndGame() override {
    if (!unloadAtEnd_ || loaded_ == nullptr) {
      return;
    }
    try {
      loader_.unload(fuzzing::kPluginName);
    } catch (const korrin::PluginLoadError&) {
      return;
    }
    violated("no plugin is unloaded from inside a hook",
             "the listener unloaded the plugin from its goal hook");
  }

  // The handle the input before kept, now that its host has gone.
  static void checkKeptServer() {
    if (!gKeptServer) {
      return;
    }
    if (!gKeptServer->IsNull() || gKeptServer->GetTeams().Count() != 0) {
      violated("a value handle past its host reads as null",
               "the kept match handle names a match");
    }
    gKeptServer->EndGame();
    gKeptServer.reset();
  }

  void onCommand(const korrin::CommandRecord& command) override {
    if (trace_.empty() ||
        trace_.back().operation != Operation::ExecuteCommand ||
        trace_.back().command) {
      violated("every command reaches the host through executeCommand",
               command.text);
    }
    trace_.back().command = fuzzing::IssuedCommand::of(command);
  }

  // --- Actions

  void setEnabled(std::int64_t value) {
    // No variable until an onLoad has registered it.
    if (host_.hasCvar(kEnabledVariable)) {
      host_.setCvar(kEnabledVariable, std::to_string(value));
    }
  }

  void setScore(Team team, std::int32_t score) {
    if (!host_.match()) {
      expectRefusal([&] { host_.setScores(0, 0); }, "setting the scores");
      return;
    }
    auto scores = host_.match()->scores;
    scores[static_cast<std::size_t>(team)] = score;
    host_.setScores(scores[0], scores[1]);
  }

  void scoreGoal(Team team) {
    const auto& match = host_.match();
    if (!match || match->ended ||
        match->scores[static_cast<std::size_t>(team)] ==
            std::numeric_limits<std::int32_t>::max()) {
      expectRefusal([&] { host_.scoreGoal(team); }, "a goal");
      return;
    }
    host_.scoreGoal(team);
    model_.checkEvent(RuleModel::Event::Goal, trace_, host_);
  }

  template <typename Call>
  void expectRefusal(Call&& call, const char* what) {
    try {
      call();
    } catch (const korrin::HostError&) {
      return;
    }
    violated("the host refuses what it cannot do",
             std::string(what) +
                 " was accepted without a running match, after EndGame or "
                 "at the top score");
  }

  void arm(Reader& input) {
    const std::uint8_t operation = input.byte() % (kOperationCount + 1);
    ArmedOperation armed;
    if (operation != 0) {
      armed.operation = static_cast<Operation>(operation - 1);
    }
    armed.remaining = 1 + input.byte() % 64;
    armed.effect = static_cast<Effect>(
        input.byte() % static_cast<std::uint8_t>(Effect::kCount));
    armed_ = armed;
  }

  std::vector<Object*> filledObjects() {
    std::vector<Object*> filled;
    for (Object& object : objects_) {
      if (object.session != nullptr) {
        filled.push_back(&object);
      }
    }
    return filled;
  }

  void callOnLoad(std::uint8_t which) {
    const std::vector<Object*> filled = filledObjects();
    if (filled.empty() || tooManyHooks()) {
      return;
    }
    runOnLoad(*filled[which % filled.size()]);
  }

  // A goal hook in the object's session, as a plugin would ask for through
  // its game handle, that asks for one more like itself each time it runs:
  // the session's hooks double with every goal until the host's cap refuses
  // them. One such chain at a time, or every goal would run thousands of
  // them. The hook holds a plain pointer to the object, as the plugin's own
  // do, and goes with the session's hooks before the object does.
  void hookInHook(std::uint8_t which) {
    const std::vector<Object*> filled = filledObjects();
    if (filled.empty() || chained_) {
      return;
    }
    const Object& object = *filled[which % filled.size()];
    chained_ = object.session->id;
    askForHook(object.address, *object.session);
  }

  void askForHook(KorrinPlugin* object, korrin::PluginSession& session) {
    const std::size_t before = session.hooks;
    harnessCall_ = true;
    object->gameHandle->HookEventPost(
        std::string(korrin::kGoalReplayEvent),
        [this, object, &session](const std::string&) {
          askForHook(object, session);
        });
    harnessCall_ = false;
    const bool granted = session.hooks == before + 1;
    if (granted == (before >= korrin::Host::kHookLimit)) {
      violated(kHookCap, "session " + std::to_string(session.id) + " at " +
                             std::to_string(before) + " hooks was " +
                             (granted ? "granted one more" : "refused"));
    }
    if (!granted && std::find(refusedSessions_.begin(), refusedSessions_.end(),
                              session.id) == refusedSessions_.end()) {
      refusedSessions_.push_back(session.id);
      ++refusalsDue_;
    }
  }

  // The host's line for the first hook it refuses a plugin at its cap.
  static std::string capRefusal() {
    return std::string(fuzzing::kPluginName) + ": HookEventPost for " +
           korrin::inQuotes(korrin::kGoalReplayEvent) +
           " refused: the plugin has " +
           std::to_string(korrin::Host::kHookLimit) +
           " hooks, the most a plugin may have; its further requests are "
           "refused without a word";
  }

  bool tooManyHooks() const { return host_.hookCount() >= kMaxHooks; }

  void runOnLoad(const Object& object) {
    trace_.clear();
    bool failed = false;
    try {
      object.address->onLoad();
    } catch (const std::runtime_error& failure) {
      if (failure.what() != fuzzing::kInjectedFailure) {
        violated("the plugin raises no failure of its own", failure.what());
      }
      failed = true;
    } catch (...) {
      violated("the plugin raises no failure of its own",
               "onLoad threw something that is not a std::runtime_error");
    }
    if (model_.checkOnLoad(object.session->id, trace_, false) != failed) {
      violated("a failure inside a host operation reaches the host",
               failed ? "onLoad failed where the rule has it go on"
                      : "onLoad swallowed a failing host operation");
    }
  }

  void releaseCopy(std::uint8_t which) {
    if (copies_.empty()) {
      return;
    }
    const auto index = static_cast<std::ptrdiff_t>(which % copies_.size());
    KorrinPlugin* object = copies_[static_cast<std::size_t>(index)].get();
    if (owners(object) == 1) {
      dropHooksOf(object);
    }
    copies_.erase(copies_.begin() + index);
  }

  void deleteMe() {
    if (loaded_ == nullptr) {
      return;
    }
    KorrinPlugin* object = handle_->get();
    if (object != nullptr && owners(object) == 1) {
      dropHooksOf(object);
    }
    loaded_->record->pluginTeardown();
    if (*handle_) {
      violated("deleteMe empties the plugin handle",
               "the handle still holds an object");
    }
  }

  void getPlugin(std::uint8_t mode) {
    if (loaded_ == nullptr) {
      return;
    }
    KorrinPlugin* before = handle_->get();
    std::shared_ptr<KorrinPlugin>* handle = loaded_->record->pluginFactory();
    if (handle != handle_) {
      violated("getPlugin returns the same handle every time",
               "it returned another address");
    }
    if (before != nullptr) {
      if (handle->get() != before) {
        violated("getPlugin creates no object while one exists",
                 "the handle holds another object");
      }
      return;
    }
    if (!*handle || handle->use_count() != 1 || (*handle)->consoleManager ||
        (*handle)->gameHandle) {
      violated("getPlugin on an empty handle creates one object",
               "it is missing, shared, or its handles are not empty");
    }
    Object& object = objects_.emplace_back(Object{handle->get(), nullptr});
    if (mode == 0) {
      return;
    }
    korrin::SessionHandles session =
        host_.openSession(std::string(fuzzing::kPluginName));
    object.address->consoleManager = std::move(session.console);
    object.address->gameHandle = std::move(session.game);
    object.session = session.session;
    sessions_.push_back(session.session);
    if (mode == 2 && !tooManyHooks()) {
      runOnLoad(object);
    }
  }

  void load() {
    trace_.clear();
    // The module's record is checked before any plugin call, so a fresh
    // module's order is known when onLoad's calls are walked. A module still
    // mapped keeps the order the previous input left.
    const bool fresh = !gModuleHold.held();
    if (fresh) {
      model_.moduleLoaded();
    } else {
      model_.moduleReopened();
    }
    try {
      loaded_ = &loader_.load(kModulePath);
    } catch (const korrin::PluginLoadError& error) {
      violated("the module loads", error.what());
    }
    if (fresh) {
      gModuleHold.take();
    }
    model_.checkOnLoad(loaded_->session->id, trace_, true);
    handle_ = loaded_->record->pluginFactory();
    if (handle_->get() != loaded_->plugin.get()) {
      violated("getPlugin creates no object while one exists",
               "the loader's object is not the one the handle holds");
    }
    objects_.push_back({loaded_->plugin.get(), loaded_->session});
    sessions_.push_back(loaded_->session);
  }

  void unload() {
    // The loader drops its own object's hooks; those of the objects the
    // harness made are the harness's to drop, as are its copies.
    for (const Object& object : objects_) {
      if (object.session != nullptr && object.session != loaded_->session) {
        dropHooks(*object.session);
      }
    }
    copies_.clear();
    trace_.clear();
    loader_.unload(fuzzing::kPluginName);
    loaded_ = nullptr;
    handle_ = nullptr;
    chained_.reset();  // the loader dropped its own session's hooks
    if (gModuleHold.held()) {
      model_.moduleClosedButMapped();
    } else {
      model_.moduleUnloaded();
    }
    if (host_.hookCount() != 0) {
      violated("no hook outlives the unload",
               std::to_string(host_.hookCount()) + " hooks remain");
    }
    if (!trace_.empty()) {
      violated("onUnload and the teardown call the host for nothing",
               "the plugin made a host call");
    }
  }

  void dropHooks(const korrin::PluginSession& session) {
    host_.dropHooks(session);
    model_.dropHooks(session.id);
    if (chained_ == session.id) {
      chained_.reset();
    }
  }

  void dropHooksOf(const KorrinPlugin* object) {
    for (const Object& known : objects_) {
      if (known.address == object && known.session != nullptr) {
        dropHooks(*known.session);
      }
    }
  }

  // --- Ownership

  // The references the host can account for: the module's handle, the
  // loader's copy and the harness's copies.
  long owners(const KorrinPlugin* object) const {
    long count = 0;
    if (handle_ != nullptr && handle_->get() == object) {
      ++count;
    }
    if (loaded_ != nullptr && loaded_->plugin.get() == object) {
      ++count;
    }
    for (const auto& copy : copies_) {
      count += copy.get() == object ? 1 : 0;
    }
    return count;
  }

  long useCount(const KorrinPlugin* object) const {
    if (handle_ != nullptr && handle_->get() == object) {
      return handle_->use_count();
    }
    if (loaded_ != nullptr && loaded_->plugin.get() == object) {
      return loaded_->plugin.use_count();
    }
    for (const auto& copy : copies_) {
      if (copy.get() == object) {
        return copy.use_count();
      }
    }
    return 0;
  }

  void checkObjects() {
    std::erase_if(objects_, [&](const Object& object) {
      const long count = owners(object.address);
      const bool holdsGame =
          object.session != nullptr && !object.session->game.expired();
      if (count > 0) {
        if (useCount(object.address) != count) {
          violated(kObjectLifetime,
                   "the object has " +
                       std::to_string(useCount(object.address)) +
                       " references, the host accounts for " +
                       std::to_string(count));
        }
        if (object.session != nullptr && !holdsGame) {
          violated(kObjectLifetime, "an owned object released its handles");
        }
        return false;
      }
      // Nothing owns it: it must be gone. An object never filled shows
      // nothing; the leak checker answers for it.
      if (holdsGame) {
        violated(kObjectLifetime, "no handle owns the object, yet it lives");
      }
      return true;
    });
  }

  void checkSessions() const {
    for (const korrin::PluginSession* session : sessions_) {
      bool objectAlive = false;
      for (const Object& object : objects_) {
        objectAlive = objectAlive || object.session == session;
      }
      const bool keptByModule = model_.consoleKeeper() == session->id;
      if (session->console.expired() == (objectAlive || keptByModule)) {
        violated(
            "the console manager is held by its object and the "
            "module's copy, and by nothing else",
            "session " + std::to_string(session->id) +
                (session->console.expired() ? " lost" : " kept") +
                " its console manager");
      }
    }
  }

  // No session has more hooks than the cap, and the host has no hook of no
  // session's.
  void checkHookCap() const {
    std::size_t total = 0;
    for (const korrin::PluginSession* session : sessions_) {
      if (session->hooks > korrin::Host::kHookLimit) {
        violated(kHookCap, "session " + std::to_string(session->id) + " has " +
                               std::to_string(session->hooks) + " hooks");
      }
      total += session->hooks;
    }
    if (host_.hookCount() != total) {
      violated(kHookCap, "the host runs " + std::to_string(host_.hookCount()) +
                             " hooks, its sessions have " +
                             std::to_string(total));
    }
  }

  void checkAfterAction() {
    if (host_.liveValueHandles() != (keptHere_ ? 1 : 0)) {
      violated(
          "no host value handle is alive outside a call but the one "
          "kept",
          std::to_string(host_.liveValueHandles()) + " alive");
    }
    checkObjects();
    checkSessions();
    checkHookCap();
    // The host's refusals at the cap are the harness's own to expect; the
    // rest of the log is the rule's.
    const std::string refusal = capRefusal();
    std::vector<korrin::LogLine> log;
    int refusals = 0;
    for (const korrin::LogLine& line : host_.logLines()) {
      if (line.source == korrin::kHostSource && line.text == refusal) {
        ++refusals;
      } else {
        log.push_back(line);
      }
    }
    if (refusals != std::exchange(refusalsDue_, 0)) {
      violated(kHookCap, "the refusal was logged " + std::to_string(refusals) +
                             " times where it was due once for each session "
                             "first refused");
    }
    const std::vector<korrin::LogLine> expected = model_.takeExpectedLog();
    bool same = log.size() == expected.size();
    for (std::size_t i = 0; same && i < log.size(); ++i) {
      same = log[i].source == expected[i].source &&
             log[i].text == expected[i].text;
    }
    if (!same) {
      std::string detail = "logged:";
      for (const auto& line : log) {
        detail += "\n    " + line.source + ": " + line.text;
      }
      detail += "\n  the rule's lines:";
      for (const auto& line : expected) {
        detail += "\n    " + line.source + ": " + line.text;
      }
      violated("the plugin logs the rule's lines", detail);
    }
    if (host_.endGameRequests() != model_.takeEndGameRequests()) {
      violated("EndGame is requested exactly when a completion finds a match",
               std::to_string(host_.endGameRequests()) + " requests");
    }
    host_.clearRecords();
  }

  korrin::Host host_;
  korrin::PluginLoader loader_{host_};
  RuleModel model_;
  fuzzing::Trace trace_;
  std::optional<ArmedOperation> armed_;
  bool enabledRegistered_ = false;  // "pickLadderEnabled" exists in host_
  const korrin::LoadedPlugin* loaded_ = nullptr;
  std::shared_ptr<KorrinPlugin>* handle_ = nullptr;  // the module's own
  std::vector<Object> objects_;                      // alive
  std::vector<std::shared_ptr<KorrinPlugin>> copies_;
  std::vector<korrin::PluginSession*> sessions_;
  bool keptHere_ = false;     // gKeptServer was made on host_
  bool unloadAtEnd_ = false;  // see Action::UnloadAtEnd
  // The session of the hook that asks for another inside itself, while its
  // hooks stand (see Action::HookInHook).
  std::optional<std::uint64_t> chained_;
  // Sessions the host has refused a hook at its cap, and how many of them
  // it has refused for the first time in the current action.
  std::vector<std::uint64_t> refusedSessions_;
  int refusalsDue_ = 0;
  bool harnessCall_ = false;  // the harness, not the plugin, calls the host
};

}  // namespace

// AddressSanitizer's quarantine keeps freed memory from reuse, to catch a use
// after free, up to 256 MB by default, so the fuzzer's memory climbs by
// hundreds of megabytes over its first thousands of inputs. 16 MB still holds
// what many inputs free: a use after free within an input, or from one input
// into the next, is still caught, and the memory stays small.
//
// Every allocation and every free records its stack, and the module and the
// host make many small strings: the allocator is a fifth of the run's time.
// The stacks only explain a report, they find nothing, so 2 frames are kept:
// the allocating call and its caller. Not fewer: LeakSanitizer takes a block
// whose stack has no caller for one it cannot report and skips it, so with 1
// frame or none no leak is ever reported. ASAN_OPTIONS=malloc_context_size=30
// replays an artifact with whole stacks (ASAN_OPTIONS overrides these).
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:malloc_context_size=2";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Reader input(data, size);
  Harness harness;
  for (std::size_t i = 0; i < kMaxActions && !input.done(); ++i) {
    harness.act(input);
  }
  harness.finish();
  return 0;
}
