#pragma once
// The time a job has left, as its progress line shows it: "1:05", "2:03:07", or "--:--" when
// there is no estimate worth showing (none yet, or beyond 100 hours).

#include <cmath>
#include <cstdio>
#include <string>

namespace norvix {

constexpr double kLongestTimeLeftShown = 359999;

inline std::string time_left_text(double seconds) {
  if (!(seconds >= 0) || seconds > kLongestTimeLeftShown) return "--:--";
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace norvix
