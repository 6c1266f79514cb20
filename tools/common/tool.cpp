#include "common/tool.h"

#include <cstdio>

int Fail(const std::string& message) {
  Say(message);
  return 1;
}

void Say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", ToolName, message.c_str()); }

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

int ShowUsage(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}
