#include "korrin/play.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/paint.h"
#include "korrin/picture.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"

namespace korrin {

namespace {

// More than any match can need (one team reaches 11 within 21 goals); a
// module that never ends the match is reported, not waited on for ever.
constexpr int kGoalLimit = 1000;

// The score at which PickLadder ends a match: the top of its ladder.
constexpr std::int32_t kWinningScore = 11;

// The most digits of a goal's number or a score: no match goes past the goal
// limit, so every row keeps its columns up to it.
constexpr std::size_t digitsOf(int number) {
  std::size_t digits = 1;
  for (; number >= 10; number /= 10) {
    ++digits;
  }
  return digits;
}
constexpr std::size_t kNumberWidth = digitsOf(kGoalLimit);
// What comes before the score in a goal row: "goal", the number, and the
// team's name in 6 columns.
constexpr std::size_t kGoalColumns = 5 + kNumberWidth + 2 + 6;

constexpr std::size_t kPickupWidth = 17;  // "BallGrapplingHook"

class PlayListener : public HostListener {
 public:
  PlayListener(const PlayOptions& options, const Painter& outPainter,
               std::ostream& out, std::ostream& err)
      : options_(options), outPainter_(outPainter), out_(out), err_(err) {}

  void onLog(const LogLine& line) override {
    // The plugin's own lines would drown the goal lines; the host's are
    // failures and go to the error stream, never coloured.
    if (line.source == kHostSource) {
      errPainter_.writeLine(err_, {{"[" + line.source + "] " + line.text}});
    }
  }
  void onCommand(const CommandRecord& command) override {
    if (options_.trace) {
      outPainter_.writeLine(out_, {{"exec " + command.text}});
    }
  }

 private:
  const PlayOptions& options_;
  const Painter& outPainter_;
  const Painter errPainter_;
  std::ostream& out_;
  std::ostream& err_;
};

// Draws the match into options.picture; false, with errno, if it cannot be
// written.
bool writePicture(
    const PlayOptions& options, MatchPicture& picture,
    const std::array<std::map<std::int32_t, std::string>, 2>& seen,
    const Host& host) {
  for (std::size_t rung = 0; rung < picture.ladder.size(); ++rung) {
    for (const auto& team : seen) {
      const auto found = team.find(static_cast<std::int32_t>(rung));
      if (found != team.end() && picture.ladder[rung].empty()) {
        picture.ladder[rung] = found->second;
      }
    }
  }
  for (const Team team : {Team::Blue, Team::Orange}) {
    picture.afterReshuffle[static_cast<std::size_t>(team)] =
        describePickups(host, team);
  }
  std::ofstream file(options.picture, std::ios::binary);
  file << drawMatch(picture);
  file.close();
  return static_cast<bool>(file);
}

std::string padLeft(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.insert(0, width - text.size(), ' ');
  }
  return text;
}

// " 3:1 " and the like: blue's score right-aligned, orange's left-aligned.
std::string scoreCell(const std::array<std::int32_t, 2>& scores) {
  std::string orange = std::to_string(scores[1]);
  orange.resize(std::max(orange.size(), kNumberWidth), ' ');
  return padLeft(std::to_string(scores[0]), kNumberWidth) + ':' + orange;
}

// A line of the match: `head`, then the pickup each team may now use.
void writePickupsLine(std::ostream& out, const Painter& painter,
                      std::vector<Piece> head, const Host& host) {
  const std::string blue = describePickups(host, Team::Blue);
  const std::string orange = describePickups(host, Team::Orange);
  head.insert(head.end(), {{"blue "},
                           {blue, Paint::Blue, kPickupWidth},
                           {"  orange "},
                           {orange, Paint::Orange}});
  painter.writeLine(out, head);
}

}  // namespace

int playMatch(const PlayOptions& options, std::ostream& out,
              std::ostream& err) {
  const Painter painter(options.colour);
  const Painter errPainter;
  Host host;
  PlayListener listener(options, painter, out, err);
  host.setListener(&listener);
  // The listener shows what is shown as it happens; nothing is read back.
  host.setRecordLimit(0);
  PluginLoader loader(host);
  const auto fail = [&](const std::string& what) {
    errPainter.writeLine(err, {{"korrin play: " + what}});
    return 1;
  };
  try {
    // A path of its own, not a temporary: the plugin the result refers to is
    // owned by the loader, not by the argument, and a compiler that guesses
    // otherwise from a temporary argument would warn of a dangling reference.
    const std::filesystem::path path =
        options.pluginDir / ("PickLadder" + std::string(kModuleSuffix));
    const LoadedPlugin& plugin = loader.loadFile(path);
    // As a user would set it at the console: a plugin that registered it
    // with a range that leaves out 1 is refused here, not misread.
    host.setCvarChecked("pickLadderEnabled", "1");
    painter.writeLine(
        out, {{plugin.className + ' ' + plugin.version +
               ", pickLadderEnabled " + host.cvarValue("pickLadderEnabled") +
               ", map " + std::string(kDefaultMap) + ", seed " +
               std::to_string(options.seed)}});
    host.loadMap(std::string(kDefaultMap));
    writePickupsLine(out, painter,
                     {{std::string("kick-off").append(kGoalColumns - 8, ' ') +
                       scoreCell(host.match()->scores) + "  "}},
                     host);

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
    MatchPicture picture;
    while (host.match() && !host.match()->ended) {
      if (goals == kGoalLimit) {
        return fail("the match did not end after " +
                    std::to_string(kGoalLimit) + " goals");
      }
      const Team team = (engine() & 1u) == 0 ? Team::Blue : Team::Orange;
      host.scoreGoal(team);
      ++goals;
      if (!host.match()) {
        break;
      }
      const auto& scores = host.match()->scores;
      picture.goals.push_back({team, scores});
      const std::string number = padLeft(std::to_string(goals), kNumberWidth);
      const std::string cell = scoreCell(scores);
      writePickupsLine(out, painter,
                       {{"goal " + number + "  "},
                        {teamName(team), teamPaint(team), 6},
                        {cell + "  "}},
                       host);
      if (!out) {
        return 1;
      }
      if (!host.match()->ended) {
        const auto index = static_cast<std::size_t>(team);
        seen[index][scores[index]] = describePickups(host, team);
      }
    }
    if (!host.match()) {
      return fail("the match went away before it ended");
    }

    const auto& scores = host.match()->scores;
    // Only the plugin can have ended it, here before its ladder was climbed.
    if (std::max(scores[0], scores[1]) < kWinningScore) {
      return fail("the match could not be played: " + plugin.className +
                  " ended it at " + std::to_string(scores[0]) + ':' +
                  std::to_string(scores[1]) +
                  (goals == 0 ? ", before the first goal"
                              : " after " + std::to_string(goals) +
                                    (goals == 1 ? " goal" : " goals") +
                                    ", before either team reached " +
                                    std::to_string(kWinningScore)));
    }
    const Team winner = scores[0] > scores[1] ? Team::Blue : Team::Orange;
    painter.writeLine(
        out, {{"match ended after " + std::to_string(goals) + " goals: "},
              {teamName(winner), teamPaint(winner)},
              {" wins " + std::to_string(scores[0]) + ':' +
               std::to_string(scores[1])}});
    painter.writeLine(out, {{"the ladder as both teams saw it:"}});
    painter.writeLine(out, {{"score  "},
                            {"blue", Paint::Blue, kPickupWidth},
                            {"  "},
                            {"orange", Paint::Orange}});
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
      const std::string first = padLeft(std::to_string(score), 5) + "  ";
      if (cells[1].empty()) {
        painter.writeLine(out, {{first}, {cells[0], Paint::Blue}});
      } else {
        painter.writeLine(out, {{first},
                                {cells[0], Paint::Blue, kPickupWidth},
                                {"  "},
                                {cells[1], Paint::Orange}});
      }
    }
    if (!options.picture.empty()) {
      picture.title = plugin.className + ' ' + plugin.version + ", seed " +
                      std::to_string(options.seed) + ": " +
                      std::string(teamName(winner)) + " wins " +
                      std::to_string(scores[0]) + ':' +
                      std::to_string(scores[1]) + " after " +
                      std::to_string(goals) + " goals";
      if (!writePicture(options, picture, seen, host)) {
        return fail("cannot write the picture " + options.picture.string() +
                    ": " + std::generic_category().message(errno));
      }
    }
    return 0;
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
}

}  // namespace korrin
