// A small program the test-support tests run: prints its arguments one a line
// on standard output, its standard input on standard error, the current
// directory's last name last, and exits with the number of arguments.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include "sdk/platform/platform.h"

int main(int argc, char** argv) {
  PlatUseUtf8Arguments(&argc, &argv);
  for (int i = 1; i < argc; ++i) std::printf("%s\n", argv[i]);
  std::printf("%s\n", std::filesystem::current_path().filename().string().c_str());
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::fputs(input.c_str(), stderr);
  return argc - 1;
}
