// SPDX-License-Identifier: MIT
// Adding a large folder in the real window: the rows go in over several
// turns of the main loop, in name order and after what an earlier call
// added; closing the window half-way keeps the rows already in.
#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.h"
#include "player_fixture.h"

namespace {

using kwtest::TinySong;

constexpr int kSongs = 150;  // several turns' worth of rows

// One turn of the main loop at a time (WaitFor's pumping would run the adding
// to its end), for twenty seconds at most.
template <typename Done>
bool StepUntil(Done done) {
  gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  return done();
}

class PlaylistAdding : public kwtest::PlayerWindow {
 protected:
  // A folder whose name order is not the order the files were written in.
  std::vector<std::string> WriteFolder() {
    auto song = TinySong("Many");
    std::vector<std::string> names;
    for (int i = kSongs - 1; i >= 0; --i) {
      std::string name = "s" + std::to_string(i) + ".kwm";
      WriteFile("many/" + name, song);
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PlaylistAdding, AFolderGoesInOverSeveralTurnsInNameOrder) {
  std::vector<std::string> names = WriteFolder();
  unsigned largest = 0;
  g_signal_connect(PlaylistModel(), "items-changed", G_CALLBACK(+[](GListModel*, guint, guint, guint added, gpointer most) {
                     *static_cast<unsigned*>(most) = std::max(*static_cast<unsigned*>(most), added);
                   }), &largest);
  EXPECT_TRUE(AddPaths({dir + "/many"}));
  EXPECT_TRUE(AddingPaths());
  EXPECT_TRUE(AddPaths({WriteFile("later.kwm", TinySong("Later"))}));
  EXPECT_FALSE(AddPaths({dir + "/missing.kwm"}));
  ASSERT_TRUE(Measured());
  EXPECT_FALSE(AddingPaths());
  names.push_back("later.kwm");
  EXPECT_EQ(Files(), names);
  EXPECT_LT(largest, static_cast<unsigned>(kSongs));
  EXPECT_EQ(Message(), "missing.kwm: Error loading module");
}

// Closed while the worker lists the folder, or once some rows are in: no
// crash, and the saved list is the rows that were in, in order.
TEST_F(PlaylistAdding, ClosingWhileAddingKeepsTheRowsAlreadyIn) {
  std::vector<std::string> names = WriteFolder();
  for (bool someIn : {false, true}) {
    SCOPED_TRACE(someIn ? "some rows in" : "listing");
    SpliceEntries(0, EntryCount(), nullptr, 0);
    AddPaths({dir + "/many"});
    if (someIn) {
      ASSERT_TRUE(StepUntil([this] { return Count() > 0; }));
      EXPECT_TRUE(AddingPaths());
    }
    unsigned in = Count();
    Stop();
    Start();
    EXPECT_FALSE(AddingPaths());
    EXPECT_EQ(Files(), std::vector<std::string>(names.begin(), names.begin() + in));
    ASSERT_TRUE(Measured());
  }
}

}  // namespace

// An archive brings its modules in name order, each read from inside it.
TEST_F(PlaylistAdding, AnArchiveAddsItsModules) {
  WriteFile("in/b.kwm", TinySong("Bee"));
  WriteFile("in/a.kwm", TinySong("Ay"));
  int status = -1;
  kwtest::ShellOutput("cd '" + dir + "/in' && zip -q ../songs.zip b.kwm a.kwm", &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(AddPaths({dir + "/songs.zip"}));
  ASSERT_TRUE(Measured());
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.kwm", "b.kwm"}));
  EXPECT_EQ(std::string(EntryPath(Entry(0))), dir + "/songs.zip/a.kwm");
}
