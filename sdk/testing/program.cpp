// The portable part of RunProgram: the captured streams go through files of
// a private temporary folder, read back once the program has ended.
#include "sdk/testing/program.h"

#include "sdk/testing/testing_internal.h"
#include "sdk/testing/temp_dir.h"

namespace tgtest {

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  ProgramResult result;
  TempDir streams("tollgrove_run_");
  if (streams.path().empty()) return result;
  const std::string in = streams.Path("in");
  const std::string out = streams.Path("out");
  const std::string err = streams.Path("err");
  if (!WriteFileText(in, options.input)) return result;
  result.started = testing_internal::Spawn(program, args, options.working_dir, in, out, err,
                                           &result.exit_code);
  result.out = ReadFileText(out);
  result.err = ReadFileText(err);
  return result;
}

}  // namespace tgtest
