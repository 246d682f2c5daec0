// The host's geometry on desktops of several monitors and at other DPIs: the saver covers them
// all, while the dialog, the picture and the pointer's positions belong to the primary monitor.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/convert.h"
#include "tests/sim/saver_fixture.h"

namespace velmor {

void PrintTo(const PixelRect& r, std::ostream* out);  // in monitors_test.cpp

namespace sim {
namespace {

struct Desktop {
  const char* name;
  std::vector<Monitor> monitors;
  double twipsPerPixel;
  PixelRect surface;  // every monitor
  PixelRect primary;  // on the desktop
  PixelRect other;    // a point's worth of another monitor, or nothing
};

const Desktop kDesktops[] = {
    {"one monitor", {{{0, 0, 1920, 1080}, true}}, 15, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {}},
    {"primary left",
     {{{0, 0, 1920, 1080}, true}, {{1920, 0, 1280, 1024}, false}},
     15,
     {0, 0, 3200, 1080},
     {0, 0, 1920, 1080},
     {2000, 500, 1, 1}},
    {"primary right of another, left of the desktop's origin",
     {{{-1280, 0, 1280, 1024}, false}, {{0, 0, 1920, 1080}, true}},
     15,
     {-1280, 0, 3200, 1080},
     {0, 0, 1920, 1080},
     {-1000, 500, 1, 1}},
    {"primary below another",
     {{{0, 0, 1600, 900}, false}, {{0, 900, 1920, 1080}, true}},
     15,
     {0, 0, 1920, 1980},
     {0, 900, 1920, 1080},
     {800, 400, 1, 1}},
    {"144 DPI, primary the second listed",
     {{{0, 0, 1280, 1024}, false}, {{1280, 100, 2880, 1620}, true}},
     10,
     {0, 0, 4160, 1720},
     {1280, 100, 2880, 1620},
     {600, 50, 1, 1}},
};

SimOptions on(const Desktop& desktop) {
  SimOptions options = withArgument("/s");
  options.monitors = desktop.monitors;
  options.twipsPerPixel = desktop.twipsPerPixel;
  return options;
}

// For the first minute, from wherever the run stands: every jump of the picture lands on
// `primary`, the monitor on the desktop.
void expectPictureJumpsAbout(SaverRun& run, const PixelRect& primary) {
  for (int second = 5; second <= 60; second += 5) {
    run.sim.advanceTo(second * 1000);
    const PixelRect p = run.sim.controlPixels("frmScreen", "Picture1");
    EXPECT_TRUE(p.x >= primary.x && p.x + p.width <= primary.x + primary.width &&
                p.y >= primary.y && p.y + p.height <= primary.y + primary.height)
        << second << " s: " << testing::PrintToString(p);
  }
}

TEST(Desktops, TheSaverCoversEveryMonitorAndTheDialogIsCentredOnThePrimary) {
  for (const Desktop& d : kDesktops) {
    SCOPED_TRACE(d.name);
    SaverRun run(on(d));
    EXPECT_EQ(run.sim.windowPixels("frmScreen"), d.surface);
    const PixelRect dialog = run.sim.windowPixels("frmCancel");
    EXPECT_LE(std::abs(2 * dialog.x + dialog.width - (2 * d.primary.x + d.primary.width)), 1);
    EXPECT_LE(std::abs(2 * dialog.y + dialog.height - (2 * d.primary.y + d.primary.height)), 1);
    // The inside is the design's 3030 x 1485 twips.
    const PixelRect button = run.sim.controlPixels("frmCancel", "Command1");
    EXPECT_EQ(button.width, roundToInt(2775 / d.twipsPerPixel));
    EXPECT_EQ(run.sim.screenTwips().width, d.primary.width * d.twipsPerPixel);
    // The picture starts 240 twips in from the primary's top left corner.
    const int in = roundToInt(240 / d.twipsPerPixel);
    EXPECT_EQ(run.sim.controlPixels("frmScreen", "Picture1"),
              (PixelRect{d.primary.x + in, d.primary.y + in, 196, 60}));
    // The notice line stands 240 twips in from the primary's left, right and bottom edges.
    const PixelRect notice = run.sim.host().noticeArea(0);
    const PixelRect saver = run.sim.windowPixels("frmScreen");
    EXPECT_EQ(saver.x + notice.x, d.primary.x + in);
    EXPECT_EQ(saver.x + notice.x + notice.width, d.primary.x + d.primary.width - in);
    EXPECT_EQ(saver.y + notice.y + notice.height, d.primary.y + d.primary.height - in);
    // And the picture jumps about the primary only.
    expectPictureJumpsAbout(run, d.primary);
  }
}

// A window not centred stands at the primary's top left corner; a maximized one's controls are
// placed on the primary, as the saver's picture is.
TEST(Desktops, PlainWindowsBelongToThePrimaryToo) {
  static constexpr std::array<ControlDesign, 1> kLabel{
      {{.name = "Label", .kind = ControlKind::Label, .rect = {600, 300, 1500, 450}}}};
  static constexpr std::array<WindowDesign, 2> kWindows{{
      {.name = "plain",
       .border = Border::FixedToolWindow,
       .centred = false,
       .insideWidth = 1500,
       .insideHeight = 750},
      {.name = "panel", .maximized = true, .controls = kLabel},
  }};
  struct Idle final : Form {};
  for (const Desktop& d : kDesktops) {
    SCOPED_TRACE(d.name);
    SimBackend sim(on(d));
    std::array<Idle, 2> forms;
    sim.deliver([&] {
      for (std::size_t i = 0; i < kWindows.size(); ++i) {
        const WindowId w = sim.platform().createWindow(kWindows[i], forms[i]);
        sim.platform().load(w);
        sim.platform().show(w);
      }
    });
    const PixelRect plain = sim.windowPixels("plain");
    EXPECT_EQ(plain.x, d.primary.x);
    EXPECT_EQ(plain.y, d.primary.y);
    const auto px = [&](int twips) { return roundToInt(twips / d.twipsPerPixel); };
    EXPECT_EQ(sim.controlPixels("panel", "Label"),
              (PixelRect{d.primary.x + px(600), d.primary.y + px(300), px(1500), px(450)}));
  }
}

// Fonts keep their size in points at every DPI, as the forms' twips do.
TEST(Desktops, FontSizesFollowTheDpi) {
  const struct {
    double twipsPerPixel;
    int eight, twentyFour;  // pixels of an 8- and a 24-point font
  } cases[] = {{15, 11, 32}, {10, 16, 48}, {12, 13, 40}, {7.5, 21, 64}};
  for (const auto& c : cases) {
    SimOptions options = withArgument("/s");
    options.twipsPerPixel = c.twipsPerPixel;
    SimBackend sim(options);
    EXPECT_EQ(sim.host().fontPixels(8), c.eight) << c.twipsPerPixel;
    EXPECT_EQ(sim.host().fontPixels(24), c.twentyFour) << c.twipsPerPixel;
  }
}

// A form of spies on the saver's window: where the host says the pointer is.
struct Spy final : Form {
  void onPointerMove(int, int, double x, double y) override { moves.push_back({x, y}); }
  std::vector<std::pair<double, double>> moves;
};

TEST(Desktops, ThePointerIsInTwipsFromThePrimarysCornerAndNotOverThePicture) {
  for (const Desktop& d : kDesktops) {
    SCOPED_TRACE(d.name);
    SimOptions options = on(d);
    SimBackend sim(options);
    Spy spy;
    const WindowId saver = sim.platform().createWindow(frmScreen::kWindow, spy);
    sim.deliver([&] {
      sim.platform().load(saver);
      sim.platform().show(saver);
    });
    const double tpp = d.twipsPerPixel;
    std::vector<std::pair<double, double>> expected;
    sim.movePointerPixels(d.primary.x + 300, d.primary.y + 200);
    expected.push_back({300 * tpp, 200 * tpp});
    sim.movePointerPixels(d.primary.x + d.primary.width - 1, d.primary.y + d.primary.height - 1);
    expected.push_back({(d.primary.width - 1) * tpp, (d.primary.height - 1) * tpp});
    if (d.other.width > 0) {  // off the primary: left of it or above it is negative
      sim.movePointerPixels(d.other.x, d.other.y);
      expected.push_back({(d.other.x - d.primary.x) * tpp, (d.other.y - d.primary.y) * tpp});
    }
    const PixelRect picture = sim.controlPixels("frmScreen", "Picture1");
    sim.movePointerPixels(picture.x, picture.y);
    sim.movePointerPixels(picture.x + picture.width - 1, picture.y + picture.height - 1);
    sim.movePointerPixels(picture.x + picture.width, picture.y);  // just right of it
    expected.push_back(
        {(picture.x + picture.width - d.primary.x) * tpp, (picture.y - d.primary.y) * tpp});
    EXPECT_EQ(spy.moves, expected);
  }
}

// Monitors that change while the saver runs: the saver covers the new surface at once, the
// dialog stays where it is while it lies wholly on one monitor (else it is centred on the
// primary again), and the picture jumps about the new primary.
struct Change {
  const char* name;
  std::vector<Monitor> before, after;
  PixelRect surface;        // every monitor, after
  PixelRect primary;        // on the desktop, after
  bool dialogCentredAgain;  // else it stands where it stood
};

const Monitor kLeft{{0, 0, 1920, 1080}, true};
const Monitor kRight{{1920, 0, 1280, 1024}, false};

const Change kChanges[] = {
    {"a monitor plugged in", {kLeft}, {kLeft, kRight}, {0, 0, 3200, 1080}, kLeft.rect, false},
    {"the primary's mode raised",
     {kLeft},
     {{{0, 0, 2560, 1440}, true}},
     {0, 0, 2560, 1440},
     {0, 0, 2560, 1440},
     false},
    {"the primary moved to the other monitor",
     {kLeft, kRight},
     {{kLeft.rect, false}, {kRight.rect, true}},
     {0, 0, 3200, 1080},
     kRight.rect,
     false},
    // The dialog, 208 by 123 pixels centred on 1920 by 1080, stands at 856, 478.
    {"the primary's mode lowered, the dialog still whole on it",
     {kLeft},
     {{{0, 0, 1280, 1024}, true}},
     {0, 0, 1280, 1024},
     {0, 0, 1280, 1024},
     false},
    {"the primary's mode lowered under the dialog's right edge",
     {kLeft},
     {{{0, 0, 1024, 768}, true}},
     {0, 0, 1024, 768},
     {0, 0, 1024, 768},
     true},
    {"the primary's mode lowered, the dialog now across two monitors",
     {kLeft, kRight},
     {{{0, 0, 1024, 768}, true}, {{1024, 0, 1280, 1024}, false}},
     {0, 0, 2304, 1024},
     {0, 0, 1024, 768},
     true},
    {"the dialog's monitor unplugged",
     {{kRight.rect, true}, {kLeft.rect, false}},
     {{kLeft.rect, false}},
     kLeft.rect,
     kLeft.rect,
     true},
    {"every monitor gone: the whole desktop is one",
     {kLeft},
     {},
     {0, 0, 1920, 1080},
     {0, 0, 1920, 1080},
     false},
};

TEST(Desktops, ChangedMonitorsAreCoveredAtOnceAndTheDialogStaysWithinReach) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    SimOptions options = withArgument("/s");
    options.monitors = c.before;
    SaverRun run(options);
    run.sim.advanceTo(3000);
    const PixelRect dialogBefore = run.sim.windowPixels("frmCancel");
    run.sim.changeMonitors(c.after);
    EXPECT_EQ(run.sim.windowPixels("frmScreen"), c.surface);
    const PixelRect dialog = run.sim.windowPixels("frmCancel");
    if (c.dialogCentredAgain) {
      EXPECT_LE(std::abs(2 * dialog.x + dialog.width - (2 * c.primary.x + c.primary.width)), 1);
      EXPECT_LE(std::abs(2 * dialog.y + dialog.height - (2 * c.primary.y + c.primary.height)), 1);
    } else {
      EXPECT_EQ(dialog, dialogBefore);
    }
    EXPECT_TRUE(run.sim.isVisible("frmCancel"));
    EXPECT_EQ(run.sim.activeWindow(), "frmCancel");
    EXPECT_EQ(run.sim.screenTwips().width, c.primary.width * 15);
    EXPECT_EQ(run.sim.screenTwips().height, c.primary.height * 15);
    expectPictureJumpsAbout(run, c.primary);
  }
}

}  // namespace
}  // namespace sim
}  // namespace velmor
