#pragma once
// The countdown dialog: counts down from 10 once a second, shows "Shutting..." at zero and one
// second later hides itself and starts velmor.bat from the program's folder. "STOP SHUTDOWN!"
// hides it first and cancels the start.

#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "forms/Module1.h"

namespace velmor {

class frmCancel final : public Form {
 public:
  enum Control { Frame1, lblCountDown, Command1, Timer4 };

  static constexpr std::array<ControlDesign, 4> kControls{{
      {.name = "Frame1",
       .kind = ControlKind::Frame,
       .rect = {0, 0, 3015, 1455},
       .text = "TIME LEFT: "},
      {.name = "lblCountDown",
       .kind = ControlKind::Label,
       .parent = Frame1,
       .rect = {120, 240, 2775, 615},
       .text = "10",
       .align = TextAlign::Centre,
       .font = {.face = "MS Sans Serif", .points = 24},
       .foreground = Colour::system(kSystemColourHighlight)},
      {.name = "Command1",
       .kind = ControlKind::Button,
       .parent = Frame1,
       .rect = {120, 840, 2775, 495},
       .text = "STOP SHUTDOWN!"},
      {.name = "Timer4", .kind = ControlKind::Timer, .intervalMs = 1000},
  }};

  static constexpr WindowDesign kWindow{
      .name = "frmCancel",
      .caption = "Webclient Closing.....",
      .border = Border::FixedToolWindow,
      .controlBox = true,
      .showInTaskbar = false,
      .centred = true,
      .insideWidth = 3030,
      .insideHeight = 1485,
      .controls = kControls,
  };

  frmCancel(Platform& platform, Module1& module) : platform_(platform), module_(module) {}

  // Loads the dialog on its first use (or after it was discarded), then shows it modelessly.
  void show();

  void onLoad() override;
  void onClick(int control) override;
  void onTick(int control) override;
  void onDiscard() override { loaded_ = false; }

 private:
  void launch();

  Platform& platform_;
  Module1& module_;
  WindowId window_ = -1;
  bool loaded_ = false;

  std::int64_t intSeconds = 0;
  // Wide enough never to wrap, so the launch tick comes once however long the saver runs.
  std::int64_t intTicks = 0;
  // Set by "STOP SHUTDOWN!": a stopped countdown never starts the batch file.
  bool blnStopped = false;
};

}  // namespace velmor
