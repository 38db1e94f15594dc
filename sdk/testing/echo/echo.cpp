// A small program the test-support tests run: prints its arguments one a line
// on standard output, its standard input on standard error, the current
// directory's last name last, and exits with the number of arguments.
// "--hang" instead waits until it is killed; "--write FILE N" writes N bytes
// into FILE and exits 0 when all were written, 3 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "sdk/platform/platform.h"

int main(int argc, char** argv) {
  PlatUseUtf8Arguments(&argc, &argv);
  if (argc == 2 && std::string(argv[1]) == "--hang") {
    std::puts("hanging");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (argc == 4 && std::string(argv[1]) == "--write") {
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) return 3;
    const std::string block(4096, 'w');
    bool ok = true;
    for (long left = std::atol(argv[3]); ok && left > 0; left -= 4096) {
      const size_t n = left < 4096 ? static_cast<size_t>(left) : block.size();
      ok = std::fwrite(block.data(), 1, n, file) == n;
    }
    ok = std::fclose(file) == 0 && ok;
    return ok ? 0 : 3;
  }
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  std::printf("%s\n", std::filesystem::current_path().filename().string().c_str());
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::fputs(input.c_str(), stderr);
  return argc - 1;
}
