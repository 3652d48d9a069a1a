#pragma once
// The windows take no options. One given anyway (a mistyped option in a shortcut, say) is
// refused before the window opens rather than quietly ignored.
namespace qrv::ui {

// When the command line holds anything after the program's name: a box naming the first
// argument, with the usage, and true (the program ends with status 2).
bool RefuseArguments(const char* program);

}  // namespace qrv::ui
