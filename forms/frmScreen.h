#pragma once
// The saver window: black, borderless, covering the screen, with one picture that jumps to a
// random place every five seconds. It starts the program and ends it on a key press, or on
// pointer movement once the countdown has been stopped or has finished.

#include <array>
#include <cstdint>

#include "forms/frmCancel.h"
#include "platform/platform.h"
#include "forms/Module1.h"

namespace velmor {

class frmScreen final : public Form {
 public:
  enum Control { Picture1, Timer2 };

  static constexpr std::array<ControlDesign, 2> kControls{{
      {.name = "Picture1",
       .kind = ControlKind::Image,
       .rect = {240, 240, 2940, 900},
       .picturePixelsWide = 196,
       .picturePixelsHigh = 60},
      {.name = "Timer2", .kind = ControlKind::Timer, .intervalMs = 5000},
  }};

  static constexpr WindowDesign kWindow{
      .name = "frmScreen",
      .caption = "",
      .border = Border::Borderless,
      .maximized = true,
      .keyPreview = true,
      .showInTaskbar = false,
      .centred = true,
      // It has no close box: closing it some other way means the user is back, as a key does.
      .closeEnds = true,
      .background = Colour::rgb(0x000000),
      .controls = kControls,
  };

  frmScreen(Platform& platform, Module1& module, frmCancel& cancel)
      : platform_(platform), module_(module), cancel_(cancel) {}

  // What the platform does to start the program: load this window, which runs its load step.
  void load() {
    window_ = platform_.createWindow(kWindow, *this);
    platform_.load(window_);
  }

  void onLoad() override;
  void onKeyDown(int keyCode, int shift) override;
  void onPointerMove(int button, int shift, double x, double y) override;
  void onTick(int control) override;

 private:
  Platform& platform_;
  Module1& module_;
  frmCancel& cancel_;
  WindowId window_ = -1;

  // The pointer at the previous counted event, rounded; 0 means that axis has none recorded.
  // 32 bits hold any screen's twips, so the rule stays exact on very large screens.
  std::int32_t intLastX = 0;
  std::int32_t intLastY = 0;
};

}  // namespace velmor
