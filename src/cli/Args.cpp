/*
 * Splits a command line into flags, valued options and positional arguments in a single pass. The
 * constructor does all the parsing and records the first problem in error_. The accessors then
 * read the seen_ set, the per-name value lists in values_ and positional_. parseInteger separately
 * checks that a whole string is a decimal number within bounds.
 */
#include "cli/Args.h"

#include <charconv>

namespace kalvort::cli {

Args::Args(const std::vector<std::string> &args, const std::set<std::string> &flags,
           const std::set<std::string> &valued) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    // A lone "-", any word not starting with '-', and every word after "--" are positional. A
    // single-dash word such as "-x" therefore goes on to option lookup.
    if (optionsEnded || a == "-" || !a.starts_with("-")) {
      positional_.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a;
    std::optional<std::string> inlineValue;
    // Only the double-dash form is split at '='. "--to=text" gives the name "--to" and the value
    // "text", while "-a=b" keeps its whole text as the name.
    if (auto eq = a.find('='); eq != std::string::npos && a.starts_with("--")) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
    }
    // A flag written with "=value" is not accepted as a flag, and it is reported as unknown unless
    // the name is also valued.
    if (flags.count(name) && !inlineValue) {
      seen_.insert(name);
    } else if (valued.count(name)) {
      if (inlineValue) {
        values_[name].push_back(*inlineValue);
      } else if (i + 1 < args.size()) {
        // The next word is taken as the value even when it starts with '-'. So "--format --to"
        // stores "--to" as the format.
        values_[name].push_back(args[++i]);
      } else {
        error_ = "Параметру " + name + " нужно значение.";
        // Parsing stops at the first error; whatever was collected before it stays in the object.
        return;
      }
      seen_.insert(name);
    } else {
      // The message quotes the whole word as typed, including any "=value".
      error_ = "Неизвестный параметр " + a + ".";
      return;
    }
  }
}

std::optional<std::string> Args::value(const std::string &name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  // A name's list is never empty, because entries are created only by push_back, so back() is the
  // last occurrence. "--to a --to b" gives "b".
  return it->second.back();
}

std::vector<std::string> Args::values(const std::string &name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<long long> parseInteger(const std::string &text, long long min, long long max) {
  long long v = 0;
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // from_chars rejects leading whitespace and '+', and ptr != end rejects trailing text. "12x"
  // stops at 'x' and gives nullopt, as does a number beyond long long (result_out_of_range).
  if (text.empty() || ec != std::errc() || ptr != end || v < min || v > max) return std::nullopt;
  return v;
}

}  // namespace kalvort::cli
