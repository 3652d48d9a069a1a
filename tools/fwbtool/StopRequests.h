#pragma once
// What both back ends of Console do with a stop request once their system has delivered it.
namespace fwbtool {

// The first request sets the flag and runs the stop handler; a later one runs the last words
// and ends the process. Runs on the thread that took the request.
void TakeStopRequest();

}  // namespace fwbtool
