// The access-request thread's side of the driver: handing over the question event, fetching a
// waiting question, the reply and the follow-up. QuestionChannel is the seam the thread is
// written against; DeviceQuestionChannel sends the control requests on the request handle.
#pragma once

#include <cstdint>

#include "device_slot.h"
#include "platform/shareable_event.h"
#include "vestral.h"

namespace engine {

class QuestionChannel {
  public:
    virtual ~QuestionChannel() = default;
    // 0x8400002C with the event's handle value (the event travels with it). True when the driver
    // took it.
    virtual bool listen(const platform::ShareableEvent& event) = 0;
    // 0x84000028 into `question`. True only when the driver answered with a whole question;
    // otherwise `question` holds nothing to act on.
    virtual bool fetch(AccessQuestion& question) = 0;
    // 0x84000044 with the question and its decision. True when the driver took it.
    virtual bool reply(const AccessQuestion& question) = 0;
    // 0x84000048 with the same question again. True when the driver took it.
    virtual bool followUp(const AccessQuestion& question) = 0;
    // Closes the request handle (the access-request thread's last step).
    virtual void close() = 0;
};

class DeviceQuestionChannel final : public QuestionChannel {
  public:
    explicit DeviceQuestionChannel(DeviceSlot& requests) : requests_(requests) {}

    bool listen(const platform::ShareableEvent& event) override;
    bool fetch(AccessQuestion& question) override;
    bool reply(const AccessQuestion& question) override;
    bool followUp(const AccessQuestion& question) override;
    void close() override { requests_.close(); }

  private:
    DeviceSlot& requests_;
};

// Tells the driver to forget any question event it holds (0x8400002C with 0 on the request
// handle, opened first when needed). Non-zero when the driver accepted it.
int withdrawQuestionEvent(DeviceSlot& requests);
// The same on `handle` only (an access-request thread's own handle, borrowed: it closes when
// the last holder lets go). Non-zero when the driver accepted it.
int withdrawQuestionEvent(platform::DeviceHandle& handle);

}  // namespace engine
