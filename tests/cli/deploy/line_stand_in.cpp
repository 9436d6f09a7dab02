// A stand-in for `velmor watch <folder> --publish --state <file>` as a line runs it: it runs until
// it is ended, or ends at once with exit code 7 and a line of output when the folder holds a file
// `ends-at-once`. Started tethered (VELMOR_TETHERED=1) it runs until its standard input ends, then,
// as the real run does, removes runtime.pid when it names this process, appends "── the editor
// that ran it closed ──" to runtime.log and exits 0.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "watch") return 64;
  const std::filesystem::path folder = argv[2];
  if (std::filesystem::exists(folder / "ends-at-once")) {
    std::cout << "no camera answers here" << std::endl;
    return 7;
  }
  const char* tethered = std::getenv("VELMOR_TETHERED");
  if (tethered == nullptr || std::string(tethered) != "1") {
    for (;;) ::pause();
  }
  char piece[64];
  while (::read(0, piece, sizeof piece) > 0) {
  }
  std::ifstream pid_file(folder / "runtime.pid");
  std::stringstream pid;
  pid << pid_file.rdbuf();
  if (pid.str() == std::to_string(::getpid())) std::filesystem::remove(folder / "runtime.pid");
  std::ofstream(folder / "runtime.log", std::ios::app) << "── the editor that ran it closed ──\n";
  return 0;
}
