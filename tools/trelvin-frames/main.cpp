// trelvin-frames: renders passes of the show offline with a manual clock and no display.
// The show's own pass code, drawn offline (show/offline.h): start tick 0, so the pass at t
// reads the tick count t, RandomSeed 1 at start, a 640-wide screen and a 320x240 frame.
// All state (camera, random seed, strip and landscape colours) carries from pass to pass.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/numbers.h"
#include "common/options.h"
#include "common/picture_source.h"
#include "common/tool.h"
#include "images.h"
#include "show/offline.h"
#include "support/screen_state.h"
#include "visual/pictures.h"

const char* const ToolName = "trelvin-frames";

namespace {
constexpr const char* Usage =
    "usage: trelvin-frames --times LIST --out DIR [--raw] [--stage canvas|output]\n"
    "                      [--pictures DIR] [--storyboard FILE.png] [--reduce-flashing]\n"
    "\n"
    "Renders passes of the show at the listed times (ms), one pass per time, in order, with\n"
    "all state carried from pass to pass as in the show.\n"
    "\n"
    "  --times LIST         comma-separated ascending times; an item A:B:S means A, A+S, ...\n"
    "                       up to B. With --storyboard alone it defaults to 0:180000:4000.\n"
    "  --out DIR            writes DIR/frame-<t>.png (RGB) for every time; DIR is created.\n"
    "  --raw                writes DIR/frame-<t>.bin instead: the image's 32-bit words,\n"
    "                       little-endian, top byte included.\n"
    "  --stage output       the 640x480 output image (the default).\n"
    "  --stage canvas       the 320x240 frame as it stands right before the output stage.\n"
    "  --pictures DIR       takes DIR/picture-01.png .. picture-13.png instead of the\n"
    "                       embedded pictures (indexed 320x240 PNGs, as picture-pack takes).\n"
    "  --storyboard FILE    writes one contact sheet: a 160x120 thumbnail of the chosen stage\n"
    "                       for every time, labelled with the time in ms.\n"
    "  --reduce-flashing    the show as shown for viewers who must avoid flashing.\n"
    "  --help               shows this text.\n"
    "\n"
    "Files: each picture of at most 4 MiB, refused larger before it is read. Every frame\n"
    "and the storyboard appear whole or not at all; a device is written in place.\n";

constexpr size_t MaxTimes = 1000000;
// A thumbnail takes 160 * 120 * 4 = 76 800 bytes, so 1000 of them hold about 77 MB before the
// sheet itself is laid out.
constexpr size_t MaxThumbnails = 1000;

// The upper limit is what lets the callers narrow the 64-bit value to int32_t without loss.
bool ParseTime(const std::string& text, int64_t* value) {
  return ParseWhole<int64_t>(text, 0, INT32_MAX, value);
}

// Parses LIST into times; returns an empty string or the reason it is not a valid list.
std::string ParseTimes(const std::string& list, std::vector<int32_t>* times) {
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                           : comma - start);
    const size_t c1 = item.find(':');
    if (c1 == std::string::npos) {
      int64_t t;
      if (!ParseTime(item, &t)) return "bad time '" + item + "' (need 0 .. 2147483647)";
      // Equal times are refused too: a repeated time would give two frames the same file name. The
      // comparison with the last time stored also covers the end of a preceding range.
      if (!times->empty() && t <= times->back()) return "times must ascend ('" + item + "')";
      times->push_back(static_cast<int32_t>(t));
    } else {
      const size_t c2 = item.find(':', c1 + 1);
      int64_t a, b, s;
      // The missing second colon is tested first, so the substrings after it are taken only when
      // c2 is a real position.
      if (c2 == std::string::npos || !ParseTime(item.substr(0, c1), &a) ||
          !ParseTime(item.substr(c1 + 1, c2 - c1 - 1), &b) || !ParseTime(item.substr(c2 + 1), &s))
        return "bad range '" + item + "' (need A:B:S)";
      // A zero step has to be caught before the division below, and would keep the loop from
      // ending.
      if (s == 0 || a > b) return "bad range '" + item + "' (need A <= B and S > 0)";
      if (!times->empty() && a <= times->back()) return "times must ascend ('" + item + "')";
      // The count is worked out before anything is stored, so a huge range costs no memory:
      // 0:180000:4000 gives 180000 / 4000 + 1 = 46 times.
      if ((b - a) / s + 1 + times->size() > MaxTimes) return "more than 1000000 times";
      // The counter is 64-bit because the last step may pass INT32_MAX before the test ends the
      // loop. B is included only when a step lands on it: 0:10:4 gives 0, 4, 8.
      for (int64_t t = a; t <= b; t += s) times->push_back(static_cast<int32_t>(t));
    }
    // Bounds lists of single times, which the range check above does not see.
    if (times->size() > MaxTimes) return "more than 1000000 times";
    if (comma == std::string::npos) return "";
    start = comma + 1;
  }
}

struct Options {
  std::vector<int32_t> times;
  // Tells whether --times was given, both to refuse a second one and to know when the default
  // range applies.
  bool haveTimes = false;
  std::string out, pictures, storyboard;
  bool raw = false;
  bool canvasStage = false;
  ShowOptions show;
};

// Returns an empty string, or what the options given together lack.
std::string CheckOptions(Options* options) {
  if (options->out.empty() && options->storyboard.empty())
    return "nothing to write: give --out DIR or --storyboard FILE.png (see --help)";
  if (options->raw && options->out.empty()) return "--raw needs --out DIR";
  if (!options->haveTimes) {
    // The default range is for a storyboard alone; writing frames to a folder needs an explicit
    // list.
    if (!options->out.empty()) return "--times LIST is missing (see --help)";
    for (int32_t t = 0; t <= 180000; t += 4000) options->times.push_back(t);
  }
  // Tested after the default has been filled in, so it sees the final list whichever way it came
  // about.
  if (!options->storyboard.empty() && options->times.size() > MaxThumbnails)
    return "a storyboard holds at most 1000 thumbnails";
  return "";
}

// Returns -1 when the run goes on, else the exit code (after --help or a mistake).
int ParseOptions(int argc, char** argv, Options* options) {
  std::string stage = "output";
  OptionParser parser(Usage);
  parser.Flag("raw", &options->raw);
  parser.Flag("reduce-flashing", &options->show.reduceFlashing);
  parser.Custom("times", [options](const std::string& value, std::string* error) {
    // ParseTimes appends to the list, so a second --times would extend the first rather than
    // replace it.
    if (options->haveTimes) {
      *error = "--times given twice";
      return false;
    }
    options->haveTimes = true;
    const std::string reason = ParseTimes(value, &options->times);
    if (!reason.empty()) *error = "--times: " + reason;
    return reason.empty();
  });
  parser.Text("out", &options->out);
  parser.Choice("stage", {"canvas", "output"}, &stage);
  parser.Text("pictures", &options->pictures);
  parser.Text("storyboard", &options->storyboard);
  // A code of 0 or more ends the run here, before the operands and the combination of options are
  // looked at.
  if (const int code = parser.Parse(argc, argv); code >= 0) return code;
  if (!parser.Operands().empty())
    return Fail("unexpected argument \"" + Printable(parser.Operands()[0]) + "\" (see --help)");
  options->canvasStage = stage == "canvas";
  const std::string error = CheckOptions(options);
  return error.empty() ? -1 : Fail(error);
}


// The image the chosen stage shows: the frame before the output stage, or the output image.
void Capture(const OfflineShow& show, bool canvasStage, WordImage* image) {
  // The frame is 320 * 240 words without gaps, so it is copied in one piece.
  if (canvasStage) {
    image->width = 320;
    image->height = 240;
    image->words.assign(show.Frame(), show.Frame() + 320 * 240);
    return;
  }
  const Pixel* output = show.Output();
  image->width = 640;
  image->height = 480;
  image->words.resize(640 * 480);
  // Rows of the output lie ScreenWidth words apart, which need not be the 640 copied, so each
  // pixel's source is worked out from that stride while the copy is packed tightly.
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x)
      image->words[y * 640 + x] = output[static_cast<int64_t>(y) * ScreenWidth + x];
}
}  // namespace

// Checks the options, loads any replacement pictures and prepares the folder before drawing, so
// mistakes there cost no rendering. Each time is then drawn, captured and written aside, and a
// single commit at the end puts the files in place. A failure on the way returns before that
// commit.
int main(int argc, char** argv) {
  Options options;
  if (const int code = ParseOptions(argc, argv, &options); code >= 0) return code;

  // blocks owns the bytes that blockPointers points into. Both are declared before show and so
  // outlive it; blocks must not change once the pointers are taken.
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<const uint8_t*> blockPointers;
  if (!options.pictures.empty()) {
    std::string pictureError;
    if (!LoadPictureBlocks(options.pictures, &blocks, &pictureError)) return Fail(pictureError);
    for (const auto& block : blocks) blockPointers.push_back(block.data());
  }
  if (!options.out.empty()) {
    std::error_code ec;
    // The result is judged by the directory test that follows, so a folder that already exists is
    // accepted; ec only supplies the reason for the message.
    std::filesystem::create_directories(options.out, ec);
    if (!std::filesystem::is_directory(options.out))
      return Fail("cannot create the directory " + Printable(options.out) + (ec ? ": " + ec.message() : std::string()));
  }

  // A null pointer selects the embedded pictures. One show serves all the times, as its state has
  // to carry from pass to pass.
  OfflineShow show(blockPointers.empty() ? nullptr : blockPointers.data(), options.show);

  ContactSheet sheet;
  WordImage image;
  // Each written aside, all put in place at the end.
  std::vector<std::unique_ptr<OutputFile>> outputs;
  for (const int32_t t : options.times) {
    show.DrawScene(t);
    // The canvas has to be taken between DrawScene and RunOutputStage, and the output image only
    // after the latter, hence the two captures around it. Each capture sets the size and all the
    // words, so image can be reused.
    if (options.canvasStage) Capture(show, true, &image);
    show.RunOutputStage();  // always, so the random draws carry on as in the show
    if (!options.canvasStage) Capture(show, false, &image);
    if (!options.out.empty()) {
      const std::string path =
          options.out + "/frame-" + std::to_string(t) + (options.raw ? ".bin" : ".png");
      std::string writeError;
      // Held by pointer so that the address in file stays valid when the vector grows; the objects
      // must live until CommitAll has used them.
      outputs.push_back(std::make_unique<OutputFile>());
      OutputFile* file = outputs.back().get();
      const bool written =
          options.raw ? WriteRawWords(path, image, file, &writeError) : WritePngRgb(path, image, file, &writeError);
      if (!written) return Fail(writeError);
    }
    // The image is reduced at once, so full-size frames do not pile up in memory over a long list.
    if (!options.storyboard.empty()) sheet.Add(image, t);
  }
  std::string outputError;
  if (!options.storyboard.empty()) {
    // The storyboard joins the same list as the frames, so it falls under the same commit.
    outputs.push_back(std::make_unique<OutputFile>());
    if (!sheet.Write(options.storyboard, outputs.back().get(), &outputError)) return Fail(outputError);
  }
  // Every frame and the storyboard, or none of them.
  std::vector<OutputFile*> files;
  // Plain pointers for the commit only; outputs keeps the ownership.
  for (const auto& file : outputs) files.push_back(file.get());
  if (!CommitAll(files, &outputError)) return Fail(outputError);
  return 0;
}
