// A small stand-in for the part of GoogleTest the kernel twin tests use, so the same test
// files build for WebAssembly (where no GoogleTest library exists) and run under node:
// TEST and TEST_F with SetUp and TearDown, the EXPECT_ and ASSERT_ comparisons with
// streamed messages, EXPECT_NEAR and SCOPED_TRACE. A failure prints its file, line, the
// expressions and, where they print, the values; the program's exit code counts the
// failed tests. Nothing else of GoogleTest is offered: a test that needs more does not
// compile here, which says so plainly.
#pragma once

#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testing {

class Message {
 public:
  Message() : stream_(std::make_shared<std::ostringstream>()) {}
  template <class T>
  Message& operator<<(const T& value) {
    *stream_ << value;
    return *this;
  }
  Message& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    *stream_ << manipulator;
    return *this;
  }
  std::string str() const { return stream_->str(); }

 private:
  std::shared_ptr<std::ostringstream> stream_;
};

class Test {
 public:
  virtual ~Test() = default;
  virtual void SetUp() {}
  virtual void TearDown() {}
  virtual void TestBody() = 0;
};

}  // namespace testing

namespace wtest {

struct Registered {
  const char* suite;
  const char* name;
  ::testing::Test* (*make)();
};

std::vector<Registered>& Registry();
// Marks the running test failed and prints where and why (with the live SCOPED_TRACEs).
void ReportFailure(const char* file, int line, const std::string& what, const std::string& message);
std::vector<std::string>& Traces();

struct Registrar {
  Registrar(const char* suite, const char* name, ::testing::Test* (*make)()) {
    Registry().push_back({suite, name, make});
  }
};

struct Result {
  bool ok;
  std::string text;
  explicit operator bool() const { return ok; }
};

// Takes the streamed message of a failed check and reports it; `return Reporter = Message`
// ends a test body on a failed ASSERT_.
class Reporter {
 public:
  Reporter(const char* file, int line, std::string what) : file_(file), line_(line), what_(std::move(what)) {}
  void operator=(const ::testing::Message& message) const { ReportFailure(file_, line_, what_, message.str()); }

 private:
  const char* file_;
  int line_;
  std::string what_;
};

template <class T>
std::string Show(const T& value) {
  if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t> || std::is_same_v<T, char>) {
    return std::to_string(static_cast<int>(value));
  } else if constexpr (requires(std::ostream& o) { o << value; }) {
    std::ostringstream o;
    o << value;
    return o.str();
  } else {
    return "(a value that does not print)";
  }
}

template <class A, class B, class Compare>
Result Check(const A& a, const B& b, const char* aText, const char* bText, const char* op, Compare compare) {
  if (compare(a, b)) return {true, {}};
  return {false, std::string("expected ") + aText + " " + op + " " + bText + ", got " + Show(a) + " and " + Show(b)};
}

struct ScopedTrace {
  explicit ScopedTrace(const std::string& text) { Traces().push_back(text); }
  explicit ScopedTrace(const ::testing::Message& message) { Traces().push_back(message.str()); }
  ~ScopedTrace() { Traces().pop_back(); }
};

}  // namespace wtest

#define WTEST_BLOCKER_ \
  switch (0)           \
  case 0:              \
  default:

#define WTEST_CHECK_(result, on_failure)                                            \
  WTEST_BLOCKER_                                                                    \
  if (const ::wtest::Result wtest_result = (result)) {                              \
  } else                                                                            \
    on_failure ::wtest::Reporter(__FILE__, __LINE__, wtest_result.text) = ::testing::Message()

#define WTEST_COMPARE_(a, b, op, on_failure)                                                     \
  WTEST_CHECK_(::wtest::Check((a), (b), #a, #b, #op,                                             \
                              [](const auto& x, const auto& y) { return x op y; }), on_failure)

#define EXPECT_EQ(a, b) WTEST_COMPARE_(a, b, ==, )
#define EXPECT_NE(a, b) WTEST_COMPARE_(a, b, !=, )
#define EXPECT_LE(a, b) WTEST_COMPARE_(a, b, <=, )
#define EXPECT_LT(a, b) WTEST_COMPARE_(a, b, <, )
#define EXPECT_GE(a, b) WTEST_COMPARE_(a, b, >=, )
#define EXPECT_GT(a, b) WTEST_COMPARE_(a, b, >, )
#define ASSERT_EQ(a, b) WTEST_COMPARE_(a, b, ==, return)
#define ASSERT_NE(a, b) WTEST_COMPARE_(a, b, !=, return)
#define ASSERT_LE(a, b) WTEST_COMPARE_(a, b, <=, return)
#define ASSERT_LT(a, b) WTEST_COMPARE_(a, b, <, return)
#define ASSERT_GE(a, b) WTEST_COMPARE_(a, b, >=, return)
#define ASSERT_GT(a, b) WTEST_COMPARE_(a, b, >, return)
#define EXPECT_TRUE(c) WTEST_CHECK_((::wtest::Result{static_cast<bool>(c), "expected " #c " to be true"}), )
#define EXPECT_FALSE(c) WTEST_CHECK_((::wtest::Result{!static_cast<bool>(c), "expected " #c " to be false"}), )
#define ASSERT_TRUE(c) \
  WTEST_CHECK_((::wtest::Result{static_cast<bool>(c), "expected " #c " to be true"}), return)
#define ASSERT_FALSE(c) \
  WTEST_CHECK_((::wtest::Result{!static_cast<bool>(c), "expected " #c " to be false"}), return)
#define EXPECT_NEAR(a, b, bound)                                                                \
  WTEST_CHECK_(::wtest::Check((a), (b), #a, #b, "within " #bound " of",                          \
                              [&](const auto& x, const auto& y) { return std::fabs(x - y) <= (bound); }), )

#define WTEST_CONCAT2_(a, b) a##b
#define WTEST_CONCAT_(a, b) WTEST_CONCAT2_(a, b)
#define SCOPED_TRACE(message) const ::wtest::ScopedTrace WTEST_CONCAT_(wtest_trace_, __LINE__)(message)

#define WTEST_DEFINE_(suite, name, parent)                                                 \
  class suite##_##name##_Test : public parent {                                            \
   public:                                                                                 \
    void TestBody() override;                                                              \
  };                                                                                       \
  static const ::wtest::Registrar suite##_##name##_registrar(                              \
      #suite, #name, []() -> ::testing::Test* { return new suite##_##name##_Test; });      \
  void suite##_##name##_Test::TestBody()

#define TEST(suite, name) WTEST_DEFINE_(suite, name, ::testing::Test)
#define TEST_F(fixture, name) WTEST_DEFINE_(fixture, name, fixture)
