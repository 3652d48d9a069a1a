#include "FileSizeLimit.h"

namespace qrv {

void FailWritesAtFileSizeLimit() {}

}  // namespace qrv
