#include "copy/BlockDeviceOpener.h"

#include <mutex>
#include <utility>

namespace tolvane {

namespace {

struct Installed {
    std::mutex lock;
    std::shared_ptr<BlockDeviceOpener> opener;
};

Installed& installedOpener()
{
    static Installed* one = new Installed; // never destroyed: read-backs may outlive static destruction
    return *one;
}

} // namespace

void BlockDeviceOpener::install(std::shared_ptr<BlockDeviceOpener> opener)
{
    Installed& i = installedOpener();
    std::shared_ptr<BlockDeviceOpener> old;
    {
        std::lock_guard guard(i.lock);
        old = std::exchange(i.opener, std::move(opener));
    }
    // `old` goes here, outside the lock: its destructor may wait for its own threads.
}

std::shared_ptr<BlockDeviceOpener> BlockDeviceOpener::installed()
{
    Installed& i = installedOpener();
    std::lock_guard guard(i.lock);
    return i.opener;
}

} // namespace tolvane
