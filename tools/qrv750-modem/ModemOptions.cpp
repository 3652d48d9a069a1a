/*
 * Turns the command line into a filled-in options object, or into a request for help, version or a
 * usage error. A static table holds one rule per option, and each rule carries a closure that
 * checks one value and stores it through a member pointer or a setter. The parser walks the
 * arguments from left to right, looks each name up in that table and lets the rule judge the
 * value. Conditions that involve several options wait until the walk is over. The list of option
 * names comes from the same table, whereas the help text is written out separately.
 */
#include "ModemOptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

namespace qrv::modem {

namespace {

// The whole text must be a number: from_chars stops at the first character it cannot use, so "12x"
// leaves end short of the text's end and is refused, as are "+5", " 5" and a value too big for
// long long.
std::optional<long long> ParseWhole(std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> ParseSeconds(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // from_chars also reads "inf" and "nan". A NaN compares false with both limits, so it would slip
  // through the caller's range check and reach llround.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The name is a view and is also captured by the closures, so it has to outlive the table; string
// literals do.
struct OptionRule {
  std::string_view name;
  bool takesValue;
  // Applies the value (empty for a flag); returns an error text or nothing.
  std::function<std::optional<std::string>(ModemOptions&, std::string_view)> apply;
};

// The limits must fit in an int, because the accepted value is narrowed to one when it is stored.
OptionRule WholeOption(std::string_view name, int ModemOptions::*field, long long min, long long max) {
  return {name, true, [name, field, min, max](ModemOptions& o, std::string_view v) -> std::optional<std::string> {
            auto n = ParseWhole(v);
            // The order matters: an empty result ends the test before *n is read.
            if (!n || *n < min || *n > max)
              return std::string(name) + " needs a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + std::string(v) + "'";
            o.*field = static_cast<int>(*n);
            return std::nullopt;
          }};
}

// Seconds from 0 to `most`, given to `put`.
OptionRule SecondsOption(std::string_view name, double most,
                         std::function<void(ModemOptions&, std::chrono::nanoseconds)> put) {
  return {name, true, [name, most, put](ModemOptions& o, std::string_view v) -> std::optional<std::string> {
            auto s = ParseSeconds(v);
            if (!s || *s < 0 || *s > most)
              return std::string(name) + " needs seconds from 0 to " + std::to_string(static_cast<long long>(most)) +
                     ", not '" + std::string(v) + "'";
            // Rounds to the nearest nanosecond instead of cutting off, so a decimal fraction that
            // a double holds slightly too low does not lose one: 0.3 gives 300000000.
            put(o, std::chrono::nanoseconds(std::llround(*s * 1e9)));
            return std::nullopt;
          }};
}

// A flag can be switched on but not off again, and giving it twice changes nothing.
OptionRule FlagOption(std::string_view name, bool ModemOptions::*field) {
  return {name, false, [field](ModemOptions& o, std::string_view) -> std::optional<std::string> {
            o.*field = true;
            return std::nullopt;
          }};
}

OptionRule TextOption(std::string_view name, std::string ModemOptions::*field) {
  return {name, true, [name, field](ModemOptions& o, std::string_view v) -> std::optional<std::string> {
            // Catches "--link=" as well as an empty argument after the name; an empty path stands
            // for "not given" elsewhere.
            if (v.empty()) return std::string(name) + " needs a path";
            o.*field = std::string(v);
            return std::nullopt;
          }};
}

// Still fits in a 32-bit int, whose largest value is 2147483647.
constexpr long long kMaxCount = 1'000'000'000;

// Built on the first call and kept until the program ends, so pointers to its rules stay valid.
const std::vector<OptionRule>& Rules() {
  // Where 0 means that an option was not given, as with --count and --line-baud, the lower limit
  // is above 0, so a user cannot type that value. A new entry is parsed and listed without further
  // code, but its help text has to be added by hand.
  static const std::vector<OptionRule> rules = {
      WholeOption("--baud", &ModemOptions::baud, 50, 4'000'000),
      WholeOption("--line-baud", &ModemOptions::lineBaud, 50, 921'600),
      SecondsOption("--erase-time", 3600, [](ModemOptions& o, std::chrono::nanoseconds d) { o.eraseTime = d; }),
      SecondsOption("--boot-again", 600, [](ModemOptions& o, std::chrono::nanoseconds d) { o.bootAgain = d; }),
      WholeOption("--resend-every", &ModemOptions::resendEvery, 1, kMaxCount),
      WholeOption("--garbage-every", &ModemOptions::garbageEvery, 1, kMaxCount),
      WholeOption("--erase-errors", &ModemOptions::eraseErrors, 0, 1000),
      WholeOption("--fail-at", &ModemOptions::failAt, 1, kMaxCount),
      WholeOption("--silent-after", &ModemOptions::silentAfter, 1, kMaxCount),
      WholeOption("--hangup-at", &ModemOptions::hangupAt, 1, kMaxCount),
      WholeOption("--stop-reading-at", &ModemOptions::stopReadingAt, 1, kMaxCount),
      WholeOption("--ready-after", &ModemOptions::readyAfter, 1, kMaxCount),
      FlagOption("--no-ready", &ModemOptions::noReady),
      WholeOption("--noise-every", &ModemOptions::noiseEvery, 1, kMaxCount),
      FlagOption("--once", &ModemOptions::once),
      FlagOption("--reboot", &ModemOptions::reboot),
      WholeOption("--count", &ModemOptions::count, 1, 255),
      WholeOption("--first", &ModemOptions::first, 1, 255),
      TextOption("--link", &ModemOptions::linkPath),
      TextOption("--flash", &ModemOptions::flashPath),
      TextOption("--log-gaps", &ModemOptions::gapLog),
  };
  return rules;
}

// Starts from a fresh result, so options read before the error are dropped.
ParsedArguments Usage(std::string error) {
  ParsedArguments result;
  result.action = ParsedArguments::Action::Usage;
  result.error = std::move(error);
  return result;
}

}  // namespace

// The arguments must come without the program's name, which would be refused as unknown. The first
// error ends the parse, and an option given twice keeps its last value.
ParsedArguments ParseModemArguments(const std::vector<std::string>& args) {
  ParsedArguments result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Returns at once, so later arguments are not looked at; a mistake before this one has already
    // been reported.
    if (arg == "--help" || arg == "-h") {
      result.action = ParsedArguments::Action::Help;
      return result;
    }
    if (arg == "--version") {
      result.action = ParsedArguments::Action::Version;
      return result;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inlineValue;
    // Splits at the first '=', so "--link=a=b" gives the path "a=b". An empty value after '='
    // still counts as given, which is why "--once=" is refused.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const OptionRule* rule = nullptr;
    for (const auto& r : Rules())
      if (r.name == name) rule = &r;
    if (!rule) return Usage("unknown argument '" + std::string(arg) + "'");

    std::string_view value;
    if (rule->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // Takes the next argument as it stands, even if it looks like an option: "--link --once"
        // sets the path to "--once". The increment keeps the loop from reading it again.
        value = args[++i];
      } else {
        return Usage(std::string(name) + " needs a value");
      }
    } else if (inlineValue) {
      return Usage(std::string(name) + " takes no value");
    }
    if (auto error = rule->apply(result.options, value)) return Usage(*error);
  }
  // Checked after the loop so that the order of the options does not matter. Starting at 250,
  // --count 6 ends at 255 and passes, while 7 would reach 256.
  if (result.options.first != 1 && result.options.count == 0) return Usage("--first needs --count");
  // A modem that boots again stays; one that ends after its upload cannot.
  if (result.options.bootAgain && (result.options.once || result.options.reboot))
    return Usage("--boot-again keeps the modem running, which --once and --reboot end");
  // Port numbers end at 255.
  if (result.options.count > 0 && result.options.first + result.options.count - 1 > 255)
    return Usage("--first and --count go beyond modem 255");
  return result;
}

// The first two are handled by the parser itself and have no rule, so they are added here.
std::vector<std::string> ModemOptionNames() {
  std::vector<std::string> names = {"--help", "--version"};
  for (const auto& r : Rules()) names.emplace_back(r.name);
  return names;
}

// A raw string, printed with its line breaks and indentation as typed; a closing parenthesis
// directly followed by a double quote would end it early. Limits quoted here, such as 0 to 600 for
// --boot-again, repeat those in the table and must change with them.
std::string ModemUsage() {
  return R"(Usage: qrv750-modem [options]
A simulated QRV-750 flash loader on a pseudo-terminal. Prints one line when it
is ready to talk. At the end of every upload (THANK YOU, FAILED, falling
silent, hanging up, or a new upload command in the middle of one) it writes the
flash it received and prints one summary line: blocks taken, RESEND lines sent,
blocks refused.

  --link PATH          make PATH a symbolic link to the device (removed at
                       exit)
  --flash FILE         where the received flash is written (default
                       qrv750-flash.bin)
  --once               exit after the first completed upload (THANK YOU)
  --reboot             as --once, but hang up as soon as THANK YOU has been
                       read, as a loader that reboots at once
  --boot-again S       after every THANK YOU boot again, as a flashed modem
                       left in its fixture: deaf to the line for S seconds
                       (0 to 600), then READY again to the next upload
                       command; says "qrv750-modem: booted again" (with
                       --count "qrv750-modem: comN: booted again") when it
                       listens
  --count K            start K modems, on links PATH1 ... PATHK (PATH from
                       --link, e.g. dosdevices/com), each with its flash file
                       NAME-comN.EXT for --flash NAME.EXT
                       (qrv750-flash-comN.bin by default; comN is the name of
                       its link, modemN without --link) and its own summary
                       lines "qrv750-modem: comN: ..."; with --once it exits
                       when every one has completed, and a modem that hangs up
                       ends alone
  --first N            the number of the first of the --count modems (default
                       1)
  --baud N             take as long as a real line at N baud; default: no
                       pacing
  --line-baud N        the modem's line runs at N baud: while the device is set
                       to another speed, what the uploader sends is garbage to
                       the modem and its replies are garbage to the uploader;
                       the device starts at 9600 (19200 for N 9600), so an
                       uploader that sets no speed is not heard either
  --erase-time S       seconds the erase takes (default 0.3)
  --log-gaps FILE      append to FILE, for every reply after which the uploader
                       writes again, a line "MODEM REPLY MS": the modem (comN,
                       or modem), the reply (SEND, READY, ...) and the
                       milliseconds from its last byte to the uploader's next
faults (block numbers count the good blocks of one upload, from 1):
  --resend-every K     ask RESEND instead of SEND for every K-th block (once
                       per block)
  --garbage-every K    send a garbage line instead of SEND for every K-th block
  --erase-errors N     report N erase errors (ERASE ERROR and BLOCK lines)
  --fail-at N          answer FAILED after block N and end the upload
  --silent-after N     answer nothing after block N until the next upload
                       command
  --hangup-at N        hang up the line after block N and exit
  --stop-reading-at N  after block N, read nothing more from the line (the
                       uploader's writes fill the device's buffer, then wait)
                       and ask RESEND every 0.1 s, as a loader that waits in
                       vain for the next block; until stopped
  --ready-after K      answer READY only to the K-th upload command of an
                       upload
  --no-ready           never answer READY
  --noise-every K      put a few stray bytes in front of every K-th reply line
  --help               this text
  --version            print the program's name and version

Exit status: 0 after --once, --reboot, --hangup-at or a stop signal; 1 when a
device, a link or (with --once or --reboot) the flash file cannot be made; 2
for bad arguments.
)";
}

}  // namespace qrv::modem
