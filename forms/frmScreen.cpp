#include "forms/frmScreen.h"

#include <string>

#include "platform/convert.h"

namespace velmor {

namespace {
constexpr double kExitDistance = 10;  // twips: two thirds of a pixel at 96 DPI
}  // namespace

void frmScreen::onLoad() {
  // Only the screen-saver run request is served; settings and preview requests end at once.
  const std::string argument = platform_.argumentText();
  if (argument.empty()) platform_.endProgram();
  if (lowerCase(argument) != "/s") platform_.endProgram();

  platform_.maximize(window_);
  platform_.show(window_);
  platform_.refresh(window_);  // black before anything else is drawn
  cancel_.show();              // shown last, so it stands in front
}

void frmScreen::onKeyDown(int /*keyCode*/, int /*shift*/) {
  platform_.endProgram();
}

void frmScreen::onPointerMove(int /*button*/, int /*shift*/, double x, double y) {
  // Until the countdown is stopped or done, the user must be able to reach its button.
  if (!module_.blnExitOnMove) return;
  // Beyond any screen (or not a number at all): not a pointer position.
  if (!fitsInt(x) || !fitsInt(y)) return;
  if (intLastX == 0) intLastX = roundToInt(x);
  if (intLastY == 0) intLastY = roundToInt(y);
  if (x >= intLastX + kExitDistance || x <= intLastX - kExitDistance ||
      y >= intLastY + kExitDistance || y <= intLastY - kExitDistance) {
    platform_.endProgram();
  }
  intLastX = roundToInt(x);
  intLastY = roundToInt(y);
}

void frmScreen::onTick(int control) {
  if (control != Timer2) return;
  const TwipsSize screen = platform_.screenSize();
  const TwipsSize picture = platform_.controlSize(window_, Picture1);
  // The top draws first, then the left.
  const std::int32_t top = floorToInt(platform_.random() * (screen.height - picture.height));
  const std::int32_t left = floorToInt(platform_.random() * (screen.width - picture.width));
  platform_.moveControl(window_, Picture1, left, top);
}

}  // namespace velmor
