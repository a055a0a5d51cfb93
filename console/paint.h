// How the stand-in host's front ends (the console and `korrin play`) write a
// line for a person to read: its pieces made visible and, where the stream
// shows ANSI colours, painted. Every line either front end shows goes through
// a Painter, so that no text of a plugin, a file or a user reaches a terminal
// raw, and a team has one colour everywhere.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "sdk/game.h"

namespace korrin {

// What a piece of a line is, for its colour.
enum class Paint { Plain, Blue, Orange, Error, PluginLog, HostLog, Trace };

// Blue or Orange.
constexpr Paint teamPaint(Team team) {
  return team == Team::Blue ? Paint::Blue : Paint::Orange;
}

struct Piece {
  // Any bytes: control bytes and invalid UTF-8 are written as escapes.
  std::string_view text;
  Paint paint = Paint::Plain;
  // Spaces after the piece, outside its colour, until it fills this many
  // columns (of its visible text); 0 pads nothing.
  std::size_t width = 0;
};

class Painter {
 public:
  // `colour`: whether the stream written to shows ANSI colours. The caller
  // knows; a Painter never asks a terminal.
  explicit Painter(bool colour = false) : colour_(colour) {}

  bool colour() const { return colour_; }

  // Writes the pieces, then a newline, to `stream` in one write.
  void writeLine(std::ostream& stream,
                 std::initializer_list<Piece> pieces) const {
    writeLine(stream, std::span<const Piece>(pieces.begin(), pieces.size()));
  }
  void writeLine(std::ostream& stream, std::span<const Piece> pieces) const;

  // The same line, newline included, appended to `text`: for a caller that
  // writes several lines at once.
  void appendLine(std::string& text, std::span<const Piece> pieces) const;

 private:
  bool colour_;
};

}  // namespace korrin
