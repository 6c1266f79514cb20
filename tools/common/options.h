// One way to give a tool its options, for every tool: --name VALUE or --name=VALUE, -h for
// --help, "--" before operands that start with a dash, and "-" as an operand of its own
// (standard input or output, where the tool takes it). Options and operands may come in any
// order. Numbers are read strictly (common/numbers.h) and checked against their range. A
// mistake gets one line, "<tool>: ... (see --help)", and exit code 1, like any failed run.
//
// The parsing itself is getopt_long's: glibc and mingw-w64 both have it, so the tools that
// cross-build to Windows parse alike there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class OptionParser {
 public:
  // usage: the text --help prints.
  explicit OptionParser(const char* usage) : usage_(usage) {}

  // --name alone: sets *set to true.
  void Flag(const char* name, bool* set);
  // --name VALUE: any text, the empty text included.
  void Text(const char* name, std::string* value);
  // --name N: a whole number in [low, high]; what names it in the message ("a sample rate").
  void Whole(const char* name, uint64_t low, uint64_t high, const char* what, std::function<void(uint64_t)> take);
  template <typename T>
  void Whole(const char* name, T low, T high, const char* what, T* value) {
    Whole(name, static_cast<uint64_t>(low), static_cast<uint64_t>(high), what,
          [value](uint64_t v) { *value = static_cast<T>(v); });
  }
  // --name WORD: one of `words`, stored in *value.
  void Choice(const char* name, std::vector<std::string> words, std::string* value);
  // --name X: a decimal number in [low, high].
  void Decimal(const char* name, double low, double high, const char* what, double* value);
  // --name VALUE read by the tool: take returns false with *error set to the whole message
  // ("--name must be ...") when the value is not one it accepts.
  void Custom(const char* name, std::function<bool(const std::string& value, std::string* error)> take);

  // Reads argv. Returns -1 when the tool goes on; otherwise the exit code to return from
  // main at once: 0 after --help has printed the usage, 1 after a mistake has been said.
  int Parse(int argc, char** argv);

  // What was given besides options, in order.
  const std::vector<std::string>& Operands() const { return operands_; }
  // True when the option was given at least once.
  bool Given(const std::string& name) const;

 private:
  enum class Kind { Flag, Value };
  struct Option {
    std::string name;
    Kind kind;
    std::function<bool(const std::string&, std::string*)> take;
    bool given = false;
  };
  void Add(const char* name, Kind kind, std::function<bool(const std::string&, std::string*)> take);

  const char* usage_;
  std::vector<Option> options_;
  std::vector<std::string> operands_;
};

// Range words for messages: "from 1 to 1000000".
std::string RangeText(uint64_t low, uint64_t high);
