#include "platform/process_start.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#endif

namespace orvan {
namespace {

#if defined(__GLIBC__)
// glibc gives each thread that allocates an arena of its own, up to eight per
// processor, and reserves 64 MB of address space for each: a batch on 15
// processors reserved 2.2 GB where 0.5 GB was used. Under a limit on the
// address space (ulimit -v) those reservations are what runs out, and glib,
// under libvips, ends the process on the first allocation that fails. Fewer
// arenas cost some speed where threads allocate at once (a quarter with two
// arenas, a batch of JPEGs), so they are cut only where there is a limit:
// one arena for each 512 MB it allows, at least one and at most eight.
void FitArenasToTheAddressSpace() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  constexpr rlim_t kPerArena = rlim_t{512} << 20;
  const rlim_t arenas = limit.rlim_cur / kPerArena;
  ::mallopt(M_ARENA_MAX, static_cast<int>(arenas < 1 ? 1 : arenas > 8 ? 8 : arenas));
}
#endif

}  // namespace

void PrepareProcess() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free number, which is this one: the ones below
    // are open by now.
    const int opened = ::open("/dev/null", O_RDONLY | O_NOCTTY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
  FitArenasToTheAddressSpace();
#endif
#endif
}

}  // namespace orvan
