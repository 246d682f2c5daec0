// The floor to measure the saver against: the least an FLTK program can do to blank the screen
// with an override-redirect window, as the saver's windows are (and, with --dialog, put the same
// dialog in front: a drawn title bar around a 202 x 99 inside with an engraved frame, a 24-point
// countdown and a push button). Any key ends it.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>
#include <cstring>

namespace {
class Blank : public Fl_Window {
 public:
  using Fl_Window::Fl_Window;
  int handle(int event) override {
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) std::_Exit(0);
    return Fl_Window::handle(event);
  }
};

constexpr int kInsideW = 202, kInsideH = 99, kBorder = 7, kCaption = 13;
}  // namespace

int main(int argc, char** argv) {
  fl_open_display();
  Blank screen(0, 0, Fl::w(), Fl::h());
  screen.color(FL_BLACK);
  screen.border(0);
  screen.set_override();
  screen.end();
  screen.show();
  if (argc > 1 && std::strcmp(argv[1], "--dialog") == 0) {
    const int w = kInsideW + 2 * kBorder, h = kInsideH + 2 * kBorder + kCaption;
    Blank* frame = new Blank((Fl::w() - w) / 2, (Fl::h() - h) / 2, w, h);
    frame->set_override();
    Fl_Box* bar = new Fl_Box(FL_FLAT_BOX, 0, 0, w, kBorder + kCaption, "Webclient Closing.....");
    bar->color(FL_SELECTION_COLOR);
    bar->labelcolor(FL_WHITE);
    bar->labelsize(11);
    bar->labelfont(FL_HELVETICA_BOLD);
    Blank* dialog = new Blank(kBorder, kBorder + kCaption, kInsideW, kInsideH);
    Fl_Box* group = new Fl_Box(FL_ENGRAVED_FRAME, 0, 7, 201, 90, "TIME LEFT:");
    group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    Fl_Box* count = new Fl_Box(8, 16, 185, 41, "10");
    count->labelsize(32);
    count->labelcolor(fl_rgb_color(0, 0, 128));
    new Fl_Button(8, 56, 185, 33, "STOP SHUTDOWN!");
    dialog->end();
    frame->end();
    frame->show();
  }
  // Nothing manages an override-redirect window: the keys are given to it, as the saver does.
  XSync(fl_display, False);
  XSetInputFocus(fl_display, fl_xid(Fl::first_window()), RevertToParent, CurrentTime);
  return Fl::run();
}
