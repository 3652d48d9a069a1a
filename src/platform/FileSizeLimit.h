#pragma once
// A file size limit (ulimit -f) must fail the write that passes it ("Disk full") instead of
// ending the program: POSIX sends SIGXFSZ, which a program has to ignore; Windows has no
// such limit.
// Nothing here fails.
namespace qrv {

void FailWritesAtFileSizeLimit();

}  // namespace qrv
