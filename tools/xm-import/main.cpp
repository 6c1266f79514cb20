// xm-import IN.xm OUT.mxm: turns a tracker XM file into a module image with its sample
// data in place. Warnings (what the player cannot express) go to standard error; a file
// that cannot be read is refused with a one-line reason and exit code 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/numbers.h"
#include "common/tool.h"
#include "music/import/xm_import.h"
#include "music/player/validate.h"

const char* const ToolName = "xm-import";

namespace {

const char kUsage[] =
    "usage: xm-import IN.xm OUT.mxm\n"
    "Converts a tracker XM file (version 0x0104) into a module image with its sample data\n"
    "in place. What the player cannot express is reported as a warning on standard error.\n"
    "Options:\n"
    "  --quiet            do not print warnings\n"
    "  --no-retune        keep the samples as they are, even where the player would play\n"
    "                     their notes audibly flat\n"
    "  --retune-growth P  let retuning add at most P percent to the sample data, or 256 KB\n"
    "                     where that is more (default 3100; 0: nothing; 64 MB in all at most)\n"
    "  --no-vibrato-fix   keep vibrato speeds (the player's vibrato runs at half a tracker's)\n"
    "  --no-pan-fix       keep Cy and E8y panning (17 * y in the player, 16 * y in a tracker)\n"
    "  --no-arpeggio-fix  keep arpeggio offsets as written (the player's arpeggio runs on across\n"
    "                     rows, a tracker's starts each row afresh)\n"
    "  --no-envelope-fix  keep envelope loops as written (on the tick it loops the player plays\n"
    "                     the loop end's value, a tracker the loop start's)\n"
    "  --no-delay-fix     keep the channel's volume for delayed notes (EDy) with an instrument,\n"
    "                     as the player plays them (a tracker starts them at the sample's)\n"
    "  --no-tick-timing   keep the player's exact ticks and the song's tempos (a tracker's\n"
    "                     ticks last whole output frames, so the song runs up to 0.13 % slower)\n"
    "  --exact-ticks      keep the player's exact ticks (leave the image unmarked) and play\n"
    "                     rows one tempo step faster here and there to keep a tracker's time\n"
    "  --help             show this text\n"
    "Lines that start with \"converted:\" say what was changed so that the song sounds as in\n"
    "a tracker.\n"
    "Files: IN.xm of at most 64 MiB, refused larger before it is read. OUT.mxm appears whole\n"
    "or not at all and is never IN.xm; a device is written in place; - is standard output.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  bool quiet = false;
  XmImportOptions options;
  for (int i = 1; i < argc; ++i) {
    if (IsHelp(argv[i])) return ShowUsage(kUsage);
    if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "--no-retune") == 0) {
      options.retune = false;
    } else if (std::strcmp(argv[i], "--no-arpeggio-fix") == 0) {
      options.arpeggio = false;
    } else if (std::strcmp(argv[i], "--no-envelope-fix") == 0) {
      options.envelopeLoops = false;
    } else if (std::strcmp(argv[i], "--no-delay-fix") == 0) {
      options.delayVolume = false;
    } else if (std::strcmp(argv[i], "--no-tick-timing") == 0) {
      options.tickTiming = false;
    } else if (std::strcmp(argv[i], "--exact-ticks") == 0) {
      options.wholeFrameTicks = false;
    } else if (std::strcmp(argv[i], "--no-vibrato-fix") == 0) {
      options.vibratoSpeed = false;
    } else if (std::strcmp(argv[i], "--no-pan-fix") == 0) {
      options.panning = false;
    } else if (std::strcmp(argv[i], "--retune-growth") == 0) {
      if (i + 1 >= argc || !ParseWhole<uint32_t>(argv[i + 1], 0, 100000, &options.retuneGrowthPercent)) {
        return Fail("--retune-growth wants a percentage 0..100000 (see --help)");
      }
      ++i;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Fail(std::string("unknown option ") + argv[i] + " (see --help)");
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.size() != 2) return Fail("expected IN.xm and OUT.mxm (see --help)");

  // Read with the same size limit as every song file, so that an endless or huge input
  // is refused instead of filling memory.
  std::vector<uint8_t> data;
  std::string error;
  if (!ReadWholeFile(paths[0], MaxXmFileBytes, "an XM song", &data, &error)) return Fail(error);

  std::vector<uint8_t> image;
  std::vector<std::string> warnings;
  if (!ImportXm(data.data(), data.size(), options, &image, &warnings, &error)) {
    return Fail(Printable(paths[0]) + ": " + error);
  }
  if (!quiet) {
    for (const std::string& w : warnings) Say("warning: " + w);
  }
  if (!WriteWholeFile(paths[1], image, &error, {paths[0]})) return Fail(error);
  return 0;
}
