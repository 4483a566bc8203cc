// SPDX-License-Identifier: MIT
// The listening controls in the real window: they set the stage the device
// plays through (off again at the defaults, so the exact stream plays), the
// owner's changes move them, normalising takes the song's measured gain, and
// the settings are kept across a restart.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "listening.h"
#include "play_queue.h"
#include "player_fixture.h"

namespace kwtest {
namespace {

// Drives the window's listening widgets and compares them with the output stage and with the
// listening object that owns the settings. Changes are made from both ends: a widget moved by hand
// must reach the stage, and a setter called on the owner must move the widget. Later tests add a
// playing song's measured gain and a stop and start of the whole player, after which widgets and
// stage must agree with the settings file.
class ListeningControls : public PlayerWindow {
 protected:
  // Looked up afresh on every call, so a test that stops and starts the player never holds widgets
  // of the earlier window.
  ListeningWidgets& W() { return TheWindow().listening; }
  OutputStage& Stage() { return TheListening().Stage(); }

  // Goes through the widgets rather than the owner's setters, so the way back to the defaults is
  // tested too.
  void SetDefaultsByHand() {
    gtk_range_set_value(W().volume, 1.0);
    gtk_range_set_value(W().width, 100.0);
    gtk_check_button_set_active(W().crossfeed, FALSE);
    gtk_check_button_set_active(W().normalize, FALSE);
    Pump();
  }
};

TEST_F(ListeningControls, EachControlSetsTheStageAndTheDefaultsTurnItOff) {
  ASSERT_TRUE(W().volume && W().width && W().crossfeed && W().normalize);
  EXPECT_FALSE(Stage().IsOn());
  struct Case {
    const char* what;
    std::function<void()> act;
    // Gain is in decibels: volume 0.5 gives 20 * log10(0.5), about -6.02. Volume 0 has no finite
    // logarithm, so -60 is expected there.
    double gain, width;
    Crossfeed crossfeed;
    bool normalize;
  };
  const Case cases[] = {
      {"half volume", [&] { gtk_range_set_value(W().volume, 0.5); }, 20 * std::log10(0.5), 100, Crossfeed::kOff, false},
      {"silent", [&] { gtk_range_set_value(W().volume, 0.0); }, -60, 100, Crossfeed::kOff, false},
      {"mono", [&] { gtk_range_set_value(W().width, 0.0); }, 0, 0, Crossfeed::kOff, false},
      {"widest", [&] { gtk_range_set_value(W().width, 200.0); }, 0, 200, Crossfeed::kOff, false},
      {"crossfeed", [&] { gtk_check_button_set_active(W().crossfeed, TRUE); }, 0, 100, Crossfeed::kDefault, false},
      {"normalize", [&] { gtk_check_button_set_active(W().normalize, TRUE); }, 0, 100, Crossfeed::kOff, true},
  };
  // Each round ends at the defaults, so the next one differs from them in a single setting, and
  // that one alone must turn the stage on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    Pump();
    EXPECT_NEAR(Stage().GetGain(), c.gain, 1e-9);
    EXPECT_EQ(Stage().GetWidth(), c.width);
    EXPECT_EQ(Stage().GetCrossfeed(), c.crossfeed);
    EXPECT_EQ(Stage().GetNormalize(), c.normalize);
    EXPECT_TRUE(Stage().IsOn());
    SetDefaultsByHand();
    EXPECT_FALSE(Stage().IsOn());
  }
}

// A change from elsewhere (the bus sets the volume this way) moves the controls.
TEST_F(ListeningControls, TheOwnersChangesMoveTheControls) {
  TheListening().SetVolume(0.3);
  TheListening().SetWidth(40);
  TheListening().SetCrossfeed(true);
  Pump();
  EXPECT_DOUBLE_EQ(gtk_range_get_value(W().volume), 0.3);
  EXPECT_DOUBLE_EQ(gtk_range_get_value(W().width), 40);
  EXPECT_TRUE(gtk_check_button_get_active(W().crossfeed));
  // Beyond its range a volume is held to its end.
  TheListening().SetVolume(4);
  // There is no Pump() after this change, so the slider must have moved by the time SetVolume
  // returns.
  EXPECT_DOUBLE_EQ(TheListening().Settings().volume, 1.0);
  EXPECT_DOUBLE_EQ(gtk_range_get_value(W().volume), 1.0);
}

TEST_F(ListeningControls, NormalizingTakesThePlayingSongsTrackGain) {
  std::string path = WriteFile("four.kwm", FourVoiceSong("Four"));
  auto bytes = ReadBytes(path);
  Loudness expected;
  ASSERT_TRUE(MeasureLoudness(bytes.data(), bytes.size(), -1, expected, false));
  // With a gain of zero, the wait below could succeed without any gain having been applied.
  ASSERT_NE(expected.trackGainDb, 0.0);
  AddPaths({path});
  ASSERT_TRUE(Measured());
  gtk_check_button_set_active(W().normalize, TRUE);
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  // Waits because the gain may arrive after PlayEntry returns; it must then equal the direct
  // measurement exactly.
  EXPECT_TRUE(WaitFor([&] { return Stage().GetNormalizeGain() == expected.trackGainDb; }))
      << Stage().GetNormalizeGain() << " vs " << expected.trackGainDb;
  ASSERT_NE(GetEntryLoudness(Entry(0)), nullptr);
  EXPECT_EQ(GetEntryLoudness(Entry(0))->trackGainDb, expected.trackGainDb);
}

TEST_F(ListeningControls, SettingsAreKeptAcrossARestart) {
  gtk_range_set_value(W().volume, 0.4);
  gtk_range_set_value(W().width, 150);
  gtk_check_button_set_active(W().crossfeed, TRUE);
  gtk_check_button_set_active(W().normalize, TRUE);
  Stop();
  // The settings must be on disk once Stop returns.
  ASSERT_TRUE(g_file_test(Listening::SettingsFilePath().c_str(), G_FILE_TEST_EXISTS));
  Start();
  EXPECT_DOUBLE_EQ(gtk_range_get_value(W().volume), 0.4);
  EXPECT_DOUBLE_EQ(gtk_range_get_value(W().width), 150);
  EXPECT_TRUE(gtk_check_button_get_active(W().crossfeed));
  EXPECT_TRUE(gtk_check_button_get_active(W().normalize));
  EXPECT_NEAR(Stage().GetGain(), 20 * std::log10(0.4), 1e-9);
  EXPECT_EQ(Stage().GetWidth(), 150);

  // A damaged file, or values out of range, give the defaults (held to the range's ends).
  struct Case {
    const char* text;
    double volume, width;
  };
  // Numbers out of range go to the nearest end (5 becomes 1.0, -3 becomes 0), while nan and abc
  // give the defaults 1.0 and 100.
  const Case cases[] = {{"\x01\x02 not a key file [", 1.0, 100}, {"[listening]\nvolume=5\nwidth=-3\n", 1.0, 0},
                        {"[listening]\nvolume=nan\nwidth=abc\n", 1.0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Stop();
    // Written between Stop and Start, so the running player cannot replace the text before it is
    // read. It overwrites the whole file, so no earlier setting survives.
    ASSERT_TRUE(g_file_set_contents(Listening::SettingsFilePath().c_str(), c.text, -1, nullptr));
    Start();
    EXPECT_DOUBLE_EQ(gtk_range_get_value(W().volume), c.volume);
    EXPECT_DOUBLE_EQ(gtk_range_get_value(W().width), c.width);
    EXPECT_FALSE(gtk_check_button_get_active(W().crossfeed));
    EXPECT_FALSE(gtk_check_button_get_active(W().normalize));
  }
}

}  // namespace
}  // namespace kwtest
