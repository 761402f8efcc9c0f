/*
 * Keeps one shared device handle behind a mutex: acquire opens it lazily or after it broke, reopen
 * replaces it, current and isOpen only look, and request borrows the handle through acquire for
 * one control call.
 */
#include "device_slot.h"

namespace engine {

std::unique_ptr<platform::DeviceHandle> DeviceSlot::openDevice() const {
    if (directory_.empty())
        return platform::DeviceHandle::open(deviceName_);
    return platform::DeviceHandle::openIn(directory_, deviceName_);
}

std::shared_ptr<platform::DeviceHandle> DeviceSlot::acquire() {
    std::lock_guard lock(mutex_);
    // A handle that reports closed is replaced, not returned.
    if (handle_ && handle_->isOpen())
        return handle_;
    handle_ = openDevice();
    return handle_;
}

bool DeviceSlot::reopen() {
    std::lock_guard lock(mutex_);
    handle_ = openDevice();
    return handle_ != nullptr;
}

std::shared_ptr<platform::DeviceHandle> DeviceSlot::current() const {
    std::lock_guard lock(mutex_);
    return handle_ && handle_->isOpen() ? handle_ : nullptr;
}

void DeviceSlot::close() {
    std::lock_guard lock(mutex_);
    handle_.reset();
}

bool DeviceSlot::isOpen() const {
    std::lock_guard lock(mutex_);
    return handle_ && handle_->isOpen();
}

bool DeviceSlot::request(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                         uint32_t* returned, int passFd) {
    // Cleared first, so a failed open or request still leaves *returned at 0.
    if (returned)
        *returned = 0;
    std::shared_ptr<platform::DeviceHandle> handle = acquire();
    return handle && handle->control(code, in, inLen, out, outLen, returned, passFd);
}

}  // namespace engine
