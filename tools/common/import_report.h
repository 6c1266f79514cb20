// What the importer said about a song, as the tools print it: "note: ..." for what it
// converted so that the song sounds as in a tracker, "warning: ..." for what will still
// sound different.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ImportCounts {
  size_t notes = 0, warnings = 0;
};

// Counts the lines of each kind and, unless quiet, says each one, behind `head` (the song's
// name and ": ", or nothing).
ImportCounts SayImportMessages(const std::string& head, const std::vector<std::string>& lines, bool quiet);
