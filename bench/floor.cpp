// The floor to measure the saver against: the least an FLTK program can do to blank the screen
// (and, with --dialog, put a small dialog in front). Any key ends it.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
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
}  // namespace

int main(int argc, char** argv) {
  fl_open_display();
  Blank screen(0, 0, Fl::w(), Fl::h());
  screen.color(FL_BLACK);
  screen.border(0);
  screen.end();
  screen.show();
  if (argc > 1 && std::strcmp(argv[1], "--dialog") == 0) {
    Blank* dialog = new Blank((Fl::w() - 202) / 2, (Fl::h() - 99) / 2, 202, 99, "dialog");
    new Fl_Box(FL_ENGRAVED_FRAME, 0, 0, 202, 99, "10");
    dialog->end();
    dialog->show();
  }
  return Fl::run();
}
