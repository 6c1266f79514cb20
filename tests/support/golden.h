// Golden files: what the code produced when it was last known right, kept as text in a
// golden/ folder beside the test and compared line by line. Each line starts with what it is about (a time, a
// stretch, a tick), so a failure names where the output went wrong.
//
// After a deliberate change, rewrite them from what the code does now with
//   TRELVIN_REGENERATE_GOLDEN=1 build/bin/test_NAME
// and review the difference with git diff before committing it. Nothing else writes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline bool RegeneratingGoldenFiles() {
  const char* value = std::getenv("TRELVIN_REGENERATE_GOLDEN");
  return value != nullptr && std::string(value) == "1";
}

// The golden file `name` in the golden/ folder beside the test file `source` (its
// __FILE__, absolute or relative to the build: only its part from tests/ on is used), so
// a test and its expected files move together.
inline std::string GoldenPath(const std::string& source, const std::string& name) {
  const size_t at = source.rfind("tests/");
  const std::string folder = source.substr(at == std::string::npos ? 0 : at, source.rfind('/') + 1 - at);
  return std::string(TRELVIN_SOURCE_DIR) + "/" + folder + "golden/" + name;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares `actual` (lines ended by '\n') with the golden file at `path` (EXPECT_GOLDEN
// below). It fails naming the first few lines that differ and how many differ in all; a
// missing file fails too. With the switch on (and `regenerate` true: only one test may
// own a file) the file is written instead and the test passes.
inline void ExpectGoldenFile(const std::string& path, const std::string& actual, bool regenerate) {
  if (regenerate && RegeneratingGoldenFiles()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.substr(0, path.rfind('/')), ignored);
    std::ofstream out(path, std::ios::binary);
    out << actual;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
    std::printf("wrote %s\n", path.c_str());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden file " << path << " (TRELVIN_REGENERATE_GOLDEN=1 writes it)";
  std::stringstream stored;
  stored << in.rdbuf();
  const std::vector<std::string> want = SplitLines(stored.str());
  const std::vector<std::string> got = SplitLines(actual);
  std::ostringstream report;
  size_t differing = 0;
  for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
    const std::string* w = i < want.size() ? &want[i] : nullptr;
    const std::string* g = i < got.size() ? &got[i] : nullptr;
    if (w != nullptr && g != nullptr && *w == *g) continue;
    if (++differing <= 8) {
      report << "  line " << i + 1 << ": expected \"" << (w ? *w : "(none)") << "\"\n"
             << "  " << std::string(std::to_string(i + 1).size() + 5, ' ') << "   got \"" << (g ? *g : "(none)")
             << "\"\n";
    }
  }
  EXPECT_EQ(differing, 0u) << path << ": " << differing << " of " << want.size()
                           << " lines differ (expected " << want.size() << " lines, got " << got.size()
                           << ")\n" << report.str();
}

#define EXPECT_GOLDEN(name, actual) ExpectGoldenFile(GoldenPath(__FILE__, name), actual, true)
// The same comparison for a second test of one file, which never rewrites it.
#define EXPECT_AS_GOLDEN(name, actual) ExpectGoldenFile(GoldenPath(__FILE__, name), actual, false)
