// Takes the lock of the inspection in the folder it is given, says "held" on standard output and
// keeps the lock until it is ended: the holder a test kills to see the lock let go.
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/inspection_lock.hpp"
#include "base/path_text.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  velmor::Result<velmor::InspectionLock> lock = velmor::lock_inspection(velmor::utf8_path(argv[1]));
  if (!lock.ok() || !lock->held()) return 1;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
