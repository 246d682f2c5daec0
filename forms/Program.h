#pragma once
// The whole program: the module and its two forms, wired together on one platform.

#include "forms/frmCancel.h"
#include "platform/platform.h"
#include "forms/frmScreen.h"
#include "forms/Module1.h"

namespace velmor {

struct Program {
  explicit Program(Platform& platform)
      : cancel(platform, module), screen(platform, module, cancel) {}
  // What a platform does to start the program: load the saver window, which runs its load step.
  void start() { screen.load(); }

  Module1 module;
  frmCancel cancel;
  frmScreen screen;
};

}  // namespace velmor
