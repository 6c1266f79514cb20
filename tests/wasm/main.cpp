// The runner of the GoogleTest stand-in (gtest/gtest.h): runs every registered test in
// order, or those whose "Suite.Name" contains the first argument, prints one line a test
// and a summary, and exits with 1 if any failed.
#include <cstdio>
#include <cstring>
#include <memory>

#include "gtest/gtest.h"

namespace wtest {
namespace {
bool CurrentFailed = false;
}

std::vector<Registered>& Registry() {
  static std::vector<Registered> registry;
  return registry;
}

std::vector<std::string>& Traces() {
  static std::vector<std::string> traces;
  return traces;
}

void ReportFailure(const char* file, int line, const std::string& what, const std::string& message) {
  CurrentFailed = true;
  std::printf("%s:%d: failure: %s\n", file, line, what.c_str());
  if (!message.empty()) std::printf("  %s\n", message.c_str());
  for (const std::string& trace : Traces()) std::printf("  trace: %s\n", trace.c_str());
}
}  // namespace wtest

int main(int argc, char** argv) {
  const char* filter = argc > 1 ? argv[1] : "";
  int run = 0, failed = 0;
  for (const wtest::Registered& test : wtest::Registry()) {
    const std::string full = std::string(test.suite) + "." + test.name;
    if (std::strstr(full.c_str(), filter) == nullptr) continue;
    wtest::CurrentFailed = false;
    std::unique_ptr<::testing::Test> instance(test.make());
    instance->SetUp();
    if (!wtest::CurrentFailed) instance->TestBody();
    instance->TearDown();
    ++run;
    if (wtest::CurrentFailed) ++failed;
    std::printf("%s %s\n", wtest::CurrentFailed ? "FAILED" : "ok    ", full.c_str());
    std::fflush(stdout);
  }
  std::printf("%d tests, %d failed\n", run, failed);
  return failed == 0 && run > 0 ? 0 : 1;
}
