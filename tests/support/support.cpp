// Shared by every test program.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/headless_fixture.h"

namespace {
// ctest runs each test as its own process, several at once, and many tests write files
// under testing::TempDir(). Each process gets a scratch folder of its own (TempDir()
// reads TEST_TMPDIR), so no two tests write the same path; it is removed at exit.
struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    std::string base = std::filesystem::temp_directory_path().string() + "/trelvin-test-XXXXXX";
    if (mkdtemp(base.data()) == nullptr) return;
    path = base;
    setenv("TEST_TMPDIR", (path + "/").c_str(), 1);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};
ScratchFolder Scratch;
}  // namespace
