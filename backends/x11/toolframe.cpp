/*
 * Draws a small title-barred frame around another window and turns mouse events on it into moves
 * and callbacks. The metrics are scaled once, on construction, and both hit testing and drawing
 * work from them, so what is clicked matches what is painted. A press chooses between closing and
 * dragging, later drag events follow that choice, and the release clears it.
 */
#include "backends/x11/toolframe.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <string>

namespace velmor::x11 {

namespace {

int scaled(int pixels, double scale) {
  return static_cast<int>(std::lround(pixels * scale));
}

// The classic desktop's colours for a title bar: from the left edge's to the right edge's.
struct Caption {
  Fl_Color left, right, text;
};
constexpr Caption kActive{0x0A246A00, 0xA6CAF000, FL_WHITE};
constexpr Caption kInactive{0x80808000, 0xC0C0C000, 0xD4D0C800};

// Works on red, green and blue, since Fl_Color may be a palette index such as FL_WHITE, on which
// arithmetic would mean nothing. t runs from 0 (all a) to 1 (all b).
Fl_Color mix(Fl_Color a, Fl_Color b, double t) {
  unsigned char ar, ag, ab, br, bg, bb;
  Fl::get_color(a, ar, ag, ab);
  Fl::get_color(b, br, bg, bb);
  auto channel = [t](unsigned char from, unsigned char to) {
    return static_cast<unsigned char>(std::lround(from + (to - from) * t));
  };
  return fl_rgb_color(channel(ar, br), channel(ag, bg), channel(ab, bb));
}

}  // namespace

// Each size is rounded by itself: at a scale of 1.25 the border 3.75 becomes 4, the caption 20,
// the box 17.5 by 15 becomes 18 by 15.
ToolFrame::Metrics ToolFrame::metrics(double scale) {
  // A fixed frame of 3 pixels and a small caption of 16 at 96 DPI, its close box 14 by 12.
  return {scaled(3, scale), scaled(16, scale), scaled(14, scale), scaled(12, scale)};
}

// The inverse of inside(): at scale 1 an inside of 200 by 100 needs 206 by 122, and inside() then
// gives 200 by 100 at (3, 19).
PixelSize ToolFrame::outerSize(PixelSize inside, double scale) {
  const Metrics m = metrics(scale);
  return {inside.width + 2 * m.border, inside.height + 2 * m.border + m.caption};
}

// The comma expression clears FLTK's current group before the base class is built; otherwise the
// frame would become a child of whatever group was open.
ToolFrame::ToolFrame(const PixelRect& outer, double scale, const char* caption)
    : Fl_Window((Fl_Group::current(nullptr), outer.x), outer.y, outer.width, outer.height),
      m_(metrics(scale)),
      scale_(scale) {
  // The caption is drawn, never given to this window: the window it frames bears the name.
  set_override();
  caption_ = caption;
}

PixelRect ToolFrame::inside() const {
  return {m_.border, m_.border + m_.caption, w() - 2 * m_.border,
          h() - 2 * m_.border - m_.caption};
}

PixelRect ToolFrame::closeBox() const {
  // The same gap is left above the box and to its right: (16 - 12) / 2 = 2 at scale 1.
  const int gap = (m_.caption - m_.boxHeight) / 2;
  return {w() - m_.border - gap - m_.boxWidth, m_.border + gap, m_.boxWidth, m_.boxHeight};
}

bool ToolFrame::onCloseBox() const {
  const PixelRect box = closeBox();
  return Fl::event_inside(box.x, box.y, box.width, box.height);
}

void ToolFrame::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  redraw();
}

// Presses on the framed area go on to the child there. The frame's own presses return 1, because
// FLTK sends the drags and the release to the widget that took the push.
int ToolFrame::handle(int event) {
  switch (event) {
    case FL_PUSH: {
      const PixelRect in = inside();
      if (Fl::event_inside(in.x, in.y, in.width, in.height)) return Fl_Window::handle(event);
      if (Fl::event_button() != FL_LEFT_MOUSE) return 1;
      if (onCloseBox()) {
        pressed_ = over_ = true;
        damage(FL_DAMAGE_ALL);
        return 1;
      }
      if (clicked) clicked();
      // Only the caption and the border above it start a drag, y below 19 at scale 1; the other
      // borders just report the click.
      dragging_ = Fl::event_y() < m_.border + m_.caption;
      // Root coordinates, as window coordinates would shift with the window being dragged. Pressed
      // at 500 with the window at 480, the offset is 20; a pointer at 530 then puts the window at
      // 510.
      dragX_ = Fl::event_x_root() - x();
      dragY_ = Fl::event_y_root() - y();
      return 1;
    }
    case FL_DRAG:
      if (!pressed_ && !dragging_) return Fl_Window::handle(event);
      if (pressed_) {
        if (over_ != onCloseBox()) {
          // pressed_ stays set when the pointer leaves the box, so sliding back sinks it again and
          // releasing elsewhere cancels the close.
          over_ = !over_;
          damage(FL_DAMAGE_ALL);
        }
      } else if (dragging_) {
        position(Fl::event_x_root() - dragX_, Fl::event_y_root() - dragY_);
      }
      return 1;
    case FL_RELEASE: {
      if (!pressed_ && !dragging_) return Fl_Window::handle(event);
      // Read before the flags are cleared on the next line.
      const bool close = pressed_ && onCloseBox();
      pressed_ = over_ = dragging_ = false;
      damage(FL_DAMAGE_ALL);
      if (close && closed) closed();  // may delete this window: the last thing done
      return 1;
    }
    default:
      return Fl_Window::handle(event);
  }
}

void ToolFrame::draw() {
  // The raised edge: light outside top and left, dark outside bottom and right, then the face.
  fl_color(FL_BACKGROUND_COLOR);
  fl_rectf(0, 0, w(), h());
  fl_color(fl_rgb_color(0xD4, 0xD0, 0xC8));
  fl_xyline(0, 0, w() - 1);
  fl_yxline(0, 0, h() - 1);
  fl_color(FL_WHITE);
  fl_xyline(1, 1, w() - 2);
  fl_yxline(1, 1, h() - 2);
  fl_color(fl_rgb_color(0x80, 0x80, 0x80));
  fl_xyline(1, h() - 2, w() - 2);
  fl_yxline(w() - 2, 1, h() - 2);
  fl_color(fl_rgb_color(0x40, 0x40, 0x40));
  fl_xyline(0, h() - 1, w() - 1);
  fl_yxline(w() - 1, 0, h() - 1);

  const Caption& colours = active_ ? kActive : kInactive;
  const int left = m_.border, top = m_.border, width = w() - 2 * m_.border;
  const int height = m_.caption - (m_.caption > 8 ? 1 : 0);  // a line of the face below it
  for (int column = 0; column < width; ++column) {
    // The first column is wholly the left colour and the last wholly the right; a single column
    // would otherwise divide by zero.
    fl_color(mix(colours.left, colours.right,
                 width > 1 ? static_cast<double>(column) / (width - 1) : 0));
    fl_yxline(left + column, top, top + height - 1);
  }
  const PixelRect box = closeBox();
  fl_font(FL_HELVETICA_BOLD, scaled(11, scale_));
  fl_color(colours.text);
  // Keeps a long caption from running under the close box.
  fl_push_clip(left + 2, top, box.x - left - 4, height);
  fl_draw(caption_.c_str(), left + scaled(2, scale_), top + (height + fl_height()) / 2 - fl_descent());
  fl_pop_clip();

  // The close box: a small raised button with a cross, sunk while held down over it.
  const bool down = pressed_ && over_;
  fl_draw_box(down ? FL_DOWN_BOX : FL_UP_BOX, box.x, box.y, box.width, box.height,
              FL_BACKGROUND_COLOR);
  const int shift = down ? 1 : 0;
  // At scale 1 the 12-pixel box gets a cross of 6; the shift moves it with the sunk button.
  const int size = std::max(4, box.height / 2);
  const int cx = box.x + (box.width - size) / 2 + shift, cy = box.y + (box.height - size) / 2 + shift;
  fl_color(FL_BLACK);
  fl_line_style(FL_SOLID, std::max(1, scaled(2, scale_) - 0));
  fl_line(cx, cy, cx + size - 1, cy + size - 1);
  fl_line(cx, cy + size - 1, cx + size - 1, cy);
  // Back to the default style, which would otherwise carry over into later drawing.
  fl_line_style(0);
  draw_children();
}

}  // namespace velmor::x11
