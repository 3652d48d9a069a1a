#include "Options.h"

#include <algorithm>

#include "Console.h"

namespace fwbtool {

bool CommandLine::has(const std::string& name) const {
  return std::any_of(options.begin(), options.end(), [&name](const GivenOption& o) { return name == o.option->name; });
}

std::vector<std::string> CommandLine::values(const std::string& name) const {
  for (auto o = options.rbegin(); o != options.rend(); ++o) {
    if (name == o->option->name) return o->values;
  }
  return {};
}

std::string CommandLine::value(const std::string& name) const {
  const std::vector<std::string> all = values(name);
  return all.empty() ? std::string() : all.front();
}

namespace {

// "unknown option --prot (did you mean --port?)"
std::string UnknownOption(const std::string& given, const std::vector<Option>& options) {
  std::vector<std::string> names;
  for (const Option& o : options) names.push_back(o.name);
  // A letter of a short option is no slip of any name.
  const std::string nearest = given.starts_with("--") ? NearestName(given, names) : std::string();
  return "unknown option " + given + (nearest.empty() ? "" : " (did you mean " + nearest + "?)");
}

}  // namespace

CommandLine ReadCommandLine(const std::string& command, const Args& args, const std::vector<Option>& options,
                            const char* synopsis) {
  CommandLine line;
  if (args.empty() && synopsis) {
    Printf(stderr, "usage: %s\nsee 'fwbtool %s --help'\n", synopsis, command.c_str());
    line.exit = ExitUsage;
    return line;
  }
  auto refuse = [&](const std::string& text) {
    line.exit = UsageError(command, text);
    return line;
  };
  std::string emptyValue;  // the first option given an empty value
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A file's name may not start with "-" here ("./-fw.hex" or "-- -fw.hex" may); "-" alone is one.
    if (optionsEnd || !a.starts_with("-") || a == "-") {
      line.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      line.exit = PrintCommandHelp(command);
      return line;
    }
    const std::size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    const auto option = std::find_if(options.begin(), options.end(), [&name](const Option& o) {
      return name == o.name || (o.shortName && name == o.shortName);
    });
    if (option == options.end()) return refuse(UnknownOption(name, options));
    if (option->linksOnly && !PortsAreLinks) return refuse(NotOnThisSystem(option->name));
    if (option->once && line.has(option->name)) return refuse(std::string(option->name) + " given twice");
    GivenOption given{&*option, {}};
    if (option->values == 0) {
      if (equals != std::string::npos) return refuse(std::string(option->name) + " takes no value");
      line.options.push_back(std::move(given));
      continue;
    }
    if (equals != std::string::npos) given.values.push_back(a.substr(equals + 1));
    while (static_cast<int>(given.values.size()) < option->values && i + 1 < args.size()) {
      given.values.push_back(args[++i]);
    }
    if (static_cast<int>(given.values.size()) < option->values) {
      return refuse(std::string(option->name) + " needs " +
                    (option->values == 1 ? std::string("a value") : std::string(option->valueNames)));
    }
    // An empty value ("--report $UNSET") is no choice: taken as "not given", it would run
    // without the report or the time limit the script asked for.
    const bool empty = std::any_of(given.values.begin(), given.values.end(), [](const std::string& v) { return v.empty(); });
    if (empty && emptyValue.empty()) emptyValue = option->name;
    line.options.push_back(std::move(given));
  }
  if (!emptyValue.empty()) return refuse(emptyValue + " needs a value, not an empty one");
  return line;
}

std::optional<int> OneFile(const std::string& command, const CommandLine& line, const std::string& needed,
                           const std::string& kind) {
  if (line.operands.empty()) return UsageError(command, needed);
  if (line.operands.size() > 1) {
    return UsageError(command, "one " + kind + " only, but " + line.operands[0] + " and " + line.operands[1] +
                                   (line.operands.size() > 2 ? " and more" : "") + " are given");
  }
  return std::nullopt;
}

}  // namespace fwbtool
