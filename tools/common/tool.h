// The edges every tool shares: each message on standard error begins with the tool's own
// name, a failed run ends with one line and exit code 1, --help prints the usage text
// on standard output with exit code 0, and --version alone prints "<tool> <version>"
// with exit code 0 (answered here, before the tool's main runs).
#pragma once

#include <string>

// The tool's name at the head of its messages. Each tool defines it once, at namespace
// scope in its main.cpp: const char* const ToolName = "xm-import";
extern const char* const ToolName;

// "<tool>: message" on standard error; returns 1, the exit code of a failed run, so that
// main can `return Fail(...)`.
int Fail(const std::string& message);

// "<tool>: message" on standard error, for a warning or progress; the run goes on.
void Say(const std::string& message);

// True for --help and -h.
bool IsHelp(const std::string& arg);

// The usage text on standard output; returns 0, the exit code of a run that only shows it.
int ShowUsage(const char* usage);
