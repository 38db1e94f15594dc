#include "region/check_format.h"

#include <string>

#include "region/json_format.h"
#include "region/precinct.h"

void WriteCheck(const Precinct& set, const std::vector<RegionFinding>& found, bool json,
                OutputSink& sink) {
  std::string& out = sink.text();
  if (json) out += '[';
  for (size_t i = 0; i < found.size(); ++i) {
    const RegionFinding& f = found[i];
    const Precinct& r = *set.regions[f.region];
    if (json) {
      if (i > 0) out += ',';
      out += "\n{\"region\":" + std::to_string(f.region) + ",\"name\":";
      AppendJsonUtf16(out, r.name);
      out += ",\"problem\":\"";
      out += RegionProblemCode(f.problem);
      out += "\",\"other\":";
      out += f.other >= 0 ? std::to_string(f.other) : "null";
      out += '}';
    } else {
      // Names are quoted as JSON strings, so a name cannot end the line early.
      out += "region " + std::to_string(f.region) + " ";
      AppendJsonUtf16(out, r.name);
      out += ": ";
      out += RegionProblemCode(f.problem);
      if (f.other >= 0) {
        out += " (region " + std::to_string(f.other) + " ";
        AppendJsonUtf16(out, set.regions[f.other]->name);
        out += ")";
      }
      out += '\n';
    }
    sink.MaybeFlush();
  }
  if (json) out += found.empty() ? "]\n" : "\n]\n";
}
