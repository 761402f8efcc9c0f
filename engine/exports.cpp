// The exported C functions of libvestral.so. Each is a thin wrapper that runs its operation on
// the process's engine, never lets an exception out and maps one to the function's failure value.
#include "engine_api.h"
#include "vestral.h"

namespace {

// The one engine of this process, made at the first exported call. It is never destroyed: its
// threads may still run while the process ends.
engine::Engine& processEngine() {
    // A function-local static is initialised once, even when several threads make the first call.
    // Because the pointer is never deleted, no destructor runs at exit.
    static engine::Engine* const instance = new engine::Engine(engine::systemEnvironment());
    return *instance;
}

// Runs `call` and returns its result; any exception becomes `failure`. Result is deduced from
// `failure` unless it is given explicitly.
template <typename Result, typename Call>
Result guarded(Result failure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

}  // namespace

extern "C" {

VESTRAL_API int FM_Init(void) {
    // Exceptions become 0, the failure value that vestral.h documents for int results.
    return guarded(0, [] { return engine::init(processEngine()); });
}

VESTRAL_API int FM_ClearItems(void) {
    return guarded(0, [] { return engine::clearItems(processEngine()); });
}

VESTRAL_API ItemTable* FM_AddItems(const char* name, uint32_t nameLength, const char* programs,
                                   uint32_t programsLength) {
    // Result is named explicitly because a bare nullptr would deduce std::nullptr_t, which the
    // pointer result cannot convert to.
    return guarded<ItemTable*>(nullptr, [&] {
        return engine::addItems(processEngine(), name, nameLength, programs, programsLength);
    });
}

VESTRAL_API void FM_ResetItems(void) {
    // The lambda returns 0 only to give guarded a Result type; the value is dropped, so an
    // exception passes unnoticed.
    guarded(0, [] {
        engine::resetItems(processEngine());
        return 0;
    });
}

VESTRAL_API int FM_ApplyItems(void) {
    return guarded(0, [] { return engine::applyItems(processEngine()); });
}

VESTRAL_API ItemTable* FM_GetItems(void) {
    return guarded<ItemTable*>(nullptr, [] { return engine::getItems(processEngine()); });
}

VESTRAL_API int FM_SetControl(int on) {
    return guarded(0, [on] { return engine::setControl(processEngine(), on); });
}

VESTRAL_API int FM_SetExeDfd(int on) {
    return guarded(0, [on] { return engine::setExeDfd(processEngine(), on); });
}

VESTRAL_API int FM_SetFilter(const char* pattern1, const char* pattern2, const char* pattern3,
                             const char* pattern4, int switch1, int switch2) {
    return guarded(0, [&] {
        return engine::setFilter(processEngine(), pattern1, pattern2, pattern3, pattern4, switch1,
                                 switch2);
    });
}

VESTRAL_API void* FM_SetCallBackFunc(void* function) {
    // On an exception the pointer passed in is returned, which is the same value success gives.
    return guarded<void*>(
        function, [function] { return engine::setCallBackFunc(processEngine(), function); });
}

VESTRAL_API FM_EventFunc FM_SetObjectEventFunc(FM_EventFunc function) {
    return guarded<FM_EventFunc>(
        function, [function] { return engine::setObjectEventFunc(processEngine(), function); });
}

VESTRAL_API FM_EventFunc FM_SetWarningEventFunc(FM_EventFunc function) {
    return guarded<FM_EventFunc>(
        function, [function] { return engine::setWarningEventFunc(processEngine(), function); });
}

VESTRAL_API int FM_StartMonitor(uint32_t parameter) {
    return guarded(0, [parameter] { return engine::startMonitor(processEngine(), parameter); });
}

VESTRAL_API int FM_StopMonitor(void) {
    return guarded(0, [] { return engine::stopMonitor(processEngine()); });
}

VESTRAL_API uint32_t FM_SetGuiWnd(uint32_t window) {
    // No engine is passed, so this call and the other shared-data calls below never create the
    // process engine.
    return guarded(window, [window] { return engine::setGuiWnd(window); });
}

VESTRAL_API uint32_t FM_GetGuiWnd(void) {
    // 0u makes Result uint32_t, matching the return type.
    return guarded(0u, [] { return engine::getGuiWnd(); });
}

VESTRAL_API void FM_SetDataWarn(EventRecord record) {
    // The by-reference capture refers to this function's own copy of the record, which lives until
    // guarded returns.
    guarded(0, [&record] {
        engine::setDataWarn(record);
        return 0;
    });
}

VESTRAL_API EventRecord* FM_GetDataWarn(EventRecord* record) {
    // On failure the caller's own pointer is returned.
    return guarded<EventRecord*>(record, [record] { return engine::getDataWarn(record); });
}

VESTRAL_API void FM_SetDataLog(EventRecord record) {
    guarded(0, [&record] {
        engine::setDataLog(record);
        return 0;
    });
}

VESTRAL_API EventRecord* FM_GetDataLog(EventRecord* record) {
    return guarded<EventRecord*>(record, [record] { return engine::getDataLog(record); });
}

VESTRAL_API uint8_t FM_HidePopup(uint8_t hide) {
    // On an exception the requested flag is returned unchanged.
    return guarded(hide, [hide] { return engine::hidePopup(hide); });
}

}  // extern "C"
