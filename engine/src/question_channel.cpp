#include "question_channel.h"

#include "engine_api.h"

namespace engine {

bool DeviceQuestionChannel::listen(const platform::ShareableEvent& event) {
    uint32_t handle = static_cast<uint32_t>(event.handle());
    return requests_.request(IOCTL_CONTROL_SET_QUESTION_EVENT, &handle, sizeof(handle), nullptr, 0,
                             nullptr, event.handle());
}

bool DeviceQuestionChannel::fetch(AccessQuestion& question) {
    uint32_t returned = 0;
    // A short answer would leave bytes of the buffer's earlier content, the marker among them,
    // looking like a question: only a whole one counts.
    return requests_.request(IOCTL_CONTROL_FETCH_QUESTION, nullptr, 0, &question, sizeof(question),
                             &returned) &&
           returned == sizeof(question);
}

bool DeviceQuestionChannel::reply(const AccessQuestion& question) {
    return requests_.request(IOCTL_CONTROL_REPLY, &question, sizeof(question), nullptr, 0);
}

bool DeviceQuestionChannel::followUp(const AccessQuestion& question) {
    return requests_.request(IOCTL_CONTROL_FOLLOW_UP, &question, sizeof(question), nullptr, 0);
}

int withdrawQuestionEvent(DeviceSlot& requests) {
    uint32_t none = 0;
    return requests.request(IOCTL_CONTROL_SET_QUESTION_EVENT, &none, sizeof(none), nullptr, 0) ? 1
                                                                                               : 0;
}

int withdrawQuestionEvent(platform::DeviceHandle& handle) {
    uint32_t none = 0;
    return handle.control(IOCTL_CONTROL_SET_QUESTION_EVENT, &none, sizeof(none), nullptr, 0) ? 1
                                                                                             : 0;
}

// The start-up's withdrawal of an event left from an earlier run.
int withdrawQuestionEvent(Engine& engine) {
    return withdrawQuestionEvent(engine.devices().requests());
}

}  // namespace engine
