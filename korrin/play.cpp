#include "korrin/play.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "console/console.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"

namespace korrin {

namespace {

// More than any match can need (one team reaches 11 within 21 goals); a
// module that never ends the match is reported, not waited on for ever.
constexpr int kGoalLimit = 1000;

constexpr std::size_t kPickupWidth = 17;  // "BallGrapplingHook"

class PlayListener : public HostListener {
 public:
  PlayListener(const PlayOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err) {}

  void onLog(const LogLine& line) override {
    // The plugin's own lines would drown the goal lines; the host's are
    // failures and go to the error stream.
    if (line.source == kHostSource) {
      err_ << '[' << line.source << "] " << line.text << '\n';
    }
  }
  void onCommand(const CommandRecord& command) override {
    if (options_.trace) {
      out_ << "exec " << command.text << '\n';
    }
  }

 private:
  const PlayOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
};

class Painter {
 public:
  explicit Painter(bool colour) : colour_(colour) {}

  // `text` in the team's colour, padded with spaces to `width`.
  std::string paint(Team team, std::string_view text,
                    std::size_t width = 0) const {
    std::string result;
    if (colour_) {
      result += team == Team::Blue ? "\033[38;5;33m" : "\033[38;5;208m";
    }
    result += text;
    if (colour_) {
      result += "\033[0m";
    }
    if (text.size() < width) {
      result.append(width - text.size(), ' ');
    }
    return result;
  }

 private:
  bool colour_;
};

std::string padLeft(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.insert(0, width - text.size(), ' ');
  }
  return text;
}

// " 3:1 " and the like: blue's score right-aligned, orange's left-aligned.
std::string scoreCell(const std::array<std::int32_t, 2>& scores) {
  std::string orange = std::to_string(scores[1]);
  orange.resize(std::max<std::size_t>(orange.size(), 2), ' ');
  return padLeft(std::to_string(scores[0]), 3) + ':' + orange;
}

std::string pickupsLine(const Host& host, const Painter& painter) {
  return "blue " +
         painter.paint(Team::Blue, describePickups(host, Team::Blue),
                       kPickupWidth) +
         "  orange " +
         painter.paint(Team::Orange, describePickups(host, Team::Orange));
}

}  // namespace

int playMatch(const PlayOptions& options, std::ostream& out,
              std::ostream& err) {
  Host host;
  PlayListener listener(options, out, err);
  host.setListener(&listener);
  // The listener shows what is shown as it happens; nothing is read back.
  host.setRecordLimit(0);
  PluginLoader loader(host);
  const Painter painter(options.colour);
  try {
    // A named path, not a temporary: the plugin is the loader's, and a
    // compiler that guesses the returned reference from the arguments must
    // not take it to be the path's.
    const std::filesystem::path path =
        options.pluginDir / ("PickLadder" + std::string(kModuleSuffix));
    const LoadedPlugin& plugin = loader.loadFile(path);
    host.setCvar("pickLadderEnabled", "1");
    out << plugin.className << ' ' << plugin.version << ", pickLadderEnabled "
        << host.cvarValue("pickLadderEnabled") << ", map " << kDefaultMap
        << ", seed " << options.seed << '\n';
    host.loadMap(std::string(kDefaultMap));
    out << "kick-off       " << scoreCell(host.match()->scores) << "  "
        << pickupsLine(host, painter) << '\n';

    // What each team could use at each of its scores: the ladder as it saw
    // it. The pickups after the last goal belong to the next ladder.
    std::array<std::map<std::int32_t, std::string>, 2> seen;
    for (const Team team : {Team::Blue, Team::Orange}) {
      seen[static_cast<std::size_t>(team)][0] = describePickups(host, team);
    }

    // The engine's raw output is fixed by the standard, unlike the
    // distributions', so a seed means the same goals everywhere.
    std::mt19937 engine(options.seed);
    int goals = 0;
    while (host.match() && !host.match()->ended) {
      if (goals == kGoalLimit) {
        err << "korrin play: the match did not end after " << kGoalLimit
            << " goals\n";
        return 1;
      }
      const Team team = (engine() & 1u) == 0 ? Team::Blue : Team::Orange;
      host.scoreGoal(team);
      ++goals;
      if (!host.match()) {
        break;
      }
      const auto& scores = host.match()->scores;
      out << "goal " << padLeft(std::to_string(goals), 2) << "  "
          << painter.paint(team, teamName(team), 6) << scoreCell(scores) << "  "
          << pickupsLine(host, painter) << '\n';
      if (!out) {
        return 1;
      }
      if (!host.match()->ended) {
        const auto index = static_cast<std::size_t>(team);
        seen[index][scores[index]] = describePickups(host, team);
      }
    }
    if (!host.match()) {
      err << "korrin play: the match went away before it ended\n";
      return 1;
    }

    const auto& scores = host.match()->scores;
    const Team winner = scores[0] > scores[1] ? Team::Blue : Team::Orange;
    out << "match ended after " << goals
        << " goals: " << painter.paint(winner, teamName(winner)) << " wins "
        << scores[0] << ':' << scores[1] << '\n';
    out << "the ladder as both teams saw it:\n";
    out << "score  " << painter.paint(Team::Blue, "blue", kPickupWidth) << "  "
        << painter.paint(Team::Orange, "orange") << '\n';
    std::int32_t top = 0;
    for (const auto& team : seen) {
      top = std::max(top, team.rbegin()->first);
    }
    for (std::int32_t score = 0; score <= top; ++score) {
      std::string cells[2];
      for (std::size_t team = 0; team < 2; ++team) {
        const auto found = seen[team].find(score);
        cells[team] = found != seen[team].end() ? found->second : "";
      }
      out << padLeft(std::to_string(score), 5) << "  ";
      if (cells[1].empty()) {
        out << painter.paint(Team::Blue, cells[0]) << '\n';
      } else {
        out << painter.paint(Team::Blue, cells[0], kPickupWidth) << "  "
            << painter.paint(Team::Orange, cells[1]) << '\n';
      }
    }
    return 0;
  } catch (const std::exception& failure) {
    err << "korrin play: " << failure.what() << '\n';
    return 1;
  }
}

}  // namespace korrin
