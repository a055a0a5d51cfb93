#include "console/paint.h"

#include "sdk/text.h"

namespace korrin {

namespace {

const char* colourOf(Paint paint) {
  switch (paint) {
    case Paint::Plain:
      break;
    case Paint::Blue:
      return "\033[38;5;33m";
    case Paint::Orange:
      return "\033[38;5;208m";
    case Paint::Error:
      return "\033[31m";
    case Paint::PluginLog:
    case Paint::Trace:
      return "\033[2m";
    case Paint::HostLog:
      return "\033[33m";
  }
  return "";
}

}  // namespace

void Painter::writeLine(std::ostream& stream,
                        std::span<const Piece> pieces) const {
  std::string line;
  appendLine(line, pieces);
  stream << line;
}

void Painter::appendLine(std::string& text,
                         std::span<const Piece> pieces) const {
  for (const Piece& piece : pieces) {
    // Plain text, and every piece without colour, has no escape to start and
    // end it.
    const bool painted = colour_ && piece.paint != Paint::Plain;
    if (painted) {
      text += colourOf(piece.paint);
    }
    // After the colour is chosen: no escape of the text itself survives.
    const std::size_t at = text.size();
    appendVisible(text, piece.text);
    const std::size_t shown = text.size() - at;
    if (painted) {
      text += "\033[0m";
    }
    if (shown < piece.width) {
      text.append(piece.width - shown, ' ');
    }
  }
  text += '\n';
}

}  // namespace korrin
