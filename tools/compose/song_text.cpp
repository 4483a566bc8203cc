// SPDX-License-Identifier: MIT
// The song text reader: lines into tables, instruments, patterns and steps,
// checked as they come, then handed to the module builder.
#include "song_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "sound_shapes.h"

namespace kwcompose {

namespace {

using kwtest::Version;

// The text of a quoted token comes without its quotes and may be empty. The quoted flag keeps a
// quoted word from being taken for a keyword and a quoted backslash from joining lines.
struct Token {
  std::string text;
  bool quoted = false;
};

// When backslashes join several lines, number stays that of the first one, so most faults in the
// joined part are reported there.
struct Line {
  int number = 0;
  std::vector<Token> tokens;
};

// Thrown inside the reader only; ComposeSong turns it into its result.
struct Fault {
  int line;
  std::string message;
};

// Being noreturn lets functions such as ParseNote and ResolveTable end with a call to this instead
// of a return value.
[[noreturn]] void Fail(int line, const std::string& message) { throw Fault{line, message}; }

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Splits the text into lines of tokens: '#' at the start of a token begins a
// comment (inside one it is a sharp, as in C#3), a trailing backslash joins
// the next line, "..." is one token.
std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  Line current;
  bool continuing = false;
  int number = 0;
  size_t at = 0;
  // The comparison includes the end of the text, so a final newline is followed by one more empty
  // line. That empty line adds no tokens, and it also completes a line left open by a backslash.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A joined line keeps the tokens and the number gathered so far; anything else starts afresh.
    if (!continuing) current = Line{number, {}};
    continuing = false;

    size_t i = 0;
    while (i < raw.size()) {
      char c = raw[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"') {
        size_t close = raw.find('"', i + 1);
        if (close == std::string::npos) Fail(number, "a quoted text has no closing quote");
        current.tokens.push_back({raw.substr(i + 1, close - i - 1), true});
        i = close + 1;
      } else {
        // A quote also ends a plain token, so abc"x y" gives two tokens. '#' is not tested here,
        // which is what keeps C#3 whole.
        size_t stop = i;
        while (stop < raw.size() && !std::isspace(static_cast<unsigned char>(raw[stop])) && raw[stop] != '"')
          ++stop;
        current.tokens.push_back({raw.substr(i, stop - i), false});
        i = stop;
      }
    }
    // The backslash has to be a token of its own: one attached to a word is part of that word. A
    // comment may follow it, because comments leave no token behind.
    if (!current.tokens.empty() && !current.tokens.back().quoted && current.tokens.back().text == "\\") {
      current.tokens.pop_back();
      continuing = true;
      continue;
    }
    if (!current.tokens.empty()) lines.push_back(current);
  }
  // Reached when the text ends on a backslash line without a newline, where no further pass of the
  // loop would store the pending tokens.
  if (continuing && !current.tokens.empty()) lines.push_back(current);
  return lines;
}

// strtod must consume the whole text, so "12x" is refused, while forms it knows such as "1e2" or
// "0x10" are accepted. NaN is the one value unequal to itself and is refused here; infinity passes
// and is left to the range checks of the caller.
double Number(const Line& line, const std::string& text, const std::string& what) {
  const char* begin = text.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  if (text.empty() || *end != '\0' || end == begin || value != value)
    Fail(line.number, what + " needs a number, not " + Quote(text));
  return value;
}

// Both bounds are inclusive. Parsing goes through Number, so "1e3" is a valid 1000 and "+12" a
// valid 12, while "2.5" is refused. Infinity equals its own truncation, so it is the range test
// that turns it away.
long Integer(const Line& line, const std::string& text, const std::string& what, long low, long high) {
  double value = Number(line, text, what);
  // Compared as doubles: a number beyond every long (1e400 reads as infinity)
  // must be refused before it is converted.
  if (value != std::trunc(value)) Fail(line.number, what + " needs a whole number, not " + Quote(text));
  if (value < static_cast<double>(low) || value > static_cast<double>(high))
    Fail(line.number, what + " must be " + std::to_string(low) + " to " + std::to_string(high) + ", not " + text);
  return static_cast<long>(value);
}

// Looks only at the first character after an optional sign. "12x" therefore counts as numeric, and
// the sample data loop hands it to Integer, which reports a bad number, instead of treating it as
// the next option.
bool LooksNumeric(const std::string& text) {
  size_t first = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  return first < text.size() && (std::isdigit(static_cast<unsigned char>(text[first])) || text[first] == '.');
}

// Leaving out '+', '-' and '/' is what lets ResolveVoice cut a step's text at those characters
// without splitting a pattern name.
bool IsName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Any run of dashes and dots is a placeholder, whatever its length: "-", "--" and "..." all count.
// An empty token, which only "" can produce, does not.
bool IsEmptyField(const std::string& text) {
  for (char c : text)
    if (c != '-' && c != '.') return false;
  return !text.empty();
}

// "C-1" is note 1 (period 856); octave 0 gives the notes below it, read as
// negative numbers by the replay engine. "---" is no note.
uint8_t ParseNote(const Line& line, const std::string& text) {
  if (IsEmptyField(text)) return 0;
  static const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  if (text.size() == 3 && text[2] >= '0' && text[2] <= '4') {
    std::string name = text.substr(0, 2);
    // Only the letter is folded to upper case, so "c#2" is read. The table has sharps only, and
    // flats are refused as unknown notes.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    for (int semitone = 0; semitone < 12; ++semitone) {
      if (name != kNames[semitone]) continue;
      // C-1 gives 0 * 12 + 0 + 1 = 1 and B-4 gives 3 * 12 + 11 + 1 = 48. C-0 gives -12 + 0 + 1 =
      // -11, which the cast below stores as byte 245. B-0 is the one name that comes out as 0, the
      // value that already stands for an empty field.
      int note = (text[2] - '1') * 12 + semitone + 1;
      if (note == 0) Fail(line.number, "B-0 cannot be written: note 0 means no note");
      return static_cast<uint8_t>(note);
    }
  }
  Fail(line.number, "unknown note " + Quote(text) + " (write C-1, C#1 ... B-4, octave 0 below, or --- for none)");
}

// Holds a sample as written until MakeSampled can judge it as a whole, since its options may be
// spread over several lines. At most one of shape and hasData is set. hasLength is kept apart from
// the length because 0 is an accepted length.
struct SampleDef {
  int line = 0;
  std::string name;
  std::optional<ShapeParams> shape;
  bool hasLength = false;
  std::vector<int8_t> data;
  bool hasData = false;
  int loopStart = 0, loopLength = 0;
  bool hasLoop = false;
  int volume = 64;
};

// The reference stays text until Build, so a synth may name a table that is defined further down.
// An empty text means the group named no table.
struct TableRef {
  int line = 0;
  std::string text;
};

// The table numbers inside fields are filled in by ResolveSynth, on a copy; until then the
// references below hold what the song wrote.
struct SynthDef {
  int line = 0;
  kwtest::Synth fields;
  bool hasWave = false;
  TableRef wave, adsr, lfo, eg, mod;
  // Line numbers start at 1, so 0 means that the group was not given.
  int fxLine = 0, modLine = 0;  // lines that only the current version can hold
};

struct TableDef {
  int line = 0;
  std::string name;
  // A data table with fewer than 64 values leaves the remaining entries as initialised here.
  kwtest::Table values{};
};

// rows and rowLines grow together, one entry per row, so that a warning about a cell can name its
// line. used is set while the steps are resolved.
struct PatternDef {
  int line = 0;
  std::string name;
  std::vector<kwtest::Cell> rows;
  std::vector<int> rowLines;
  bool used = false;
};

// Holds exactly four texts, which ReadStep guarantees and Build relies on when it indexes them.
struct StepDef {
  int line = 0;
  std::vector<std::string> voices;
};

// Works in two phases: Read collects and checks each line by itself, then Build resolves names and
// writes the module. References between tables, synths, patterns and steps are looked up only in
// Build, so their order in the text is free. Either phase can leave by throwing a Fault, after
// which the reader is not used again.
class SongReader {
 public:
  // The list belongs to the caller and may be null, in which case warnings are dropped.
  explicit SongReader(std::vector<std::string>* warnings) : warnings(warnings) {}

  void Read(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
      // The first token exists because SplitLines stores no line without tokens. A quoted one is
      // never a keyword, so it is left to the open block or refused.
      std::string word = line.tokens[0].quoted ? std::string() : line.tokens[0].text;
      if (word == "song" || word == "version" || word == "table" || word == "sample" || word == "synth" ||
          word == "pattern" || word == "step") {
        // Must run before the new definition is read: the row check looks at patterns.back(),
        // which has to be the pattern that just ended. It also closes the block, so a stray line
        // after a table or a step is refused.
        EndBlock();
        if (word == "song") ReadSong(line);
        if (word == "version") ReadVersion(line);
        if (word == "table") ReadTable(line);
        if (word == "sample") StartSample(line);
        if (word == "synth") StartSynth(line);
        if (word == "pattern") StartPattern(line);
        if (word == "step") ReadStep(line);
      } else if (block == Block::kSample) {
        ReadSampleOptions(line, 0);
      } else if (block == Block::kSynth) {
        ReadSynthGroup(line);
      } else if (block == Block::kPattern) {
        ReadRow(line);
      } else {
        Fail(line.number, "unknown keyword " + Quote(line.tokens[0].text) +
                              " (expected song, version, table, sample, synth, pattern or step)");
      }
    }
    // No keyword follows the last definition, so a pattern at the end of the text gets its row
    // count checked here.
    EndBlock();
  }

  std::vector<uint8_t> Build(const ComposeOptions& options) {
    Version version = options.forceVersion ? options.version : textVersion;
    if (!haveName) Fail(0, "the song has no name (add a line: song \"Name\")");
    if (steps.empty()) Fail(0, "the song has no steps (add lines: step A B C D)");
    CheckVersion(version);

    kwtest::ModuleBuilder builder(version);
    builder.Name(songName);
    // Added in the order of definition, because the numbers that ResolveTable takes from
    // tableIndex are positions in this list.
    for (const TableDef& table : tables) builder.AddTable(table.values);
    // samples and synths never share a number, since InstrumentNumber refuses one that either map
    // holds, so these two loops do not overwrite each other.
    for (auto& [number, sample] : samples) builder.SetSampled(number, MakeSampled(sample));
    for (auto& [number, synth] : synths) builder.SetSynth(number, ResolveSynth(synth));

    // The steps come before the patterns because ResolveVoice sets the used flags that the loops
    // below read.
    for (const StepDef& def : steps) {
      kwtest::Step step;
      for (int v = 0; v < 4; ++v) ResolveVoice(def.line, def.voices[static_cast<size_t>(v)], step, v);
      builder.AddStep(step);
    }
    // highest is the number of the last used pattern. With five patterns of which 1 and 3 are used
    // it is 3: pattern 2 is written with a warning, since dropping it would shift the number of
    // pattern 3, and patterns 4 and 5 are left out.
    size_t highest = 0;
    for (size_t p = 0; p < patterns.size(); ++p)
      if (patterns[p].used) highest = p + 1;
    for (size_t p = 0; p < patterns.size(); ++p) {
      const PatternDef& pattern = patterns[p];
      if (p >= highest) {
        Warn(pattern.line, "pattern " + pattern.name + " is never used and is not written");
        continue;
      }
      if (!pattern.used) Warn(pattern.line, "pattern " + pattern.name + " is never used");
      for (int row = 0; row < 16; ++row) {
        const kwtest::Cell& cell = pattern.rows[static_cast<size_t>(row)];
        // An undefined instrument only earns a warning, and the cell is written as it stands. The
        // number tested is the row's own, before any sound transpose a step may add.
        if (cell.instrument != 0 && !samples.count(cell.instrument) && !synths.count(cell.instrument))
          Warn(pattern.rowLines[static_cast<size_t>(row)],
               "instrument " + std::to_string(cell.instrument) + " is not defined");
        // Pattern numbers start at 1 here, matching the index plus one that ResolveVoice puts into
        // the steps.
        builder.SetCell(static_cast<uint16_t>(p + 1), row, cell);
      }
    }
    return builder.Build();
  }

 private:
  enum class Block { kNone, kSample, kSynth, kPattern };

  void Warn(int line, const std::string& message) {
    if (warnings) warnings->push_back((line > 0 ? "line " + std::to_string(line) + ": " : "") + message);
  }

  void ReadSong(const Line& line) {
    if (line.tokens.size() != 2 || !line.tokens[1].quoted) Fail(line.number, "write the song's name as: song \"Name\"");
    if (haveName) Fail(line.number, "the song's name is given twice");
    songName = line.tokens[1].text;
    // The size counts bytes, so a letter that takes two bytes in UTF-8 uses up two of the 26.
    if (songName.size() > 26)
      Fail(line.number, "the song's name has " + std::to_string(songName.size()) + " characters; at most 26 fit");
    haveName = true;
  }

  void ReadVersion(const Line& line) {
    // ParseVersion writes its target only when it succeeds. A second version line is accepted and
    // replaces the first.
    if (line.tokens.size() != 2 || !ParseVersion(line.tokens[1].text, textVersion))
      Fail(line.number, "write the version as: version V3, version V2 or version ZMQV");
  }

  // table NAME SHAPE [options] | table NAME env POS:LEVEL ... | table NAME data V ...
  void ReadTable(const Line& line) {
    if (line.tokens.size() < 3) Fail(line.number, "write a table as: table NAME SHAPE [options], env or data");
    TableDef table;
    table.line = line.number;
    table.name = line.tokens[1].text;
    if (!IsName(table.name)) Fail(line.number, "a table name is letters, digits, _ and ., not " + Quote(table.name));
    if (tableIndex.count(table.name)) Fail(line.number, "table " + table.name + " is defined twice");
    // With 255 tables the highest index is 254, so each index fits the byte that ResolveTable
    // returns.
    if (tables.size() == 255) Fail(line.number, "a module holds at most 255 synth tables");
    const std::string& kind = line.tokens[2].text;
    if (kind == "data") {
      if (line.tokens.size() - 3 > 64) Fail(line.number, "a table holds 64 values, not " + std::to_string(line.tokens.size() - 3));
      for (size_t i = 3; i < line.tokens.size(); ++i)
        table.values[i - 3] = static_cast<int8_t>(Integer(line, line.tokens[i].text, "a table value", -128, 127));
    } else if (kind == "env") {
      std::vector<std::pair<int, int>> points;
      for (size_t i = 3; i < line.tokens.size(); ++i) {
        const std::string& text = line.tokens[i].text;
        size_t colon = text.find(':');
        if (colon == std::string::npos) Fail(line.number, "an envelope point is POSITION:LEVEL, not " + Quote(text));
        // "16:200" becomes position 16 and level 200. A missing half is an empty text, which
        // Number refuses.
        int pos = static_cast<int>(Integer(line, text.substr(0, colon), "an envelope position", 0, 63));
        int level = static_cast<int>(Integer(line, text.substr(colon + 1), "an envelope level", 0, 255));
        // Equal positions are refused as well, so MakeEnvelope receives strictly rising positions
        // and at least one point.
        if (!points.empty() && pos <= points.back().first)
          Fail(line.number, "envelope positions must rise: " + Quote(text) + " comes after position " +
                                std::to_string(points.back().first));
        points.emplace_back(pos, level);
      }
      if (points.empty()) Fail(line.number, "an envelope needs at least one POSITION:LEVEL point");
      std::vector<int8_t> values = MakeEnvelope(points);
      for (size_t i = 0; i < 64; ++i) table.values[i] = values[i];
    } else {
      ShapeParams params;
      if (!ShapeFromName(kind, params.shape))
        Fail(line.number, "unknown table kind " + Quote(kind) +
                              " (sine, square, saw, triangle, noise, silence, env or data)");
      // Options come in pairs of key and value, hence the step of two and the test for a last key
      // without a value.
      for (size_t i = 3; i < line.tokens.size(); i += 2) {
        if (i + 1 >= line.tokens.size()) Fail(line.number, Quote(line.tokens[i].text) + " needs a value");
        if (!ShapeOption(line, line.tokens[i].text, line.tokens[i + 1].text, params))
          Fail(line.number, "unknown table option " + Quote(line.tokens[i].text));
      }
      // Set after the options and fixed at 64, because the loop below copies 64 values. "length"
      // is not a key of ShapeOption, so a table that gives one is refused.
      params.length = 64;
      std::vector<int8_t> values = MakeShape(params);
      for (size_t i = 0; i < 64; ++i) table.values[i] = values[i];
    }
    // The size before the push is the position that the table is about to take.
    tableIndex[table.name] = static_cast<int>(tables.size());
    tables.push_back(table);
  }

  // Options shared by generated samples and tables; false for an unknown key.
  static bool ShapeOption(const Line& line, const std::string& key, const std::string& value, ShapeParams& params) {
    if (key == "cycle") {
      params.cycle = Number(line, value, "cycle");
      if (params.cycle < 2) Fail(line.number, "cycle must be at least 2 bytes");
    } else if (key == "cycleend") {
      params.cycleEnd = Number(line, value, "cycleend");
      if (params.cycleEnd < 2) Fail(line.number, "cycleend must be at least 2 bytes");
    } else if (key == "phase") {
      params.phase = Number(line, value, "phase");
    } else if (key == "duty") {
      params.duty = Number(line, value, "duty");
      if (params.duty <= 0) Fail(line.number, "duty must be above 0");
    } else if (key == "amp") {
      params.amp = Number(line, value, "amp");
      if (params.amp < 0 || params.amp > 127) Fail(line.number, "amp must be 0 to 127");
    } else if (key == "noise") {
      params.noise = Number(line, value, "noise");
      if (params.noise < 0 || params.noise > 100) Fail(line.number, "noise must be 0 to 100 (percent)");
    } else if (key == "attack") {
      params.attack = Number(line, value, "attack");
      if (params.attack < 0) Fail(line.number, "attack must not be negative");
    } else if (key == "decay") {
      params.decay = Number(line, value, "decay");
      if (params.decay < 0) Fail(line.number, "decay must not be negative");
    } else if (key == "sustain") {
      params.sustain = Number(line, value, "sustain");
      if (params.sustain < 0 || params.sustain > 100) Fail(line.number, "sustain must be 0 to 100 (percent)");
    } else if (key == "seed") {
      params.seed = static_cast<uint32_t>(Integer(line, value, "seed", 1, 4294967295L));
    } else {
      return false;
    }
    return true;
  }

  // Only a pattern is judged when its block ends, and only for too few rows, as ReadRow already
  // stops a seventeenth. Samples and synths are checked for completeness by MakeSampled and
  // ResolveSynth during Build.
  void EndBlock() {
    if (block == Block::kPattern) {
      PatternDef& pattern = patterns.back();
      if (pattern.rows.size() != 16)
        Fail(pattern.line, "pattern " + pattern.name + " has " + std::to_string(pattern.rows.size()) +
                               " rows; a pattern has 16");
    }
    block = Block::kNone;
  }

  // Sampled and synthetic instruments share the numbers 1 to 15. Call this before touching
  // samples[number] or synths[number]: indexing the map creates the entry, and the number would
  // then be found as already defined.
  int InstrumentNumber(const Line& line) {
    if (line.tokens.size() < 2) Fail(line.number, Quote(line.tokens[0].text) + " needs an instrument number 1 to 15");
    int number = static_cast<int>(Integer(line, line.tokens[1].text, "an instrument number", 1, 15));
    if (samples.count(number) || synths.count(number))
      Fail(line.number, "instrument " + std::to_string(number) + " is defined twice");
    return number;
  }

  // sample N "name" [options...]; more options may follow on the next lines.
  void StartSample(const Line& line) {
    int number = InstrumentNumber(line);
    if (line.tokens.size() < 3 || !line.tokens[2].quoted)
      Fail(line.number, "write a sampled instrument as: sample N \"name\" [options]");
    SampleDef& sample = samples[number];
    sample.line = line.number;
    sample.name = line.tokens[2].text;
    if (sample.name.size() > 24)
      Fail(line.number, "an instrument name has at most 24 characters, not " + std::to_string(sample.name.size()));
    if (!sample.name.empty() && static_cast<unsigned char>(sample.name[0]) == 0xFF)
      Fail(line.number, "an instrument name cannot start with byte 0xFF (it marks a synthetic instrument)");
    // Set before the options are read, because ReadSampleOptions finds its sample through current.
    // Tokens 0 to 2 are the keyword, the number and the name, so options begin at 3.
    current = number;
    block = Block::kSample;
    ReadSampleOptions(line, 3);
  }

  void ReadSampleOptions(const Line& line, size_t from) {
    SampleDef& sample = samples[current];
    // The header has no increment because each branch moves i by what it consumed: two tokens for
    // most keys, three for a loop, and any number for data.
    for (size_t i = from; i < line.tokens.size();) {
      const std::string& key = line.tokens[i].text;
      // Another data key appends to the values already read, so a long list can run over several
      // lines. A line that simply starts with a number is not a continuation: the number is taken
      // as a key and refused.
      if (key == "data") {
        if (sample.shape) Fail(line.number, "a sample has either a shape or data, not both");
        sample.hasData = true;
        // The values run to the first word that is not a number, so options may follow.
        for (++i; i < line.tokens.size() && LooksNumeric(line.tokens[i].text); ++i)
          sample.data.push_back(static_cast<int8_t>(Integer(line, line.tokens[i].text, "a sample value", -128, 127)));
        continue;
      }
      if (i + 1 >= line.tokens.size()) Fail(line.number, Quote(key) + " needs a value");
      const std::string& value = line.tokens[i + 1].text;
      if (key == "shape") {
        if (sample.hasData) Fail(line.number, "a sample has either a shape or data, not both");
        // Naming a shape again changes only the wave form and keeps the length and the other
        // settings given so far.
        if (!sample.shape) {
          sample.shape = ShapeParams{};
          sample.shape->cycle = 32;  // one cycle of a 32-byte synth wave: same pitch for the same note
        }
        if (!ShapeFromName(value, sample.shape->shape))
          Fail(line.number, "unknown shape " + Quote(value) + " (sine, square, saw, triangle, noise, silence)");
        i += 2;
      } else if (key == "length") {
        // The length is stored inside the shape parameters, which exist only once a shape has been
        // named.
        if (!sample.shape) Fail(line.number, "give the shape before its length");
        sample.shape->length = static_cast<int>(Integer(line, value, "length", 0, 65534));
        if (sample.shape->length % 2 != 0) Fail(line.number, "a sample's length must be even (it is stored in words)");
        sample.hasLength = true;
        i += 2;
      } else if (key == "loop") {
        // A loop takes two values, and the test above has vouched for just the first.
        if (i + 2 >= line.tokens.size()) Fail(line.number, "write a loop as: loop START LENGTH (bytes)");
        sample.loopStart = static_cast<int>(Integer(line, value, "the loop start", 0, 65534));
        // Each number is checked by itself here. Whether the loop fits the sample is left to
        // MakeSampled, because the length or more data may still follow.
        sample.loopLength = static_cast<int>(Integer(line, line.tokens[i + 2].text, "the loop length", 4, 65534));
        if (sample.loopLength % 2 != 0) Fail(line.number, "a loop's length must be even (it is stored in words)");
        sample.hasLoop = true;
        i += 3;
      } else if (key == "volume") {
        sample.volume = static_cast<int>(Integer(line, value, "volume", 0, 64));
        i += 2;
      } else {
        if (!sample.shape) Fail(line.number, "unknown sample option " + Quote(key) + " (or give the shape first)");
        if (!ShapeOption(line, key, value, *sample.shape)) Fail(line.number, "unknown sample option " + Quote(key));
        i += 2;
      }
    }
  }

  // Runs during Build, when all option lines are in. A shaped sample must state its length; one
  // made from data takes the count of its values, which must be even.
  kwtest::Sampled MakeSampled(const SampleDef& sample) {
    kwtest::Sampled out;
    out.name = sample.name;
    if (sample.shape) {
      if (!sample.hasLength) Fail(sample.line, "sample " + Quote(sample.name) + " needs a length (bytes)");
      out.data = MakeShape(*sample.shape);
    } else if (sample.hasData) {
      out.data = sample.data;
      if (out.data.size() % 2 != 0) Fail(sample.line, "sample " + Quote(sample.name) + " has an odd number of values");
      if (out.data.size() > 65534) Fail(sample.line, "sample " + Quote(sample.name) + " is longer than 65534 bytes");
    } else {
      Fail(sample.line, "sample " + Quote(sample.name) + " needs a shape or data");
    }
    if (sample.hasLoop) {
      // The end may equal the size: "loop 32 64" fits a sample of 96 bytes exactly and is refused
      // for one of 64. The same loop is then stored with start 32 in bytes and length 64 / 2 = 32
      // in words.
      if (static_cast<size_t>(sample.loopStart) + static_cast<size_t>(sample.loopLength) > out.data.size())
        Fail(sample.line, "the loop of sample " + Quote(sample.name) + " ends at byte " +
                              std::to_string(sample.loopStart + sample.loopLength) + ", past its " +
                              std::to_string(out.data.size()) + " bytes");
      out.repeatStart = static_cast<uint16_t>(sample.loopStart);
      out.repeatWords = static_cast<uint16_t>(sample.loopLength / 2);
    }
    out.volume = static_cast<uint16_t>(sample.volume);
    return out;
  }

  void StartSynth(const Line& line) {
    int number = InstrumentNumber(line);
    if (line.tokens.size() != 2) Fail(line.number, "write a synthetic instrument as: synth N, then its groups");
    SynthDef& synth = synths[number];
    synth.line = line.number;
    // synths is sorted by instrument number, so this list keeps the order of the text and lets
    // CheckVersion point at the first synth written.
    synthLines.push_back(line.number);
    current = number;
    block = Block::kSynth;
  }

  // One group line of a synthetic instrument: wave TABLE [words N] | volume V |
  // adsr/lfo/eg/fx/mod KEY VALUE ...
  void ReadSynthGroup(const Line& line) {
    // Each line updates the same entry, so a group may be split over several lines, and a setting
    // given twice keeps its last value.
    SynthDef& synth = synths[current];
    kwtest::Synth& f = synth.fields;
    const std::string& group = line.tokens[0].text;
    // Index of the first key. A wave line has its table name in front of the keys, so it starts
    // one token later, and a volume line returns early because its value has no key.
    size_t first = 1;
    if (group == "wave") {
      if (line.tokens.size() < 2) Fail(line.number, "write the wave as: wave TABLE [words N]");
      synth.wave = {line.number, line.tokens[1].text};
      synth.hasWave = true;
      first = 2;
    } else if (group == "volume") {
      if (line.tokens.size() != 2) Fail(line.number, "write the volume as: volume V (0 to 64)");
      f.volume = static_cast<uint8_t>(Integer(line, line.tokens[1].text, "volume", 0, 64));
      return;
    } else if (group == "fx") {
      // Remembered for CheckVersion, which can judge the group only once the final version is
      // known.
      synth.fxLine = line.number;
    } else if (group == "mod") {
      synth.modLine = line.number;
    } else if (group != "adsr" && group != "lfo" && group != "eg") {
      Fail(line.number, "unknown synth line " + Quote(group) + " (wave, volume, adsr, lfo, eg, fx or mod)");
    }
    for (size_t i = first; i < line.tokens.size(); i += 2) {
      const std::string& key = line.tokens[i].text;
      if (i + 1 >= line.tokens.size()) Fail(line.number, Quote(key) + " needs a value");
      const std::string& value = line.tokens[i + 1].text;
      // Both helpers check the range before narrowing, so no value is cut off, and they name the
      // setting as group and key, for example "adsr speed".
      auto byte = [&](uint8_t& field) { field = static_cast<uint8_t>(Integer(line, value, group + " " + key, 0, 255)); };
      auto word = [&](uint16_t& field) {
        field = static_cast<uint16_t>(Integer(line, value, group + " " + key, 0, 65535));
      };
      // Built for every pair, but used only when the key is "table".
      TableRef ref{line.number, value};
      bool known = true;
      if (group == "wave") {
        if (key == "words") word(f.waveWords); else known = false;
      } else if (group == "adsr") {
        if (key == "control") byte(f.adsrControl);
        else if (key == "table") synth.adsr = ref;
        else if (key == "length") word(f.adsrLength);
        else if (key == "speed") byte(f.adsrSpeed);
        else known = false;
      } else if (group == "lfo") {
        if (key == "control") byte(f.lfoControl);
        else if (key == "table") synth.lfo = ref;
        else if (key == "depth") byte(f.lfoDepth);
        else if (key == "length") word(f.lfoLength);
        else if (key == "delay") byte(f.lfoDelay);
        else if (key == "speed") byte(f.lfoSpeed);
        else known = false;
      } else if (group == "eg") {
        if (key == "control") byte(f.egControl);
        else if (key == "table") synth.eg = ref;
        else if (key == "length") word(f.egLength);
        else if (key == "delay") byte(f.egDelay);
        else if (key == "speed") byte(f.egSpeed);
        else known = false;
      } else if (group == "fx") {
        if (key == "type") byte(f.fxType);
        else if (key == "speed") byte(f.fxSpeed);
        else if (key == "delay") byte(f.fxDelay);
        else known = false;
      } else {  // mod
        if (key == "control") byte(f.modControl);
        else if (key == "table") synth.mod = ref;
        else if (key == "length") word(f.modLength);
        else if (key == "speed") byte(f.modSpeed);
        else if (key == "delay") byte(f.modDelay);
        else known = false;
      }
      // Each group has its own set of keys, so a key that is valid in another group, such as depth
      // under eg, is refused here.
      if (!known) Fail(line.number, "unknown " + group + " setting " + Quote(key));
    }
  }

  // A table by name, or by number for reads the song makes on purpose.
  uint8_t ResolveTable(const TableRef& ref) {
    // A group that names no table gets 0, which is also the index of the first table.
    if (ref.text.empty()) return 0;
    // Names are tried before numbers, so a table called "12" is found by its name even when the
    // song has a table with index 12.
    auto found = tableIndex.find(ref.text);
    if (found != tableIndex.end()) return static_cast<uint8_t>(found->second);
    bool digits = true;
    for (char c : ref.text) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    // The text holds digits only, so a sign never gets here. The number is not compared with the
    // count of tables; ResolveSynth makes that comparison for the wave alone.
    if (digits) return static_cast<uint8_t>(Integer(Line{ref.line, {}}, ref.text, "a table number", 0, 255));
    Fail(ref.line, "no table named " + Quote(ref.text));
  }

  kwtest::Synth ResolveSynth(const SynthDef& synth) {
    if (!synth.hasWave) Fail(synth.line, "a synthetic instrument needs a wave line: wave TABLE [words N]");
    kwtest::Synth f = synth.fields;
    f.waveTable = ResolveTable(synth.wave);
    f.adsrTable = ResolveTable(synth.adsr);
    f.lfoTable = ResolveTable(synth.lfo);
    f.egTable = ResolveTable(synth.eg);
    f.modTable = ResolveTable(synth.mod);
    // A wave may run on through the tables that follow its first one. Table 2 with 16 words ends
    // at 64 * 2 + 2 * 16 = 160 bytes, which fits three tables (192 bytes) but not two (128).
    size_t waveEnd = 64 * static_cast<size_t>(f.waveTable) + 2 * static_cast<size_t>(f.waveWords);
    if (waveEnd > 64 * tables.size())
      Fail(synth.wave.line, "the wave runs past the last synth table (" + std::to_string(f.waveWords) +
                                " words from table " + std::to_string(f.waveTable) + ")");
    return f;
  }

  void StartPattern(const Line& line) {
    if (line.tokens.size() != 2 || !IsName(line.tokens[1].text))
      Fail(line.number, "write a pattern as: pattern NAME, then its 16 rows");
    const std::string& name = line.tokens[1].text;
    if (patternIndex.count(name)) Fail(line.number, "pattern " + name + " is defined twice");
    // Steps store the index plus one in 16 bits, so the last pattern allowed gets the number
    // 65535.
    if (patterns.size() == 65535) Fail(line.number, "a module holds at most 65535 patterns");
    patternIndex[name] = static_cast<int>(patterns.size());
    patterns.push_back({line.number, name, {}, {}, false});
    block = Block::kPattern;
  }

  // NOTE [INSTRUMENT [COMMAND [PARAMETER]]]: "C-3 01 9 37"; the instrument in
  // decimal, the command one hex digit, the parameter two hex digits.
  void ReadRow(const Line& line) {
    PatternDef& pattern = patterns.back();
    // Tested before the row is read, so the line at fault is the extra row itself, unlike a
    // pattern that is too short, which is reported at its heading.
    if (pattern.rows.size() == 16)
      Fail(line.number, "pattern " + pattern.name + " already has 16 rows");
    if (line.tokens.size() > 4)
      Fail(line.number, "a row is NOTE INSTRUMENT COMMAND PARAMETER, e.g. C-3 01 9 37; this one has " +
                            std::to_string(line.tokens.size()) + " fields");
    // Fields that are left out or filled with a placeholder keep the cell's initial values. "---
    // -- C 20" thus skips the instrument and sets command 12 and parameter 32.
    kwtest::Cell cell;
    cell.note = ParseNote(line, line.tokens[0].text);
    if (line.tokens.size() > 1 && !IsEmptyField(line.tokens[1].text))
      cell.instrument = static_cast<uint8_t>(Integer(line, line.tokens[1].text, "the instrument", 0, 15));
    if (line.tokens.size() > 2 && !IsEmptyField(line.tokens[2].text)) {
      const std::string& text = line.tokens[2].text;
      // The size is tested first, so text[0] is read only when there is exactly one character.
      if (text.size() != 1 || HexDigit(text[0]) < 0)
        Fail(line.number, "the command is one hex digit 0 to F, not " + Quote(text));
      cell.command = static_cast<uint8_t>(HexDigit(text[0]));
    }
    if (line.tokens.size() > 3 && !IsEmptyField(line.tokens[3].text)) {
      const std::string& text = line.tokens[3].text;
      if (text.size() != 2 || HexDigit(text[0]) < 0 || HexDigit(text[1]) < 0)
        Fail(line.number, "the parameter is two hex digits 00 to FF, not " + Quote(text));
      // "37" gives 3 * 16 + 7 = 55.
      cell.param = static_cast<uint8_t>(HexDigit(text[0]) * 16 + HexDigit(text[1]));
    }
    // Both lists grow only after every field has passed, which keeps them the same length.
    pattern.rows.push_back(cell);
    pattern.rowLines.push_back(line.number);
  }

  // The voices are stored as plain text, so a step may name patterns that are defined after it.
  void ReadStep(const Line& line) {
    if (line.tokens.size() != 5)
      Fail(line.number, "a step names four patterns, one per voice: step A B C D (each PATTERN[+T][/S])");
    if (steps.size() == 65535) Fail(line.number, "a module holds at most 65535 steps");
    StepDef step{line.number, {}};
    for (size_t i = 1; i < 5; ++i) step.voices.push_back(line.tokens[i].text);
    steps.push_back(step);
  }

  // PATTERN[+T|-T][/+S|/-S]: the transpose in semitones, the sound transpose
  // added to the instrument numbers.
  void ResolveVoice(int line, const std::string& text, kwtest::Step& step, int voice) {
    // Integer needs a line only for its number when it reports a fault, so an empty one is enough.
    Line where{line, {}};
    std::string rest = text, sound;
    // The slash is cut off first because the sound transpose may carry a sign of its own.
    // "bass+12/-3" splits into "bass+12" and "-3"; searching for the sign first would take the one
    // after the slash in "bass/-3".
    size_t slash = rest.find('/');
    if (slash != std::string::npos) {
      sound = rest.substr(slash + 1);
      rest = rest.substr(0, slash);
    }
    std::string transpose;
    // The sign stays with the number, so Integer reads "+12" as 12 and "-5" as -5. The cast stores
    // a negative value as its two's complement byte, -5 as 251.
    size_t sign = rest.find_first_of("+-");
    if (sign != std::string::npos) {
      transpose = rest.substr(sign);
      rest = rest.substr(0, sign);
    }
    auto found = patternIndex.find(rest);
    if (found == patternIndex.end()) Fail(line, "no pattern named " + Quote(rest) + " (voice " + std::to_string(voice) + ")");
    // Build reads this mark afterwards to decide which patterns are written.
    patterns[static_cast<size_t>(found->second)].used = true;
    step.pattern[static_cast<size_t>(voice)] = static_cast<uint16_t>(found->second + 1);
    if (!transpose.empty())
      step.transpose[static_cast<size_t>(voice)] =
          static_cast<uint8_t>(Integer(where, transpose, "a transpose", -128, 127));
    if (!sound.empty())
      step.soundTranspose[static_cast<size_t>(voice)] =
          static_cast<uint8_t>(Integer(where, sound, "a sound transpose", -128, 127));
  }

  // Checked against the final version, so a version forced through the options can make a song
  // fail that its own version line would allow. V3 has no restrictions here.
  void CheckVersion(Version version) {
    if (version == Version::kZmqv) {
      if (!tables.empty()) Fail(tables.front().line, "a ZMQV module has no synth tables");
      if (!synthLines.empty()) Fail(synthLines.front(), "a ZMQV module has no synthetic instruments");
    }
    if (version == Version::kV2) {
      // The map goes by instrument number, so with several offending synths the lowest number is
      // reported, not the earliest line.
      for (const auto& [number, synth] : synths) {
        if (synth.fxLine) Fail(synth.fxLine, "a V2 module's synthetic instruments have no FX group");
        if (synth.modLine) Fail(synth.modLine, "a V2 module's synthetic instruments have no MOD group");
      }
    }
  }

  std::vector<std::string>* warnings;
  Block block = Block::kNone;
  // The instrument being read. It has a meaning only while block is kSample or kSynth; an open
  // pattern is reached through patterns.back().
  int current = 0;

  std::string songName;
  bool haveName = false;
  Version textVersion = Version::kV3;
  // A table's position is its number in the module, and tableIndex maps names to these positions,
  // so entries must not be reordered or removed. The same holds for patterns and patternIndex,
  // with one added to the number.
  std::vector<TableDef> tables;
  std::map<std::string, int> tableIndex;
  std::map<int, SampleDef> samples;
  std::map<int, SynthDef> synths;
  std::vector<int> synthLines;
  std::vector<PatternDef> patterns;
  std::map<std::string, int> patternIndex;
  std::vector<StepDef> steps;
};

}  // namespace

// Case does not matter, and "v.3" is read like "V3". On failure the target keeps its old value.
bool ParseVersion(const std::string& text, kwtest::Version& version) {
  std::string upper;
  for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "V3" || upper == "V.3") version = Version::kV3;
  else if (upper == "V2" || upper == "V.2") version = Version::kV2;
  else if (upper == "ZMQV") version = Version::kZmqv;
  else return false;
  return true;
}

// The image is assigned only after Build has returned, so a fault leaves the caller's bytes as
// they were, while warnings issued before it stay in the list. error is written only on failure.
// Only Fault is caught: other exceptions, such as running out of memory, pass through to the
// caller.
bool ComposeSong(const std::string& text, const ComposeOptions& options, std::vector<uint8_t>& image,
                 ComposeError& error, std::vector<std::string>* warnings) {
  try {
    SongReader reader(warnings);
    reader.Read(SplitLines(text));
    image = reader.Build(options);
    return true;
  } catch (const Fault& fault) {
    error = {fault.line, fault.message};
    return false;
  }
}

}  // namespace kwcompose
