#pragma once
// The windows' command lines: what is left once the toolkit has taken its own options must be
// the window's, or the window refuses to open rather than quietly ignoring a mistyped option.
// Failures come back as an optional refusal: the line for the operator, nothing when the window may
// open.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::ui {

// The line that names the first argument of args (the program's name left out) that is none of
// the window's own options: "unknown option '--x'" or "unexpected argument 'x'". flags take no
// value; the options in withValue are followed by theirs.
std::optional<std::string> UnknownArgument(const std::vector<std::string>& args,
                                           std::initializer_list<std::string_view> flags,
                                           std::initializer_list<std::string_view> withValue = {});

}  // namespace qrv::ui
