#include "platform/platform.h"

namespace platform {

// No native window messages here: applications are notified by callback.
struct HostWindow::State {};

HostWindow::HostWindow() = default;
HostWindow::~HostWindow() = default;

void* HostWindow::native() const
{
    return nullptr;
}

void* HostWindow::nextMessage()
{
    return nullptr;
}

void HostWindow::dispatch() {}

} // namespace platform
