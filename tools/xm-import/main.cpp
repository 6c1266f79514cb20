// xm-import IN.xm OUT.mxm: turns a tracker XM file into a module image with its sample
// data in place. Notes (what was converted), warnings (what will sound different) and a
// summary go to standard error; a file that cannot be read is refused with a one-line
// reason and exit code 1.
#include <cstdio>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/import_report.h"
#include "common/options.h"
#include "common/tool.h"
#include "music/codec/sample_codec.h"
#include "music/import/xm_import.h"
#include "music/player/validate.h"

// Runs one conversion from start to end. The parsed switches are folded into an XmImportOptions,
// the input is read whole into memory, and ImportXm turns those bytes into an image plus a list of
// messages. The output is written only once the import has succeeded, and the messages and the
// summary are printed after that. Each stage reports failure through the same error string and
// leaves through Fail, so no later stage runs on partial data.
const char* const ToolName = "xm-import";

namespace {

// The limits and defaults quoted here (1 MiB, 3100 percent, 64 MiB) are plain text, not built from
// the constants the code uses, so a change to one of those needs a matching edit here.
const char kUsage[] =
    "usage: xm-import IN.xm OUT.mxm\n"
    "Converts a tracker XM file (version 0x0104) into a module image with its sample data\n"
    "in place (- for standard input or output).\n"
    "\n"
    "What it says goes to standard error, one line each: \"note:\" for what it converted\n"
    "so that the song sounds as in a tracker, \"warning:\" for what will still sound\n"
    "different, and last a summary. Places are named as trackers show them: patterns,\n"
    "order positions and rows in hex, channels and instruments counted from 1, an\n"
    "instrument's samples from 0. A warning also says when the image is larger than the\n"
    "1 MiB the show can embed as its own song.\n"
    "\n"
    "Options:\n"
    "  --quiet            print nothing but a failure\n"
    "  --no-retune        play notes at the player's own frequency steps (2/1024 point a\n"
    "                     frame, rounded down: low notes up to tens of cents flat) instead\n"
    "                     of marking the image for steps at a tracker's pitch\n"
    "  --resample         leave the image unmarked and retune by resampling instead: samples\n"
    "                     played out of tune are stored at a higher rate and nudged in pitch\n"
    "  --retune-growth P  with --resample, let it add at most P percent to the sample data,\n"
    "                     or 256 KB where that is more (default 3100, which lets every sample\n"
    "                     grow 32-fold; 0: nothing; 64 MB in all at most)\n"
    "  --no-vibrato-fix   keep vibrato speeds (the player's vibrato runs at half a tracker's)\n"
    "  --no-pan-fix       keep Cy and E8y panning (17 * y in the player, 16 * y in a tracker)\n"
    "  --no-arpeggio-fix  keep arpeggio offsets as written (the player's arpeggio runs on across\n"
    "                     rows, a tracker's starts each row afresh)\n"
    "  --no-envelope-fix  keep envelope loops as written (on the tick it loops the player plays\n"
    "                     the loop end's value, a tracker the loop start's)\n"
    "  --no-delay-fix     keep the channel's volume for delayed notes (EDy) with an instrument,\n"
    "                     as the player plays them (a tracker starts them at the sample's)\n"
    "  --no-stop-fix      let a note that finds no sample (an instrument the song does not\n"
    "                     have) leave the sounding note playing (a tracker stops the channel)\n"
    "  --no-tick-timing   keep the player's exact ticks and the song's tempos (a tracker's\n"
    "                     ticks last whole output frames, so the song runs up to 0.13 % slower)\n"
    "  --exact-ticks      keep the player's exact ticks (leave the image unmarked) and play\n"
    "                     rows one tempo step faster here and there to keep a tracker's time\n"
    "  --help             show this text\n"
    "Files: IN.xm of at most 64 MiB, refused larger before it is read. OUT.mxm appears whole\n"
    "or not at all and is never IN.xm; a device is written in place; - is standard output.\n";

// Divides by 2^20 and rounds to two decimals: 1572864 bytes give "1.50 MiB", and anything under
// about 5 KiB gives "0.00 MiB". Even the largest 64-bit size takes 21 characters, so the buffer
// has room to spare.
std::string Mebibytes(size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  XmImportOptions options;
  // The --no-... switches each turn one conversion off.
  bool noRetune = false, resample = false, noArpeggio = false, noEnvelope = false, noDelay = false, noStop = false, noTickTiming = false,
       exactTicks = false, noVibrato = false, noPan = false;
  OptionParser parser(kUsage);
  parser.Flag("quiet", &quiet);
  parser.Flag("no-retune", &noRetune);
  parser.Flag("resample", &resample);
  parser.Flag("no-arpeggio-fix", &noArpeggio);
  parser.Flag("no-envelope-fix", &noEnvelope);
  parser.Flag("no-delay-fix", &noDelay);
  parser.Flag("no-stop-fix", &noStop);
  parser.Flag("no-tick-timing", &noTickTiming);
  parser.Flag("exact-ticks", &exactTicks);
  parser.Flag("no-vibrato-fix", &noVibrato);
  parser.Flag("no-pan-fix", &noPan);
  // Written straight into options, unlike the switches, so the struct's own default stands when
  // the option is not given. The percentage is what may be added: 3100 adds 31 times the size, 32
  // times in total.
  parser.Whole<uint32_t>("retune-growth", 0, 100000, "a percentage", &options.retuneGrowthPercent);
  // A negative result means carry on; zero or more is the exit code to end with. This comes before
  // the operand count is checked, so a run that ends in the parser is not refused for missing
  // paths.
  if (const int code = parser.Parse(argc, argv); code >= 0) return code;
  // The switches are applied only after the whole command line is parsed, so their order there
  // does not matter.
  if (noRetune) options.retune = false;
  // Retuning itself stays on; this only selects resampling as the way to do it.
  if (resample) options.fineSteps = false;
  if (noArpeggio) options.arpeggio = false;
  if (noEnvelope) options.envelopeLoops = false;
  if (noDelay) options.delayVolume = false;
  if (noStop) options.missingSamples = false;
  if (noTickTiming) options.tickTiming = false;
  // Separate from tickTiming, which stays on here: only the whole-frame way of keeping a tracker's
  // time is turned off.
  if (exactTicks) options.wholeFrameTicks = false;
  if (noVibrato) options.vibratoSpeed = false;
  if (noPan) options.panning = false;
  const std::vector<std::string>& paths = parser.Operands();
  if (paths.size() != 2) return Fail("expected IN.xm and OUT.mxm (see --help)");

  // Read with the same size limit as every song file, so that an endless or huge input
  // is refused instead of filling memory.
  std::vector<uint8_t> data;
  std::string error;
  if (!ReadWholeFile(paths[0], MaxXmFileBytes, "an XM song", &data, &error)) return Fail(error);

  std::vector<uint8_t> image;
  std::vector<std::string> warnings;
  // The importer is given bytes and no path, so the file's name is put in front of its reason
  // here.
  if (!ImportXm(data.data(), data.size(), options, &image, &warnings, &error)) {
    return Fail(Printable(paths[0]) + ": " + error);
  }
  // The input path is passed along so that the output can be refused when it names the same file.
  if (!WriteWholeFile(paths[1], image, &error, {paths[0]})) return Fail(error);
  // Quiet leaves only after the write, so failures are still reported; the size warning below is
  // skipped too.
  if (quiet) return 0;
  // Notes and warnings arrive in one list; the counts returned here feed the summary.
  ImportCounts counts = SayImportMessages("", warnings, false);
  // The show's song is decoded into a module buffer of ModuleImageBytes; a larger image
  // plays in mxm-render and the tools, but cannot become the show's own.
  if (image.size() > ModuleImageBytes) {
    // The hint about --resample is added only when resampling was really in force: with
    // --no-retune as well, retune is off and dropping --resample would save nothing.
    Say("warning: the image is " + Mebibytes(image.size()) + ", more than the " + SizeText(ModuleImageBytes) +
        " the show can embed as its song" +
        (options.retune && !options.fineSteps ? "; without --resample the samples keep their size" : ""));
    // This warning is not in the importer's list, so it is counted by hand to keep the summary
    // right.
    ++counts.warnings;
  }
  // Only a count of exactly 1 takes the singular, as in "0 notes, 1 warning".
  Say(Printable(paths[0]) + " -> " + Printable(paths[1]) + ": " + Mebibytes(image.size()) + ", " +
      std::to_string(counts.notes) + (counts.notes == 1 ? " note, " : " notes, ") + std::to_string(counts.warnings) +
      (counts.warnings == 1 ? " warning" : " warnings"));
  return 0;
}
