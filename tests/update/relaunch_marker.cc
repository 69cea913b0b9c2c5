// Stand-in for a new release's executable in the update tests: writes its
// arguments and OREFOLD_RELAUNCH_AFTER_PID, one per line, to the file named by
// its first argument (whole, by renaming a finished temporary file).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string marker = argv[1];
  const std::string partial = marker + ".partial";
  {
    std::ofstream out(partial);
    for (int i = 1; i < argc; ++i) out << "arg " << argv[i] << "\n";
    const char* pid = std::getenv("OREFOLD_RELAUNCH_AFTER_PID");
    out << "after-pid " << (pid != nullptr ? pid : "") << "\n";
  }
  std::filesystem::rename(partial, marker);
  return 0;
}
