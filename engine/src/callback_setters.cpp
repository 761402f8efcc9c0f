// The callback setters: each stores its pointer and hands it back. The event capture thread
// reads them; FM_Init clears them.
#include "engine_api.h"

namespace engine {

void* setCallBackFunc(Engine& engine, void* function) {
    return engine.callbacks().setGeneral(function);
}

FM_EventFunc setObjectEventFunc(Engine& engine, FM_EventFunc function) {
    return engine.callbacks().setObjectEvent(function);
}

FM_EventFunc setWarningEventFunc(Engine& engine, FM_EventFunc function) {
    return engine.callbacks().setWarningEvent(function);
}

}  // namespace engine
