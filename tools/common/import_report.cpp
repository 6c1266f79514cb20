/*
 * Sorts the importer's lines into notes and warnings by whether they begin with ConvertedMark,
 * which is cut off before a note is printed; quiet silences the printing, not the counting.
 */
#include "common/import_report.h"

#include "common/tool.h"
#include "music/import/xm_import.h"

ImportCounts SayImportMessages(const std::string& head, const std::vector<std::string>& lines, bool quiet) {
  ImportCounts counts;
  for (const std::string& line : lines) {
    const bool converted = line.compare(0, ConvertedMark.size(), ConvertedMark) == 0;
    ++(converted ? counts.notes : counts.warnings);
    if (!quiet) Say(head + (converted ? "note: " + line.substr(ConvertedMark.size()) : "warning: " + line));
  }
  return counts;
}
