#pragma once
// The one barrier between the module and whoever calls into it: the host's callbacks, the
// script functions, the module's exports, the dialog procedure and the worker's entry. C++
// exceptions must not cross it (the host is built with another compiler and runtime), so
// anything thrown inside becomes the entry point's failure result.
//
// The host's own error function throws the host's exception through the filter's frames on
// purpose; it is therefore called outside the barrier, never inside it.

#include <type_traits>

#include "host/host_records.h"

namespace norvix {

// `body()`, or `failure` when it throws anything.
template <typename Result, typename Body>
Result call_guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// The same for a body without a result: what it had done when it threw stays done.
template <typename Body>
void call_guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

// An entry point `kCallback` behind the barrier, as a plain function of the same signature:
// `guarded<filter_init, 1>` is `filter_init` returning 1 for anything thrown, and
// `guarded<filter_deinit>` a callback without a result.
template <auto kCallback, auto... kFailure>
struct CallbackBarrier;

template <typename Result, typename... Args, Result(NORVIX_CDECL* kCallback)(Args...), Result kFailure>
struct CallbackBarrier<kCallback, kFailure> {
  static Result NORVIX_CDECL call(Args... args) noexcept {
    return call_guarded(kFailure, [&] { return kCallback(args...); });
  }
};

template <typename... Args, void(NORVIX_CDECL* kCallback)(Args...)>
struct CallbackBarrier<kCallback> {
  static void NORVIX_CDECL call(Args... args) noexcept {
    call_guarded([&] { kCallback(args...); });
  }
};

template <auto kCallback, auto... kFailure>
constexpr auto guarded = &CallbackBarrier<kCallback, kFailure...>::call;

}  // namespace norvix
