// Writes a line, then dies of an access violation: run by crash_fails_test.sh to show that a
// crash under the tests' wine ends the program instead of waiting in a crash dialog.
#include <cstdio>

int main() {
  std::printf("crashing now\n");
  std::fflush(stdout);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  std::printf("still running\n");
  return 0;
}
