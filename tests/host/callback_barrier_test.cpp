/*
 * Checks that guarded and call_guarded turn anything a callback throws into a fixed failure
 * result, or into a plain return for a void callback. Helpers throw standard exceptions, a string
 * or an int, while a counter and out-parameters record how far each body ran.
 */
#include "host/callback_barrier.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace norvix {
namespace {
int g_calls = 0;

// What the entry points meet in practice: allocation failures of every kind, and anything else.
int NORVIX_CDECL throws_what(int what, const char*) {
  ++g_calls;
  switch (what) {
    case 0:
      return 7;
    case 1:
      throw std::bad_alloc();
    case 2:
      throw std::length_error("vector");  // a 32-bit build asked for more than 2 GiB
    case 3:
      throw std::string("not even an exception");
    default:
      throw 42;
  }
}

void NORVIX_CDECL throws_void(int* done, bool fail) {
  *done = 1;
  if (fail) throw std::runtime_error("late");
  *done = 2;
}

// Only 0 gives true; 1 to 4 throw out of this function before the comparison.
bool NORVIX_CDECL returns_bool(int what) { return throws_what(what, nullptr) == 7; }

TEST(CallbackBarrier, AnythingThrownBecomesTheFailureResult) {
  constexpr auto guarded_int = guarded<throws_what, 1>;
  // The outer const comes from constexpr; the rest pins calling convention, parameters and
  // noexcept.
  static_assert(std::is_same_v<decltype(guarded_int), int(NORVIX_CDECL* const)(int, const char*) noexcept>);
  static_assert(noexcept(guarded_int(0, nullptr)));
  g_calls = 0;
  EXPECT_EQ(guarded_int(0, "x"), 7);
  for (int what = 1; what <= 4; ++what) EXPECT_EQ(guarded_int(what, "x"), 1) << what;
  // One normal return plus four throws: each body really ran.
  EXPECT_EQ(g_calls, 5);

  // The extra parentheses keep the template's comma from splitting the macro argument.
  EXPECT_TRUE((guarded<returns_bool, false>(0)));
  EXPECT_FALSE((guarded<returns_bool, false>(2)));
}

TEST(CallbackBarrier, ACallbackWithoutResultKeepsWhatItDidBeforeTheThrow) {
  int done = 0;
  guarded<throws_void>(&done, true);
  EXPECT_EQ(done, 1);
  guarded<throws_void>(&done, false);
  EXPECT_EQ(done, 2);
}

TEST(CallbackBarrier, CallGuardedTakesAnyBody) {
  EXPECT_EQ(call_guarded(-1, [] { return 3; }), 3);
  EXPECT_EQ(call_guarded(-1, []() -> int { throw std::bad_alloc(); }), -1);
  bool reached = false;
  call_guarded([&] {
    reached = true;
    throw std::logic_error("x");
  });
  EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace norvix
