// sbc-encode: encodes samples into a subband stream with the same library function the
// song's build step uses. Input: signed 8-bit raw, or a mono WAV file of 8 or 16 bits
// (16-bit points are rounded to 8 bits). With --module it splits a module image into the
// stored part and the stream of its sample region instead. Prints one line of figures
// measured through the real decoder.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/mapped_file.h"
#include "common/numbers.h"
#include "common/options.h"
#include "common/tool.h"
#include "common/wav.h"
#include "music/codec/encoder.h"
#include "music/codec/module_pack.h"
#include "music/codec/sample_codec.h"
#include "music/player/module_format.h"
#include "music/player/validate.h"

// Takes one of two routes, packing a module image or encoding plain samples, and both fill the
// same stream and report, which a shared tail then writes and prints. The choice of quality, size
// or plain classes reaches either route through one EncoderOptions. Contradictory options are
// refused before any input is read, and no output is opened until encoding has succeeded. The
// figures come last, after the outputs are committed, so a run that fails prints none.
const char* const ToolName = "sbc-encode";

namespace {

const char* const Usage =
    "usage: sbc-encode IN --out STREAM [--quality Q | --size PERCENT] [--plain]\n"
    "       sbc-encode --module IN.mxm --stored OUT --out STREAM [--quality Q | --size PERCENT]\n"
    "\n"
    "Encodes signed 8-bit samples into a subband stream. Decoded sample n is input sample n.\n"
    "One line of figures, measured through the real decoder, goes to standard output (to\n"
    "standard error when a file is written there). - stands for standard input or output.\n"
    "\n"
    "  IN              signed 8-bit raw samples, or a mono WAV file of 8 or 16 bits\n"
    "                  (16-bit points are rounded to 8 bits)\n"
    "  --out STREAM    the stream file to write\n"
    "  --quality Q     0..100, higher is better and larger (default 50)\n"
    "  --size PERCENT  the best quality whose stream is at most PERCENT of the 8-bit size\n"
    "  --plain         each band's smallest class that does not clip, for comparison\n"
    "  --module IN.mxm\n"
    "                  a module image whose samples are all 8-bit: writes the image up to\n"
    "                  and including the first two bytes of its sample region (both 0)\n"
    "                  to --stored, and the rest of the region, encoded, to --out\n"
    "  --stored OUT    where the stored part goes (with --module)\n"
    "  --help          show this text\n"
    "\n"
    "Files: IN of at most 256 MiB, IN.mxm of at most 256 MiB, refused larger before they are\n"
    "read. --out and --stored appear together, whole, or not at all, and never over the\n"
    "input; a device is written in place; - is standard output.\n";

}  // namespace

int main(int argc, char** argv) {
  EncoderOptions options;
  std::string modulePathText, storedPathText, outPathText;
  double percent = 0;
  OptionParser parser(Usage);
  parser.Flag("plain", &options.plainClasses);
  parser.Text("out", &outPathText);
  parser.Text("module", &modulePathText);
  parser.Text("stored", &storedPathText);
  parser.Decimal("quality", 0, 100, "a number", &options.quality);
  // The callback writes percent through a reference during Parse, so percent has to outlive that
  // call. Returning false rejects the value with the text left in *error.
  parser.Custom("size", [&percent](const std::string& value, std::string* error) {
    if (ParseDecimal(value, 0.01, 100, &percent)) return true;
    *error = "--size wants a percentage above 0 and at most 100, not \"" + value + "\"";
    return false;
  });
  if (const int code = parser.Parse(argc, argv); code >= 0) return code;
  if (parser.Operands().size() > 1) return Fail("more than one input file given (see --help)");
  const char* input = parser.Operands().empty() ? nullptr : parser.Operands()[0].c_str();
  // From here on a null pointer means "option not given", which keeps a missing option apart from
  // one given an empty value. The pointers borrow from the strings above, so those must stay
  // unchanged until the end of the run.
  const char* modulePath = parser.Given("module") ? modulePathText.c_str() : nullptr;
  const char* storedPath = parser.Given("stored") ? storedPathText.c_str() : nullptr;
  const char* outPath = parser.Given("out") ? outPathText.c_str() : nullptr;
  const bool haveQuality = parser.Given("quality"), haveSize = parser.Given("size");
  // Set only when --size was given; otherwise sizeFraction keeps its own default instead of the 0
  // in percent. --size 40 gives 0.4.
  if (haveSize) options.sizeFraction = percent / 100;
  // The bools add up as integers: --size with --plain makes 2 and is refused, while none at all
  // makes 0 and leaves the encoder's defaults in force.
  if (haveQuality + haveSize + options.plainClasses > 1)
    return Fail("give at most one of --quality, --size and --plain");
  if (modulePath != nullptr && input != nullptr) return Fail("give either an input file or --module, not both");
  if (modulePath == nullptr && input == nullptr) return Fail("no input file given (see --help)");
  if (outPath == nullptr) return Fail("no output file given: --out STREAM (see --help)");
  // Comparing the two tests works as an exclusive or: exactly one of the pair being present is the
  // mistake. Past this line storedPath is set exactly when modulePath is, which is why the output
  // code below tests storedPath alone.
  if ((modulePath != nullptr) != (storedPath != nullptr)) return Fail("--module and --stored go together (see --help)");
  // Checked before the input is read, so a clash of names costs no encoding time.
  if (storedPath != nullptr && SameOutput(outPath, storedPath))
    return Fail("--out and --stored name the same file, " + Printable(storedPath));

  std::string error;
  std::vector<uint8_t> stream, storedPart;
  EncoderReport report;
  size_t pcmBytes = 0;
  if (modulePath != nullptr) {
    MappedFile image;
    std::vector<uint8_t> stored;
    if (!image.Open(modulePath, "a module image", &error)) return Fail(error);
    if (!PackModuleImage(image.data(), image.size(), options, &stored, &stream, &report, &error))
      return Fail(Printable(modulePath) + ": " + error);
    storedPart = std::move(stored);
    pcmBytes = image.size() - stored.size() + StoredSampleBytes;
  } else {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(input, MaxSampleFileBytes, "samples or a WAV file", &file, &error)) return Fail(error);
    if (file.empty()) return Fail(Printable(input) + ": empty, no samples to encode");
    std::vector<int8_t> samples;
    // The content decides, not the name: a WAV file called x.raw is still read as WAV, and
    // whatever is not recognised as WAV counts as raw samples.
    if (IsWavFile(file.data(), file.size())) {
      if (!ReadWavSamples(file.data(), file.size(), &samples, &error)) return Fail(Printable(input) + ": " + error);
      // Differs from the empty-file check above: here the file has bytes and parses as WAV, but
      // its sample data has length 0.
      if (samples.empty()) return Fail(Printable(input) + ": a WAV file without samples");
    } else {
      // Each byte is reinterpreted as signed: 0x7F stays 127, 0x80 becomes -128 and 0xFF becomes
      // -1.
      samples.assign(file.begin(), file.end());
    }
    // The limit for a bare stream, taken with the same BareStreamStoredBytes that sbc-decode
    // validates with. Only this route sets it here; the module route passes options on without it.
    options.maxBlocks = MaxStreamBlocks(BareStreamStoredBytes);
    if (!EncodeSamples(samples.data(), samples.size(), options, &stream, &report, &error))
      return Fail(Printable(input) + ": " + error);
    pcmBytes = samples.size();
  }
  // Both outputs or neither: the stored part is only of use with its stream.
  const std::string inputName = modulePath != nullptr ? modulePath : input;
  // Both objects live to the end of main, so the first output can stay open and uncommitted while
  // the second is written. A failure in either returns before anything is committed.
  OutputFile out, storedOut;
  if (!out.Open(outPath, {inputName}) || !out.Write(stream.data(), stream.size())) return Fail(out.Error());
  if (storedPath != nullptr) {
    // The list names the files this output must not replace. It holds the stream's path as well as
    // the input, because out is already open on it.
    if (!storedOut.Open(storedPath, {inputName, outPath}) || !storedOut.Write(storedPart.data(), storedPart.size()))
      return Fail(storedOut.Error());
    if (!CommitAll({&out, &storedOut}, &error)) return Fail(error);
  } else if (!out.Commit()) {
    return Fail(out.Error());
  }
  // The figures go to standard output, unless a file does: then to standard error.
  const bool streamed = std::string(outPath) == "-" || (storedPath != nullptr && std::string(storedPath) == "-");
  std::FILE* figures = streamed ? stderr : stdout;
  // Has no newline because the next print finishes the same line, so both must go to the same
  // figures stream.
  if (storedPath != nullptr) std::fprintf(figures, "stored part %zu bytes; ", storedPart.size());
  std::fprintf(figures, "%u blocks, stream %zu bytes (%.1f%% of %zu 8-bit samples), SNR %.2f dB, largest error %d\n",
              report.blocks, stream.size(), pcmBytes ? 100.0 * static_cast<double>(stream.size()) / static_cast<double>(pcmBytes) : 0.0,
              pcmBytes, report.snrDb, report.maxError);
  return 0;
}
