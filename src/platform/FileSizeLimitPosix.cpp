/*
 * With SIGXFSZ ignored, a write past the limit fails with EFBIG.
 */
#include "FileSizeLimit.h"

#include <csignal>

namespace qrv {

void FailWritesAtFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace qrv
