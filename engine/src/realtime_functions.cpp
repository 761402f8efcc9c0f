// FM_RTBeginControl, FM_RTEndControl and FM_RTSetCBControlProc: each goes to the engine's
// real-time control channel.
#include "engine_api.h"

namespace engine {

int rtBeginControl(Engine& engine) {
    return engine.realtime().begin();
}

int rtEndControl(Engine& engine) {
    return engine.realtime().end();
}

void* rtSetCBControlProc(Engine& engine, void* procedure) {
    return engine.realtime().setControlProc(procedure);
}

}  // namespace engine
