#pragma once
// The fwbtool commands. Each takes the arguments after its name and returns the exit status:
// 0 done, 1 failed (or, for info, something did not check), 2 wrong arguments.
#include <string>
#include <vector>

namespace fwbtool {

using Args = std::vector<std::string>;

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

int RunConvert(const Args& args);
extern const char* const ConvertUsage;

int RunInfo(const Args& args);
extern const char* const InfoUsage;

int RunUpload(const Args& args);
extern const char* const UploadUsage;

int RunPorts(const Args& args);
extern const char* const PortsUsage;

int RunLedger(const Args& args);
extern const char* const LedgerUsage;

// Whether port N is a link <DIR>/comN in a directory of the user's (--dosdevices DIR), as on
// Linux; on Windows it is the system's COMn and the option is refused.
extern const bool PortsAreLinks;
// The one line that refuses an option this platform has no use for.
std::string NotOnThisSystem(const std::string& option);

// One line "fwbtool: <text>" on standard error.
void ReportError(const std::string& text);
// A wrong argument of `command`: one line "fwbtool: <text>; see 'fwbtool COMMAND --help'".
// Returns ExitUsage.
int UsageError(const std::string& command, const std::string& text);
// Of `names`, the one `given` was most likely meant to be (a slip of a letter or two, or the
// start of it); empty when none is near.
std::string NearestName(const std::string& given, const std::vector<std::string>& names);

}  // namespace fwbtool
