#include "common/tool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "version.h"

int Fail(const std::string& message) {
  Say(message);
  return 1;
}

// One line whatever the message holds: a control character that reaches it (in a file name
// or an argument quoted back) is written as an escape, so that it cannot end the line,
// clear the terminal or forge a line of its own. Names printed through Printable arrive
// escaped already; their backslashes are left alone here.
void Say(const std::string& message) {
  std::string line;
  for (const char ch : message) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : "\\x%02x", c);
      line += escape;
    } else {
      line += ch;
    }
  }
  std::fprintf(stderr, "%s: %s\n", ToolName, line.c_str());
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

int ShowUsage(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}

// --version, answered for every tool before its main runs, so that no tool's own parsing
// of its arguments has to know the word (each would otherwise take it for a file name or
// refuse it in its own way). Only the one word alone counts.
namespace {
void AnswerVersion(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", ToolName, TrelvinVersion);
    std::fflush(stdout);
    std::exit(0);
  }
}

#if defined(_WIN32)
// The C runtime has split the command line before the constructors run.
const bool VersionAnswered = (AnswerVersion(__argc, __argv), true);
#else
// glibc calls the functions in .init_array with the program's arguments, before main and
// before the C++ constructors of the objects that follow.
void AnswerVersionAtStart(int argc, char** argv, char**) { AnswerVersion(argc, argv); }
[[gnu::section(".init_array"), gnu::used]] void (*const VersionAtStart)(int, char**, char**) =
    AnswerVersionAtStart;
#endif
}  // namespace
