#pragma once
// The frame of a fixed tool window, drawn by the saver itself for a window that no window
// manager frames (see front.h): a small title bar with the caption and a close box, a thin
// raised border, not resizable. The bar moves the window when dragged; the close box asks for
// the close on release over it, as a title bar's close box does.

#include <FL/Fl_Window.H>

#include <functional>
#include <string>

#include "platform/geometry.h"

namespace velmor::x11 {

class ToolFrame final : public Fl_Window {
 public:
  // `scale` is the display's DPI over 96. Made as the current group: the window it frames is
  // made inside it next, at inside().
  ToolFrame(const PixelRect& outer, double scale, const char* caption);

  // What the frame adds around a window's inside.
  static PixelSize outerSize(PixelSize inside, double scale);
  PixelRect inside() const;

  std::function<void()> clicked;  // anywhere on the frame: the window comes to the front
  std::function<void()> closed;   // the close box

  // Drawn as the window with the keys, or not.
  void setActive(bool active);

 private:
  struct Metrics {
    int border, caption, boxWidth, boxHeight;
  };
  static Metrics metrics(double scale);
  PixelRect closeBox() const;
  bool onCloseBox() const;
  int handle(int event) override;
  void draw() override;

  Metrics m_;
  std::string caption_;
  double scale_;
  bool active_ = true;
  bool pressed_ = false;  // the close box, held down
  bool over_ = false;     // ... with the pointer on it
  bool dragging_ = false;
  int dragX_ = 0, dragY_ = 0;
};

}  // namespace velmor::x11
