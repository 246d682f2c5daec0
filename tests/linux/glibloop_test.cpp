// GLib's default main context run from FLTK's loop alone, with no display: what GLib waits on
// (a timeout, a descriptor, work another thread hands it) is dispatched while only FLTK waits.

#include "backends/glib/glibloop.h"

#include <FL/Fl.H>
#include <glib-unix.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace velmor::glib {
namespace {

// Runs FLTK's loop until `done` or two seconds have passed.
bool waitInFltk(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done() && std::chrono::steady_clock::now() < until) Fl::wait(0.05);
  return done();
}

gboolean count(gpointer counter) {
  ++*static_cast<int*>(counter);
  return G_SOURCE_REMOVE;
}

gboolean countReadable(gint fd, GIOCondition, gpointer counter) {
  char byte = 0;
  if (read(fd, &byte, 1) == 1) ++*static_cast<int*>(counter);
  return G_SOURCE_CONTINUE;
}

class GlibLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(loop.gio(), nullptr);
    ASSERT_EQ(pipe(first), 0);
    ASSERT_EQ(pipe(second), 0);
  }
  void TearDown() override {
    // What a test left in the default context is not another test's to see.
    for (guint id : sources) {
      if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(source);
    }
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    for (int fd : {first[0], first[1], second[0], second[1]}) close(fd);
  }
  guint watchReadable(int fd, int* counter) {
    return sources.emplace_back(g_unix_fd_add(fd, G_IO_IN, countReadable, counter));
  }
  void countOnce(guint (*add)(GSourceFunc, gpointer), int* counter) {
    sources.push_back(add(count, counter));
  }
  static guint soon(GSourceFunc function, gpointer data) {
    return g_timeout_add(30, function, data);
  }

  GlibLoop loop;
  std::vector<guint> sources;  // destroyed at the end where still attached
  int fired = 0;
  int first[2] = {-1, -1};
  int second[2] = {-1, -1};
};

TEST_F(GlibLoopTest, AGlibTimeoutFiresWhileOnlyFltkWaits) {
  countOnce(soon, &fired);
  loop.dispatchAndWatch();
  EXPECT_TRUE(waitInFltk([&] { return fired == 1; }));
}

// Two users of the context, each with a descriptor of its own: one going away leaves the
// other's watched, whatever the order in which they came.
TEST_F(GlibLoopTest, EveryDescriptorTheContextPollsIsWatchedUntilItsSourceGoes) {
  int firstRead = 0, secondRead = 0;
  watchReadable(first[0], &firstRead);
  loop.dispatchAndWatch();
  watchReadable(second[0], &secondRead);
  loop.dispatchAndWatch();
  ASSERT_EQ(write(first[1], "x", 1), 1);
  ASSERT_EQ(write(second[1], "y", 1), 1);
  EXPECT_TRUE(waitInFltk([&] { return firstRead == 1 && secondRead == 1; }));
  g_source_remove(sources.front());
  sources.erase(sources.begin());
  loop.dispatchAndWatch();
  ASSERT_EQ(write(second[1], "z", 1), 1);
  EXPECT_TRUE(waitInFltk([&] { return secondRead == 2; }));
  EXPECT_EQ(firstRead, 1);
}

// GDBus hands its replies to the context from a thread of its own.
TEST_F(GlibLoopTest, WorkAnotherThreadHandsTheContextWakesFltksLoop) {
  loop.dispatchAndWatch();
  for (int i = 0; i < 3; ++i) Fl::wait(0.02);  // whatever earlier work woke the context is done
  std::thread([this] { countOnce(g_idle_add, &fired); }).join();
  EXPECT_TRUE(waitInFltk([&] { return fired == 1; }));
}

TEST_F(GlibLoopTest, WhatWaitsOnADispatchHearsOfEachOne) {
  int heard = 0;
  loop.afterEachDispatch([&] { heard += fired; });
  countOnce(soon, &fired);
  loop.dispatchAndWatch();
  EXPECT_TRUE(waitInFltk([&] { return heard > 0; }));
}

}  // namespace
}  // namespace velmor::glib
