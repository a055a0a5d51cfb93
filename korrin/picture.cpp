#include "korrin/picture.h"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace korrin {

namespace {

// Rung N's row; the row above the last rung is for a team that climbed them
// all.
constexpr int kRungs = static_cast<int>(kSpecialPickups.size());
constexpr int kRowHeight = 26;
constexpr int kTopRow = 84;        // the centre of the climbed-it-all row
constexpr int kFirstColumn = 236;  // the centre of the kick-off's column
constexpr int kColumnWidth = 30;
constexpr int kMarkRadius = 6;
// Each team's marks sit this far left (blue) or right (orange) of their
// column's centre, so that two teams on one rung stay apart.
constexpr int kMarkOffset = 7;
constexpr int kPanelWidth = 220;  // the reshuffle's panel, right of the goals

constexpr std::string_view kColours[2] = {"#0087ff", "#ff8700"};

int rowY(std::int32_t score) {
  const int rung = std::clamp(score, 0, kRungs);
  return kTopRow + (kRungs - rung) * kRowHeight;
}

int columnX(std::size_t goal) {
  return kFirstColumn + static_cast<int>(goal) * kColumnWidth;
}

int markX(std::size_t goal, std::size_t team) {
  return columnX(goal) + (team == 0 ? -kMarkOffset : kMarkOffset);
}

// Text as SVG takes it between tags or in an attribute.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string drawMatch(const MatchPicture& match) {
  const std::size_t columns = match.goals.size() + 1;
  const int goalsRight = columnX(columns - 1) + kColumnWidth / 2;
  const int width = goalsRight + kPanelWidth;
  const int axisY = rowY(0) + kRowHeight + 4;
  const int height = axisY + 28;

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width
      << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' '
      << height << "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  svg << "<rect width=\"" << width << "\" height=\"" << height
      << "\" fill=\"#ffffff\"/>\n";
  svg << "<text x=\"20\" y=\"28\" font-size=\"16\" font-weight=\"bold\">"
      << escaped(match.title) << "</text>\n";
  // The legend.
  for (std::size_t team = 0; team < 2; ++team) {
    const int x = 26 + static_cast<int>(team) * 90;
    svg << "<circle cx=\"" << x << "\" cy=\"48\" r=\"" << kMarkRadius
        << "\" fill=\"" << kColours[team] << "\"/>"
        << "<text x=\"" << x + 12 << "\" y=\"53\">"
        << teamName(static_cast<Team>(team)) << "</text>\n";
  }

  svg << "<circle cx=\"206\" cy=\"48\" r=\"" << kMarkRadius
      << "\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"1.5\"/>"
      << "<text x=\"218\" y=\"53\">ringed: the team that scored the goal"
      << "</text>\n";

  // The rungs, the first at the bottom, with a line across the goals.
  for (int rung = kRungs; rung >= 0; --rung) {
    const int y = rowY(rung);
    const bool climbed = rung == kRungs;
    const std::string label =
        climbed ? "ladder climbed"
                : match.ladder[static_cast<std::size_t>(rung)];
    svg << "<g class=\"rung\" data-rung=\"" << rung << "\">"
        << "<line x1=\"" << kFirstColumn - kColumnWidth / 2 << "\" y1=\"" << y
        << "\" x2=\"" << goalsRight << "\" y2=\"" << y << "\" stroke=\""
        << (climbed ? "#999999" : "#dddddd") << "\" stroke-width=\"1\""
        << (climbed ? " stroke-dasharray=\"4 3\"" : "") << "/>"
        << "<text x=\"20\" y=\"" << y + 5 << "\" fill=\"#777777\">"
        << (climbed ? "" : std::to_string(rung + 1)) << "</text>"
        << "<text class=\"label\" x=\"" << kFirstColumn - kColumnWidth / 2 - 8
        << "\" y=\"" << y + 5 << "\" text-anchor=\"end\""
        << (climbed ? " font-style=\"italic\"" : "") << ">" << escaped(label)
        << "</text></g>\n";
  }

  // The goals' numbers under their columns; 0 is the kick-off.
  svg << "<text x=\"" << kFirstColumn - kColumnWidth / 2 - 8 << "\" y=\""
      << axisY << "\" text-anchor=\"end\" fill=\"#777777\">goal</text>\n";
  for (std::size_t goal = 0; goal < columns; ++goal) {
    svg << "<text class=\"goal\" x=\"" << columnX(goal) << "\" y=\"" << axisY
        << "\" text-anchor=\"middle\" fill=\"#777777\">" << goal << "</text>\n";
  }

  // Each team's climb: a line through its marks, then the marks over it.
  for (std::size_t team = 0; team < 2; ++team) {
    svg << "<polyline fill=\"none\" stroke=\"" << kColours[team]
        << "\" stroke-width=\"2\" points=\"";
    for (std::size_t goal = 0; goal < columns; ++goal) {
      const std::int32_t score =
          goal == 0 ? 0 : match.goals[goal - 1].scores[team];
      svg << (goal == 0 ? "" : " ") << markX(goal, team) << ',' << rowY(score);
    }
    svg << "\"/>\n";
  }
  for (std::size_t goal = 0; goal < columns; ++goal) {
    for (std::size_t team = 0; team < 2; ++team) {
      const std::int32_t score =
          goal == 0 ? 0 : match.goals[goal - 1].scores[team];
      const bool scored = goal > 0 && static_cast<std::size_t>(
                                          match.goals[goal - 1].team) == team;
      svg << "<circle class=\"mark " << teamName(static_cast<Team>(team))
          << "\" data-goal=\"" << goal << "\" cx=\"" << markX(goal, team)
          << "\" cy=\"" << rowY(score) << "\" r=\"" << kMarkRadius
          << "\" fill=\"" << kColours[team] << '"'
          << (scored ? " stroke=\"#000000\" stroke-width=\"1.5\"" : "")
          << "/>\n";
    }
  }

  // The reshuffle, right of the last goal: what each team may now use.
  const int x = goalsRight + 14;
  svg << "<g class=\"reshuffle\"><line x1=\"" << x - 6 << "\" y1=\""
      << rowY(kRungs) - 12 << "\" x2=\"" << x - 6 << "\" y2=\"" << rowY(0)
      << "\" stroke=\"#999999\" stroke-dasharray=\"4 3\"/>"
      << "<text x=\"" << x << "\" y=\"" << rowY(kRungs) + 5
      << "\" font-style=\"italic\">reshuffled: a new ladder</text>";
  for (std::size_t team = 0; team < 2; ++team) {
    const int y = rowY(kRungs - 1 - static_cast<int>(team));
    svg << "<circle cx=\"" << x + kMarkRadius << "\" cy=\"" << y << "\" r=\""
        << kMarkRadius << "\" fill=\"" << kColours[team] << "\"/><text x=\""
        << x + 2 * kMarkRadius + 6 << "\" y=\"" << y + 5 << "\">"
        << teamName(static_cast<Team>(team)) << " now on "
        << escaped(match.afterReshuffle[team]) << "</text>";
  }
  svg << "</g>\n";
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace korrin
