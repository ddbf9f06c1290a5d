#include "foundation/BackgroundPriority.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tolvane::BackgroundPriority {

void lowerThisThread()
{
    // On Linux the nice value belongs to each thread: the thread's own id
    // lowers this thread alone, never the deck's.
    const id_t self = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (now == -1 && errno != 0)
        return;
    // A thread that cannot be lowered works on as it was.
    (void)::setpriority(PRIO_PROCESS, self, std::min(now + steps, 19));
}

} // namespace tolvane::BackgroundPriority
