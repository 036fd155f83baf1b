// What both front ends do first, before they open any file or start a thread.
#pragma once

namespace orvan {

// Makes sure descriptors 0, 1 and 2 are open: one that was closed (as under
// cron or a supervisor) is put on /dev/null, so the first file the process
// opens never gets its number and no report line lands in an image. Output
// descriptors are opened read-only there, so that writing the report to them
// fails and the caller can tell. And a file-size limit is turned from a
// signal that ends the process into a write error that the run reports.
// Windows has neither concern: its standard handles are not descriptors
// that a file could take, and it has no such signal. Under a limit on the
// address space, the C library's per-thread memory arenas are fewer, so that
// their reservations leave the room to the pictures.
void PrepareProcess();

}  // namespace orvan
