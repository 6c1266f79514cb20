/*
 * Turns a tool's declared options into a getopt_long table and runs argv through it. Each
 * declaring method stores a closure, and Parse hands that closure the value's text, to be stored
 * through the caller's pointer or callback or refused with a message. Options must therefore be
 * declared before Parse, and whatever the pointers refer to must still exist then. Values are
 * stored as they are met, so those ahead of a mistake stay set.
 */
#include "common/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "common/numbers.h"
#include "common/tool.h"

std::string RangeText(uint64_t low, uint64_t high) {
  return "from " + std::to_string(low) + " to " + std::to_string(high);
}

namespace {
std::string FormatDecimal(double v) {
  // %g keeps six significant digits and drops trailing zeros: 0.5 reads "0.5", but 1234567 reads
  // "1.23457e+06".
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}
}  // namespace

void OptionParser::Add(const char* name, Kind kind, std::function<bool(const std::string&, std::string*)> take) {
  options_.push_back(Option{name, kind, std::move(take)});
}

void OptionParser::Flag(const char* name, bool* set) {
  Add(name, Kind::Flag, [set](const std::string&, std::string*) {
    *set = true;
    return true;
  });
}

void OptionParser::Text(const char* name, std::string* value) {
  Add(name, Kind::Value, [value](const std::string& v, std::string*) {
    *value = v;
    return true;
  });
}

void OptionParser::Whole(const char* name, uint64_t low, uint64_t high, const char* what,
                    std::function<void(uint64_t)> take) {
  // Built now and captured by value, so the closure doesn't depend on the name and what pointers
  // staying valid until Parse.
  const std::string wanted = "--" + std::string(name) + " wants " + what + " " + RangeText(low, high);
  Add(name, Kind::Value, [low, high, wanted, take](const std::string& v, std::string* error) {
    uint64_t n = 0;
    if (!ParseDigits(v, &n) || n < low || n > high) {
      *error = wanted + ", not \"" + Printable(v) + "\"";
      return false;
    }
    // Reached only with low <= n <= high, which is why the template overload can narrow n to T
    // without losing anything.
    take(n);
    return true;
  });
}

void OptionParser::Decimal(const char* name, double low, double high, const char* what, double* value) {
  const std::string wanted =
      "--" + std::string(name) + " wants " + what + " from " + FormatDecimal(low) + " to " + FormatDecimal(high);
  Add(name, Kind::Value, [low, high, wanted, value](const std::string& v, std::string* error) {
    if (!ParseDecimal(v, low, high, value)) {
      *error = wanted + ", not \"" + Printable(v) + "\"";
      return false;
    }
    return true;
  });
}

void OptionParser::Choice(const char* name, std::vector<std::string> words, std::string* value) {
  std::string wanted = "--" + std::string(name) + " wants ";
  // Three words join as "a, b or c"; testing i == 0 first keeps a single word free of any joint.
  for (size_t i = 0; i < words.size(); ++i)
    wanted += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  Add(name, Kind::Value, [words, wanted, value](const std::string& v, std::string* error) {
    for (const std::string& w : words) {
      if (v == w) {
        *value = v;
        return true;
      }
    }
    *error = wanted + ", not \"" + Printable(v) + "\"";
    return false;
  });
}

void OptionParser::Custom(const char* name, std::function<bool(const std::string&, std::string*)> take) {
  Add(name, Kind::Value, std::move(take));
}

bool OptionParser::Given(const std::string& name) const {
  for (const Option& o : options_)
    if (o.name == name) return o.given;
  return false;
}

int OptionParser::Parse(int argc, char** argv) {
  // Option i answers getopt_long with 256 + i, above every short option's character.
  std::vector<option> table;
  // The table borrows each name's c_str(), so options_ must not change while the loop below runs.
  for (size_t i = 0; i < options_.size(); ++i)
    table.push_back({options_[i].name.c_str(), options_[i].kind == Kind::Flag ? no_argument : required_argument,
                     nullptr, static_cast<int>(256 + i)});
  table.push_back({"help", no_argument, nullptr, 'h'});
  // getopt_long is given no count; the all-zero entry ends the table.
  table.push_back({nullptr, 0, nullptr, 0});

  // "-": operands come back in their place as option 1 (so POSIXLY_CORRECT changes nothing
  // and no argument is moved); ":": a missing value is told apart from an unknown option.
  // The messages are ours, not getopt's.
  opterr = 0;
  optind = 0;  // a fresh start, also for a second parse in one process
  for (;;) {
    const int c = getopt_long(argc, argv, "-:h", table.data(), nullptr);
    if (c == -1) break;
    // optind has already moved past a rejected long option, so the element before it is the one to
    // quote.
    const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (c == 1) {
      operands_.push_back(optarg);
    } else if (c == 'h') {
      return ShowUsage(usage_);
    } else if (c == ':') {
      // The option's full name, also where an abbreviation was given. mingw-w64's
      // getopt_long answers a value given to a switch (--all=1) here too, glibc with '?'.
      const std::string name = optopt >= 256 ? "--" + options_[optopt - 256].name : Printable(given);
      if (optopt >= 256 && options_[optopt - 256].kind == Kind::Flag) return Fail(name + " takes no value (see --help)");
      return Fail(name + " needs a value (see --help)");
    } else if (c == '?') {
      if (optopt >= 256) return Fail("--" + options_[optopt - 256].name + " takes no value (see --help)");
      if (optopt != 0) return Fail("unknown option " + Printable(std::string("-") + static_cast<char>(optopt)) + " (see --help)");
      // getopt_long takes any unambiguous abbreviation; one that fits several is named so.
      const std::string word = given.substr(0, given.find('='));
      std::string fits;
      for (const Option& o : options_)
        if (word.size() > 2 && o.name.compare(0, word.size() - 2, word, 2) == 0) fits += (fits.empty() ? "--" : ", --") + o.name;
      if (fits.find(',') != std::string::npos) return Fail(Printable(word) + " could be any of " + fits + " (see --help)");
      return Fail("unknown option " + Printable(word) + " (see --help)");
    } else {
      Option& o = options_[c - 256];
      std::string error;
      // optarg is null for a switch, and a std::string can't be made from null. A repeated option
      // runs take again, so for a plain value the last one wins.
      if (!o.take(optarg != nullptr ? optarg : "", &error)) return Fail(error + " (see --help)");
      o.given = true;
    }
  }
  for (int i = optind; i < argc; ++i) operands_.push_back(argv[i]);  // after "--"
  return -1;
}
