// SPDX-License-Identifier: MIT
// Parsing the console player's command line.
#include "console_options.h"

#include <getopt.h>
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns argv into a ConsoleOptions, or prints help, the version or a refusal. ParseConsoleOptions
// first runs getopt_long over the line, where small parsers check each value by itself and write
// it into the options, while local flags note which options were named. Only when the whole line
// is read does it check the combinations, so the order in which options are typed does not matter
// to those checks. It then folds --solo into the mute mask and picks the mode. CloseStandardOutput
// belongs to the end of the program: it turns lost output into a failing status.
constexpr double kMostSeconds = 86400.0;  // a day: more is a typing error

void PrintHelp(const char* program) {
  // This text is a printf format, so a literal percent sign has to be doubled, as in "10 %%". The
  // seven arguments at the end match one %s in the usage line and one in each of the six examples;
  // adding an example with %s needs another argument.
  std::printf(
      "Usage: %s [options] MODULE|FOLDER...\n"
      "Plays four-voice module files. One file plays until Enter is pressed;\n"
      "several files, folders or the list options make a play list.\n"
      "\n"
      "Playing:\n"
      "  -r, --recursive    take the modules of folders' subfolders too\n"
      "  --loops N          in a list, play each song N times through (default 1; 0: forever)\n"
      "  --shuffle          play the list in a random order\n"
      "  --repeat           start the list again after its last song\n"
      "  --start TIME       start each song at TIME (seconds, or mm:ss[.cc])\n"
      "  --end TIME         end each song at TIME (makes a list of one file)\n"
      "  --mute VOICES      silence voices, e.g. --mute 1,3 (voices 1 to 4)\n"
      "  --solo VOICES      hear only these voices, e.g. --solo 2\n"
      "  --pattern          show the pattern view from the start (terminal only)\n"
      "\n"
      "Listening comfort (after the exact stream; renders become 16-bit):\n"
      "  --stereo PERCENT   stereo width from 0 (mono) to 200 (default 100, the hard panning)\n"
      "  --gain DB          gain from -60 to 12 dB (default 0)\n"
      "  --normalize        bring each song to -18 LUFS (ReplayGain 2.0), peaks kept below full scale\n"
      "  --crossfeed[=LEVEL] headphone crossfeed: default, cmoy or jmeier (libbs2b's levels)\n"
      "  --float            with --render, --render-dir or --stems: 32-bit float WAV\n"
      "  --rate HZ          with --render, --render-dir or --stems: resample to 8000..192000 Hz\n"
      "\n"
      "Rendering and details:\n"
      "  --render OUT       render the module to OUT instead of playing it:\n"
      "                     .wav (8-bit PCM; RF64 when it would pass 4 GiB), .flac (16-bit)\n"
      "                     or .raw (the device bytes); OUT - writes to standard output\n"
      "  --format F         wav, flac or raw (any case); must match OUT's extension\n"
      "                     (default: from OUT's name; without an extension, wav)\n"
      "  --seconds TIME     with --render or --render-dir: render TIME (as --start)\n"
      "                     (default: one pass through the song, or --loops passes)\n"
      "  --render-dir DIR   render every module named to DIR/NAME.EXT (with -r, the\n"
      "                     subfolders too); a file of an earlier run is replaced\n"
      "  --skip-existing    with --render-dir: keep files already in DIR, render the rest\n"
      "  -j, --jobs N       with --render-dir or --stems: render N files at once (default: the cores)\n"
      "  --stems DIR        render each voice of every module named to DIR/NAME.voice1.EXT\n"
      "                     to NAME.voice4.EXT (each as --render --solo V gives it)\n"
      "  --info             print the modules' details without playing them\n"
      "  --json             with --info: print them as one JSON document\n"
      "  --save-list FILE   write the modules named (archives, folders and playlists\n"
      "                     opened) to FILE as an M3U8 playlist with lengths and titles\n"
      "  --version          print the version and exit\n"
      "  --help             print this help and exit\n"
      "\n"
      "Keys while playing on a terminal: Enter or q quits, space pauses,\n"
      "n / p (or cursor right / left) move to the next / previous step,\n"
      "> / < (or Page Down / Page Up) play the next / previous file of the list,\n"
      "f / b seek forward / back 10 seconds, F / B 60 seconds,\n"
      "1 to 4 mute or unmute a voice, v shows or hides the pattern view,\n"
      "[ / ] narrow or widen the stereo by 10 %%, - / + lower or raise the volume by 1 dB.\n"
      "\n"
      "Examples:\n"
      "  %s song.kwm                      play one song until Enter\n"
      "  %s -r --shuffle --loops 2 music/ play a folder tree, each song twice\n"
      "  %s --start 1:30 --solo 2 song.kwm\n"
      "  %s --render - song.kwm | aplay  render to a pipe\n"
      "  %s --render-dir out -j 2 music/  render a folder\n"
      "  %s --info --json *.kwm           details as JSON\n",
      program, program, program, program, program, program, program);
}

// The result is -1 whatever the problem, so a caller can report and leave in one statement with
// return Fail(...).
int Fail(const std::string& problem) {
  std::fprintf(stderr, "kwplay: %s (see kwplay --help)\n", problem.c_str());
  return -1;
}

// A time that is well formed but over the limit is kept apart from a malformed one, so that
// TakeTime can name the limit rather than the accepted forms.
enum class TimeCheck { kGood, kNotATime, kTooLong };

// Seconds ("12.5") or minutes and seconds ("1:05", "01:05.25"), up to a day.
TimeCheck ParseTime(const char* text, double& seconds) {
  // Digits, one point and one colon at most: no signs, exponents or hex.
  if (std::strspn(text, "0123456789.:") != std::strlen(text)) return TimeCheck::kNotATime;
  // The first colon splits minutes from seconds. A second one stays in the seconds part, where
  // strtod stops at it and the check for the end of the text refuses it.
  const char* colon = std::strchr(text, ':');
  char* end = nullptr;
  errno = 0;
  double minutes = 0.0;
  const char* rest = text;
  if (colon) {
    // Minutes may not be left out: ":30" is refused, "0:30" is taken.
    if (colon == text) return TimeCheck::kNotATime;
    // The minutes must be whole, so a point before the colon, as in "1.5:00", is refused.
    for (const char* c = text; c < colon; ++c)
      if (*c < '0' || *c > '9') return TimeCheck::kNotATime;
    // strtod stops at the colon by itself, so the text needs no cutting.
    minutes = std::strtod(text, nullptr);
    rest = colon + 1;
    // Two digits must follow the colon: "1:05" passes, "1:5" does not. The && chain reads rest[1]
    // only after rest[0] proved to be a digit, so it does not run past the end of the text.
    if (!(rest[0] >= '0' && rest[0] <= '9' && rest[1] >= '0' && rest[1] <= '9')) return TimeCheck::kNotATime;
  } else if (!(*text >= '0' && *text <= '9') && *text != '.') {
    // An empty text also ends here, since its first character is neither a digit nor a point. ".5"
    // goes on and gives half a second.
    return TimeCheck::kNotATime;  // no sign, no "inf", no spaces
  }
  double value = std::strtod(rest, &end);
  // A lone "." converts nothing and leaves end at rest; "1.2.3" leaves end at the second point.
  // Both are refused.
  if (end == rest || *end != '\0' || !(value >= 0.0)) return TimeCheck::kNotATime;
  // Seconds are held below 60 only when minutes are given: "1:75" is refused, while a plain "75"
  // is 75 seconds.
  if (colon && value >= 60.0) return TimeCheck::kNotATime;
  // "1:30" gives 1 * 60 + 30 = 90. The result is stored before the limit is checked, so a caller
  // must not use it unless the answer is kGood.
  seconds = minutes * 60.0 + value;
  // A very long run of digits overflows to infinity and counts as too long. "1440:00" is exactly
  // 86400 and still passes; "1440:01" does not.
  return std::isfinite(seconds) && seconds <= kMostSeconds ? TimeCheck::kGood : TimeCheck::kTooLong;
}

// --seconds, --start and --end take the same forms; the refusal says which
// forms, or the limit.
bool TakeTime(const char* name, const char* text, double& seconds, std::string& problem) {
  switch (ParseTime(text, seconds)) {
    case TimeCheck::kGood: return true;
    case TimeCheck::kNotATime:
      problem = std::string(name) + " needs a time as seconds or mm:ss[.cc], not '" + text + "'";
      return false;
    case TimeCheck::kTooLong:
      problem = std::string(name) + " needs a time of at most a day (86400 seconds), not '" + text + "'";
      return false;
  }
  // Each enumerator returns inside the switch; this line only gives the function a value on the
  // path after it.
  return false;
}

// A whole number from `low` to `high`.
bool ParseCount(const char* text, long low, long high, int& count) {
  // strtol would accept leading spaces and a sign, so the first character must be a digit. This
  // refuses an empty text as well.
  if (!(*text >= '0' && *text <= '9')) return false;
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it on success, so an old value would
  // make a good number look bad.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  // count is written only on success. The cast keeps the value as long as high fits an int; the
  // largest limit passed in this code is 1000000.
  count = static_cast<int>(value);
  return true;
}

// A decimal number from `low` to `high` ("-6", "12.5"); no exponents, hex or "inf".
bool ParseDecimal(const char* text, double low, double high, double& number) {
  // Skips at most one sign, and the rest must be digits and points, which refuses "+-5", "1e3" and
  // a sign alone.
  const char* digits = *text == '-' || *text == '+' ? text + 1 : text;
  if (*digits == '\0' || std::strspn(digits, "0123456789.") != std::strlen(digits)) return false;
  char* end = nullptr;
  // Parsing starts at text, not at digits, so that the sign counts.
  double value = std::strtod(text, &end);
  // The character check lets "1.2.3" and "." through; they fail here, the first by its leftover
  // text and the second because nothing was converted.
  if (end == text || *end != '\0' || !(value >= low && value <= high)) return false;
  number = value;
  return true;
}

// "1,3": voices 1 to 4 as the bits 0 to 3.
bool ParseVoices(const char* text, unsigned& mask) {
  // Starting from zero means that a repeated option replaces the earlier one: "--mute 1 --mute 2"
  // leaves only voice 2 in the mask.
  mask = 0;
  // Each round takes one digit, and the loop's own step then skips the comma. "1,3" sets bit 0 and
  // bit 2, giving 5. After a trailing comma, as in "1,", the next round meets the end of the text
  // and refuses it; an empty text fails the same way. Naming a voice twice does no harm.
  for (const char* c = text;; ++c) {
    if (*c < '1' || *c > '4') return false;
    mask |= 1u << (*c - '1');
    ++c;
    if (*c == '\0') return true;
    if (*c != ',') return false;
  }
}

// The ids start at 1000 to stay clear of the character codes that getopt_long returns for the
// short options and for ':' and '?'.
enum OptionId {
  kRender = 1000, kSeconds, kInfo, kVersion, kStart, kEnd, kLoops, kShuffle, kRepeat,
  kMute, kSolo, kPattern, kFormat, kRenderDir, kJson, kSkipExisting,
  kStereo, kGain, kNormalize, kCrossfeed, kFloat, kStems, kRate, kSaveList,
};

// With a null flag pointer in each row, getopt_long returns the last column. --help, --recursive
// and --jobs return the letters of their short forms and so share their cases. The level of
// --crossfeed is optional and is taken only after "=": in "--crossfeed cmoy" the word cmoy is a
// module name. The row of nulls ends the table and must stay last.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"render", required_argument, nullptr, kRender},
    {"seconds", required_argument, nullptr, kSeconds},
    {"info", no_argument, nullptr, kInfo},
    {"start", required_argument, nullptr, kStart},
    {"end", required_argument, nullptr, kEnd},
    {"loops", required_argument, nullptr, kLoops},
    {"shuffle", no_argument, nullptr, kShuffle},
    {"repeat", no_argument, nullptr, kRepeat},
    {"recursive", no_argument, nullptr, 'r'},
    {"mute", required_argument, nullptr, kMute},
    {"solo", required_argument, nullptr, kSolo},
    {"pattern", no_argument, nullptr, kPattern},
    {"format", required_argument, nullptr, kFormat},
    {"render-dir", required_argument, nullptr, kRenderDir},
    {"jobs", required_argument, nullptr, 'j'},
    {"json", no_argument, nullptr, kJson},
    {"skip-existing", no_argument, nullptr, kSkipExisting},
    {"stereo", required_argument, nullptr, kStereo},
    {"gain", required_argument, nullptr, kGain},
    {"normalize", no_argument, nullptr, kNormalize},
    {"crossfeed", optional_argument, nullptr, kCrossfeed},
    {"float", no_argument, nullptr, kFloat},
    {"stems", required_argument, nullptr, kStems},
    {"rate", required_argument, nullptr, kRate},
    {"save-list", required_argument, nullptr, kSaveList},
    {nullptr, 0, nullptr, 0},
};

// The name of a long option as typed, without "=value".
std::string Typed(const char* arg) {
  std::string text = arg ? arg : "";
  size_t equals = text.find('=');
  return equals == std::string::npos ? text : text.substr(0, equals);
}

}  // namespace

// Returns 0 after printing the help or the version, -1 after reporting a problem, and kKeepGoing
// when the options are ready to use. After a failure the options may be partly filled.
int ParseConsoleOptions(int argc, char** argv, ConsoleOptions& options) {
  // These note that an option was named, which its value cannot tell: "--loops 1" asks for the
  // documented default, yet must still be refused beside --end.
  bool render = false, renderDir = false, stems = false, info = false, saveList = false;
  bool seconds = false, start = false, end = false, loops = false, mute = false, solo = false;
  bool format = false, jobs = false, rate = false;
  unsigned muteMask = 0, soloMask = 0;
  std::string endText;
  opterr = 0;  // the problems are told in our own words
  optind = 0;  // from the start, GNU's full reset
  for (;;) {
    int index = -1;
    // The leading ':' makes getopt_long return ':' for a missing value, so that it can be told
    // from an unknown option, which gives '?'.
    const int c = getopt_long(argc, argv, ":hrj:", kLongOptions, &index);
    if (c == -1) break;
    // Null for options without a value, and for a bare --crossfeed.
    const char* value = optarg;
    switch (c) {
      // Help and version leave at once, so nothing after them is checked; a bad option before them
      // has already failed.
      case 'h': PrintHelp(argv[0]); return 0;
      case kVersion: std::printf("kwplay %s\n", KWPLAY_VERSION); return 0;
      // --render, --render-dir, --stems and --save-list share options.output. Naming two of them
      // overwrites it, which does not matter because the checks after the loop refuse each such
      // pair.
      case kRender: render = true; options.output = value; break;
      case kRenderDir: renderDir = true; options.output = value; break;
      case kStems: stems = true; options.output = value; break;
      case kSaveList: saveList = true; options.output = value; break;
      case kStereo:
        if (!ParseDecimal(value, 0.0, 200.0, options.stereo))
          return Fail(std::string("--stereo needs a width from 0 to 200 (percent), not '") + value + "'");
        break;
      case kGain:
        if (!ParseDecimal(value, -60.0, 12.0, options.gain))
          return Fail(std::string("--gain needs a gain from -60 to 12 (dB), not '") + value + "'");
        break;
      case kNormalize: options.normalize = true; break;
      case kCrossfeed:
        // The null test must come first, because strcasecmp needs a string.
        if (!value || strcasecmp(value, "default") == 0) options.crossfeed = 1;
        else if (strcasecmp(value, "cmoy") == 0) options.crossfeed = 2;
        else if (strcasecmp(value, "jmeier") == 0) options.crossfeed = 3;
        else return Fail(std::string("--crossfeed takes default, cmoy or jmeier, not '") + value + "'");
        break;
      case kFloat: options.floatSamples = true; break;
      case kRate:
        if (!ParseCount(value, 8000, 192000, options.rate))
          return Fail(std::string("--rate needs a rate from 8000 to 192000 (Hz), not '") + value + "'");
        rate = true;
        break;
      case kInfo: info = true; break;
      case kJson: options.json = true; break;
      case kSkipExisting: options.skipExisting = true; break;
      case kSeconds:
      case kStart:
      case kEnd: {
        // Parsed into a local, so a refused time does not reach the options.
        double t = 0.0;
        std::string problem;
        const char* name = c == kSeconds ? "--seconds" : c == kStart ? "--start" : "--end";
        if (!TakeTime(name, value, t, problem)) return Fail(problem);
        (c == kSeconds ? options.seconds : c == kStart ? options.start : options.end) = t;
        (c == kSeconds ? seconds : c == kStart ? start : end) = true;
        // The text is kept as typed for the message that refuses an end of 0.
        if (c == kEnd) endText = value;
        break;
      }
      case kLoops:
        if (!ParseCount(value, 0, 1000000, options.loops))
          return Fail(std::string("--loops needs a number of passes (0: forever), not '") + value + "'");
        loops = true;
        break;
      case 'j':
        if (!ParseCount(value, 1, 256, options.jobs))
          return Fail(std::string("-j needs a number of files from 1 to 256, not '") + value + "'");
        jobs = true;
        break;
      case kMute:
      case kSolo: {
        const char* name = c == kMute ? "--mute" : "--solo";
        if (!ParseVoices(value, c == kMute ? muteMask : soloMask))
          return Fail(std::string(name) + " needs voices 1 to 4 separated by commas, not '" + value + "'");
        (c == kMute ? mute : solo) = true;
        break;
      }
      case kFormat:
        if (strcasecmp(value, "wav") == 0) options.format = OutputFormat::kWav;
        else if (strcasecmp(value, "flac") == 0) options.format = OutputFormat::kFlac;
        else if (strcasecmp(value, "raw") == 0) options.format = OutputFormat::kRaw;
        else return Fail(std::string("--format needs wav, flac or raw, not '") + value + "'");
        format = true;
        break;
      case 'r': options.recursive = true; break;
      case kShuffle: options.shuffle = true; break;
      case kRepeat: options.repeat = true; break;
      case kPattern: options.pattern = true; break;
      case ':':
        // --jobs returns 'j' as well, so its missing value is reported under the short name.
        if (optopt == 'j') return Fail("option '-j' needs a value");
        return Fail("option '" + Typed(argv[optind - 1]) + "' needs a value");
      default:  // '?'
        if (optopt != 0) return Fail(std::string("invalid option '-") + static_cast<char>(optopt) + "'");
        return Fail("unrecognized option '" + Typed(argv[optind - 1]) + "'");
    }
  }
  // GNU getopt_long moves the words that are not options to the end of argv as it goes, so options
  // may normally follow module names, and the names start at optind.
  for (int i = optind; i < argc; ++i) options.modules.push_back(argv[i]);
  // With several names, the single-module field holds the last one.
  if (!options.modules.empty()) options.module = options.modules.back();

  // --save-list only lists: it takes -r and nothing else.
  if (saveList && (render || renderDir || stems || info))
    return Fail(std::string("--save-list and ") +
                (render ? "--render" : renderDir ? "--render-dir" : stems ? "--stems" : "--info") + " do not go together");
  if (saveList) info = true;  // checked as --info is: no playing or listening options
  // Options that do not go together, named in the order a reader meets them.
  const bool playing = !render && !renderDir && !stems && !info;
  // The flags add up as 0 or 1, so a sum above 1 means that at least two of these modes were
  // named.
  if (render + renderDir + info > 1)
    return Fail(render && renderDir ? "--render and --render-dir do not go together"
                : info && render    ? "--info and --render do not go together"
                                    : "--info and --render-dir do not go together");
  if (stems && !playing && render + renderDir + info > 0)
    return Fail(std::string("--stems and ") + (render ? "--render" : renderDir ? "--render-dir" : "--info") +
                " do not go together");
  // saveList has to be excluded by name, since it has set info above and --json would otherwise
  // pass with it.
  if (options.json && (!info || saveList)) return Fail("--json goes only with --info");
  if (jobs && !renderDir && !stems) return Fail("-j goes only with --render-dir");
  if (options.skipExisting && !renderDir && !stems) return Fail("--skip-existing goes only with --render-dir");
  if (format && !render && !renderDir && !stems) return Fail("--format goes only with --render or --render-dir");
  if (seconds && playing) return Fail("--seconds goes only with --render or --render-dir");
  if (options.floatSamples && (playing || info)) return Fail("--float goes only with --render, --render-dir or --stems");
  // Only a format given by --format is checked here. With kByName the output name decides, and
  // this function does not look at that name.
  if (options.floatSamples && options.format != OutputFormat::kByName && options.format != OutputFormat::kWav)
    return Fail("--float writes WAV only");
  if ((options.StageOn() || options.floatSamples) && options.format == OutputFormat::kRaw)
    return Fail("--format raw holds the exact 8-bit stream only: with --stereo, --gain, --normalize, --crossfeed or --float use wav or flac");
  if (rate && (playing || info)) return Fail("--rate goes only with --render, --render-dir or --stems");
  if (options.Resampled() && options.format == OutputFormat::kRaw)
    return Fail("--format raw holds the exact 8-bit stream only: with --rate use wav or flac");
  if (info && options.StageOn()) return Fail("--info takes no listening options (--stereo, --gain, --normalize, --crossfeed)");
  if (stems && (mute || solo)) return Fail("--stems makes one file for each voice: it takes no --mute or --solo");
  // --seconds, --end and --loops each settle how much of a song is used, so this check and the
  // next two refuse them pairwise.
  if (seconds && end) return Fail("--seconds and --end do not go together");
  if (seconds && loops) return Fail("--seconds and --loops do not go together");
  if (loops && end) return Fail("--loops and --end do not go together");
  // Equal times are refused too: "--start 90 --end 1:30" would leave nothing to play.
  if (start && end && options.end <= options.start) return Fail("--end must come after --start");
  // A song ended before it starts would leave a list nothing to play.
  if (end && options.end <= 0.0) return Fail("--end needs a time after 0, not '" + endText + "'");
  if (info && (start || end || loops || mute || solo))
    return Fail("--info takes no playing options (--start, --end, --loops, --mute, --solo)");
  if (!playing && (options.shuffle || options.repeat || options.pattern))
    return Fail(std::string(options.shuffle ? "--shuffle" : options.repeat ? "--repeat" : "--pattern") +
                " goes only with playing");
  // With playing and the other modes ruled out, what remains is -r with --render, which takes a
  // single module.
  if (options.recursive && !playing && !renderDir && !stems && !info) return Fail("-r goes only with folders to play, render or list");
  if (render && options.modules.size() > 1) return Fail("--render takes one module; --render-dir renders several");
  if (solo && mute && (soloMask & muteMask) != 0) {
    const unsigned both = soloMask & muteMask;
    // Finds the lowest voice in both masks. With --solo 2,3 and --mute 3 the masks are 0110 and
    // 0100 in binary, both is 0100, and the search stops at voice 3. It ends because both is not
    // zero here.
    int voice = 1;
    while (!(both >> (voice - 1) & 1u)) ++voice;
    return Fail("--solo and --mute both name voice " + std::to_string(voice) + ": hear it or silence it");
  }
  // Solo is expressed as muting the others, so only one mask leaves this function. --solo 2 gives
  // 0010; inverted and cut to four voices that is 1101, muting 1, 3 and 4. Voices from --mute stay
  // set, and the check above made sure that none of them is a solo voice.
  if (solo) muteMask |= ~soloMask & 0xFu;
  options.muteMask = muteMask;

  // When playing, an empty module list is not refused here and options.mode keeps the value it
  // came with.
  if (!playing) {
    if (options.modules.empty()) {
      std::fprintf(stderr, "kwplay: no module file given\n");
      return -1;
    }
    // At most one mode is left by now, except that saveList also set info. It must therefore be
    // tested before the final kInfo, which takes whatever remains.
    options.mode = render      ? ConsoleMode::kRender
                   : renderDir ? ConsoleMode::kRenderDir
                   : stems     ? ConsoleMode::kStems
                   : saveList  ? ConsoleMode::kSaveList
                               : ConsoleMode::kInfo;
  }
  return kKeepGoing;
}

// Closes stdout, so nothing may be printed there afterwards. The given status comes back unchanged
// if all output went out; otherwise the result is -1.
int CloseStandardOutput(int status) {
  // A full disk or a closed pipe shows only here, when the buffered text goes out.
  errno = 0;
  // The stream's error flag remembers a write that failed earlier. Its errno is no longer known,
  // which is why the message has the plain "write error" to fall back on.
  bool failed = std::ferror(stdout) != 0;
  if (std::fflush(stdout) != 0) failed = true;
  // Saved before fclose can change errno, so that the first cause is the one reported.
  int error = errno;
  if (std::fclose(stdout) != 0) {
    failed = true;
    // The error from closing is used only if flushing left none.
    if (error == 0) error = errno;
  }
  if (!failed) return status;
  std::fprintf(stderr, "kwplay: cannot write to standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return -1;
}
