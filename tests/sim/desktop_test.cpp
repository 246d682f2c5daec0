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
    SimPlatform sim(options);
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
    expected.push_back({(picture.x + picture.width - d.primary.x) * tpp,
                        (picture.y - d.primary.y) * tpp});
    EXPECT_EQ(spy.moves, expected);
  }
}

}  // namespace
}  // namespace sim
}  // namespace velmor
