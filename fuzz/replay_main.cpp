// Stand-alone driver for a fuzz target in builds without libFuzzer (g++,
// release, sanitizer and cross builds): runs the target once on every file
// named on the command line, or on every file in a named directory. The
// checked-in seeds and the inputs of past crashes are replayed this way by
// ctest, so they stay regression tests in every build.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool run_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  // A copy of exactly the input's size, so that reads past it are caught.
  std::vector<uint8_t> exact(bytes);
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    struct stat st;
    if (stat(arg.c_str(), &st) != 0) continue;  // a missing folder has no inputs yet
    if (S_ISDIR(st.st_mode)) {
      std::vector<std::string> names;
      if (DIR* d = opendir(arg.c_str())) {
        while (dirent* e = readdir(d)) {
          std::string name = e->d_name;
          if (name[0] != '.' && name != "README.md") names.push_back(arg + "/" + name);
        }
        closedir(d);
      }
      std::sort(names.begin(), names.end());
      for (const auto& p : names) files += run_file(p) ? 1 : 0;
    } else {
      if (!run_file(arg)) return 1;
      ++files;
    }
  }
  std::printf("replayed %d inputs\n", files);
  return 0;
}
