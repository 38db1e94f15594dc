/*
 * Writes the checker's findings as text lines, a JSON array or a SARIF log into the buffer of an
 * OutputSink. WriteCheckReport first has Shown go through the whole list, marking the findings to
 * write and counting them by rule; each form then skips the unmarked ones. MaybeFlush is called
 * once a finding is complete, so the sink can pass on a long report in parts. Rules are numbered
 * by their place in one catalogue, which the counts, the SARIF rule list and its ruleIndex share.
 */
#include "region/check_format.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "region/json_format.h"
#include "region/precinct.h"

namespace {

// A UTF-8 text as a JSON string.
void AppendJsonUtf8(std::string& out, const std::string& text) {
  out += '"';
  // Unsigned, so that bytes from 0x80 up do not fall under the control characters below. They are
  // copied unchanged: the text has to be valid UTF-8 already.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char u[8];
          std::snprintf(u, sizeof(u), "\\u%04x", c);
          out += u;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The number printed is the region's place in set.regions, not the region's own number, which is
// what a baseline records.
void AppendRegion(std::string& out, const Precinct& set, int i) {
  out += "region " + std::to_string(i) + " ";
  AppendJsonUtf16(out, set.regions[i]->name);
}

// What follows the rule id on a finding's line, from " (" on; empty for none.
std::string Particulars(const Precinct& set, const RegionFinding& f) {
  std::string out;
  switch (f.problem) {
    case RegionProblem::kHiddenRegion:
      // Without details the line ends at the rule id; the JSON form writes an empty list instead.
      if (f.more == nullptr) return out;
      out += " (covered by ";
      for (size_t k = 0; k < f.more->covering.size(); ++k) {
        if (k > 0) out += ", ";
        AppendRegion(out, set, f.more->covering[k]);
      }
      if (f.more->more_covering) out += " and others";
      out += ")";
      return out;
    case RegionProblem::kMarkOutside:
      out += " (mark " + std::to_string(f.item) + " ";
      AppendJsonUtf8(out, f.detail());
      out += ")";
      return out;
    case RegionProblem::kMusicMissing:
      out += " (";
      AppendJsonUtf8(out, f.detail());
      out += ")";
      return out;
    case RegionProblem::kNotANumber:
      out += " (" + f.detail();
      // With detail "x", item 3 gives " (x 3)" and item -1 gives " (x)".
      if (f.item >= 0) out += " " + std::to_string(f.item);
      out += ")";
      return out;
    default: break;
  }
  // Reached only by rules without a case above, since those cases return. The JSON form writes
  // f.other for every rule.
  if (f.other >= 0) {
    out += " (";
    AppendRegion(out, set, f.other);
    out += ")";
  }
  return out;
}

// The JSON members a rule adds to the four every finding has.
void AppendJsonParticulars(std::string& out, const RegionFinding& f) {
  switch (f.problem) {
    case RegionProblem::kHiddenRegion:
      out += ",\"covering\":[";
      // The null test sits in the loop condition so that both members are written for this rule
      // even when there are no details.
      for (size_t k = 0; f.more != nullptr && k < f.more->covering.size(); ++k) {
        if (k > 0) out += ',';
        out += std::to_string(f.more->covering[k]);
      }
      out += "],\"more_covering\":";
      out += f.more != nullptr && f.more->more_covering ? "true" : "false";
      break;
    case RegionProblem::kMarkOutside:
      out += ",\"mark\":" + std::to_string(f.item) + ",\"mark_name\":";
      AppendJsonUtf8(out, f.detail());
      break;
    case RegionProblem::kMusicMissing:
      out += ",\"music\":";
      AppendJsonUtf8(out, f.detail());
      break;
    case RegionProblem::kNotANumber:
      out += ",\"value\":";
      AppendJsonUtf8(out, f.detail());
      out += ",\"item\":";
      out += f.item >= 0 ? std::to_string(f.item) : "null";
      break;
    default: break;
  }
}

// The rules of the catalogue, text-ends-early last.
int CatalogueSize() { return kRuleCount + 1; }
RegionProblem CatalogueAt(int i) { return i < kRuleCount ? RuleAt(i) : RegionProblem::kTextEndsEarly; }
int CatalogueIndex(RegionProblem p) {
  for (int i = 0; i < CatalogueSize(); ++i) {
    if (CatalogueAt(i) == p) return i;
  }
  // A problem missing from the catalogue gets index 0, the first rule's, so a new rule has to be
  // reachable through RuleAt to have counts of its own.
  return 0;
}

// Which findings are shown: not known to the baseline, within the limit.
std::vector<char> Shown(const std::vector<RegionFinding>& found, const CheckReport& report,
                        std::vector<int>* counts, std::vector<int>* shown_counts) {
  counts->assign(CatalogueSize(), 0);
  shown_counts->assign(CatalogueSize(), 0);
  std::vector<char> shown(found.size(), 0);
  for (size_t i = 0; i < found.size(); ++i) {
    // known[i] belongs to found[i], so report.baseline must have been matched against this same
    // list.
    if (report.baseline != nullptr && report.baseline->known[i]) continue;
    const int k = CatalogueIndex(found[i].problem);
    ++(*counts)[k];
    // Tested after counting: five new findings of a rule under a limit of 2 give a count of 5 with
    // 2 shown. A negative limit shows them all; 0 shows none but still counts.
    if (report.max_per_rule >= 0 && (*shown_counts)[k] >= report.max_per_rule) continue;
    ++(*shown_counts)[k];
    shown[i] = 1;
  }
  return shown;
}

void WriteSummary(const std::vector<int>& counts, const std::vector<int>& shown_counts,
                  const CheckReport& report, size_t regions, std::string& out) {
  int total = 0;
  for (int k = 0; k < CatalogueSize(); ++k) {
    if (counts[k] == 0) continue;
    total += counts[k];
    out += "summary: ";
    out += RegionProblemCode(CatalogueAt(k));
    out += " " + std::to_string(counts[k]);
    if (shown_counts[k] < counts[k]) out += " (" + std::to_string(shown_counts[k]) + " shown)";
    out += '\n';
  }
  const bool baseline = report.baseline != nullptr;
  // With a baseline the total is written even when it is 0, as "summary: 0 new problems in 12
  // regions checked"; without one, a map with no problems gets no summary line.
  if (total > 0 || baseline) {
    out += "summary: " + std::to_string(total) + (baseline ? " new" : "") +
           (total == 1 ? " problem" : " problems") + " in " + std::to_string(regions) +
           (regions == 1 ? " region" : " regions") + " checked\n";
  }
  if (baseline) {
    out += "baseline: " + std::to_string(report.baseline->known_count) + " known " +
           (report.baseline->known_count == 1 ? "problem remains" : "problems remain") + ", " +
           std::to_string(report.baseline->fixed_count) + " fixed\n";
  }
}

void WriteSarif(const Precinct& set, const std::vector<RegionFinding>& found,
                const std::vector<char>& shown, const CheckReport& report, OutputSink& sink) {
  std::string& out = sink.text();
  out += "{\n\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\n\"version\":\"2.1.0\",\n";
  out += "\"runs\":[{\n\"tool\":{\"driver\":{\"name\":\"tollgrove-dump\",\"version\":";
  AppendJsonUtf8(out, report.tool_version.empty() ? std::string("unknown") : report.tool_version);
  out += ",\"rules\":[";
  // Each rule is listed, with or without findings, and in catalogue order, because a result's
  // ruleIndex is a position in this array.
  for (int k = 0; k < CatalogueSize(); ++k) {
    const RegionProblem p = CatalogueAt(k);
    out += k > 0 ? ",\n" : "\n";
    out += "{\"id\":\"";
    out += RegionProblemCode(p);
    out += "\",\"shortDescription\":{\"text\":";
    AppendJsonUtf8(out, RegionProblemDescription(p));
    out += "},\"helpUri\":\"https://tollgrove.invalid/docs/rules/";
    out += RegionProblemCode(p);
    out += ".md\",\"defaultConfiguration\":{\"level\":\"error\"}}";
  }
  out += "\n]}},\n\"invocations\":[{\"executionSuccessful\":";
  // Tells whether the input was loaded to its end, not whether problems were found.
  out += report.complete ? "true" : "false";
  if (!report.complete) {
    out += ",\"toolExecutionNotifications\":[{\"level\":\"error\",\"message\":{\"text\":";
    AppendJsonUtf8(out, report.load_reason);
    out += "}}]";
  }
  out += "}],\n\"artifacts\":[{\"location\":{\"uri\":";
  AppendJsonUtf8(out, report.artifact_uri);
  out += "}}],\n\"results\":[";
  bool first = true;
  for (size_t i = 0; i < found.size(); ++i) {
    if (!shown[i]) continue;
    const RegionFinding& f = found[i];
    // SARIF counts lines from 1, so a region whose line is not known is placed at the top of the
    // file.
    int line = 1;
    if (report.region_lines != nullptr && f.region < static_cast<int>(report.region_lines->size())) {
      line = (*report.region_lines)[f.region];
    }
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"ruleId\":\"";
    out += RegionProblemCode(f.problem);
    out += "\",\"ruleIndex\":" + std::to_string(CatalogueIndex(f.problem)) + ",\"level\":\"error\",";
    out += "\"message\":{\"text\":";
    AppendJsonUtf8(out, FindingText(set, f));
    out += "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":";
    AppendJsonUtf8(out, report.artifact_uri);
    out += ",\"index\":0},\"region\":{\"startLine\":" + std::to_string(line) + "}}}]";
    char hex[17];
    // The same fingerprint, in the same 16 digits, as the finding's line in a baseline file would
    // hold.
    std::snprintf(hex, sizeof(hex), "%016llx",
                  static_cast<unsigned long long>(BaselineEntryOf(set, f).fingerprint));
    out += ",\"partialFingerprints\":{\"tollgrove/v1\":\"";
    out += hex;
    out += "\"}";
    // Shown has already dropped the findings the baseline knows, so each one left is new.
    if (report.baseline != nullptr) out += ",\"baselineState\":\"new\"";
    out += '}';
    sink.MaybeFlush();
  }
  // With no result written, the bracket closes at once and the array is [].
  out += first ? "]\n}]\n}\n" : "\n]\n}]\n}\n";
}

}  // namespace

// Serves both as a line of the text form and as the SARIF message, so the line end is left to the
// caller.
std::string FindingText(const Precinct& set, const RegionFinding& f) {
  std::string out;
  AppendRegion(out, set, f.region);
  out += ": ";
  out += RegionProblemCode(f.problem);
  out += Particulars(set, f);
  return out;
}

// The settings not named here keep the defaults of CheckReport.
void WriteCheck(const Precinct& set, const std::vector<RegionFinding>& found, bool json,
                OutputSink& sink) {
  CheckReport report;
  report.form = json ? CheckReport::Form::kJson : CheckReport::Form::kText;
  report.summary = false;
  WriteCheckReport(set, found, report, sink);
}

void WriteCheckReport(const Precinct& set, const std::vector<RegionFinding>& found,
                      const CheckReport& report, OutputSink& sink) {
  std::vector<int> counts, shown_counts;
  const std::vector<char> shown = Shown(found, report, &counts, &shown_counts);
  if (report.form == CheckReport::Form::kSarif) {
    WriteSarif(set, found, shown, report, sink);
    return;
  }
  const bool json = report.form == CheckReport::Form::kJson;
  // The reference is held across the MaybeFlush calls below, so the sink has to keep using this
  // same string object.
  std::string& out = sink.text();
  if (json) out += '[';
  bool first = true;
  for (size_t i = 0; i < found.size(); ++i) {
    if (!shown[i]) continue;
    const RegionFinding& f = found[i];
    const Precinct& r = *set.regions[f.region];
    if (json) {
      if (!first) out += ',';
      out += "\n{\"region\":" + std::to_string(f.region) + ",\"name\":";
      AppendJsonUtf16(out, r.name);
      // Only an incomplete load has a reason to give; it goes on the finding itself, and the extra
      // entry after the loop is then left out.
      if (f.problem == RegionProblem::kTextEndsEarly && !report.complete) {
        out += ",\"reason\":";
        AppendJsonUtf8(out, report.load_reason);
      }
      out += ",\"problem\":\"";
      out += RegionProblemCode(f.problem);
      out += "\",\"other\":";
      out += f.other >= 0 ? std::to_string(f.other) : "null";
      AppendJsonParticulars(out, f);
      out += '}';
    } else {
      // Names are quoted as JSON strings, so a name cannot end the line early.
      out += FindingText(set, f);
      out += '\n';
    }
    first = false;
    sink.MaybeFlush();
  }
  if (json) {
    // A load that stopped short without a region to blame is one more entry.
    const bool noted = report.load_region >= 0 &&
                       std::any_of(found.begin(), found.end(), [](const RegionFinding& f) {
                         // Looks through all findings, not only the shown ones: one hidden by the
                         // baseline or the limit also keeps the extra entry from being added.
                         return f.problem == RegionProblem::kTextEndsEarly;
                       });
    if (!report.complete && !noted) {
      if (!first) out += ',';
      out += "\n{\"region\":";
      // A region can be given here too, when the load stopped in it but no text-ends-early finding
      // is in the list.
      out += report.load_region >= 0 ? std::to_string(report.load_region) : "null";
      out += ",\"name\":null,\"problem\":\"load-incomplete\",\"other\":null,\"reason\":";
      AppendJsonUtf8(out, report.load_reason);
      out += '}';
      first = false;
    }
    out += first ? "]\n" : "\n]\n";
    // Returns before the summary, whose plain lines after the array would make the output invalid
    // JSON.
    return;
  }
  if (report.summary) WriteSummary(counts, shown_counts, report, set.regions.size(), out);
}
