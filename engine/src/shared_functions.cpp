// FM_SetGuiWnd, FM_GetGuiWnd, FM_SetDataWarn, FM_GetDataWarn, FM_SetDataLog, FM_GetDataLog and
// FM_HidePopup: reads and writes of the process's shared section.
#include "engine_api.h"
#include "shared_section.h"

namespace engine {

uint32_t setGuiWnd(uint32_t window) {
    sharedSection().setGuiWindow(window);
    return window;
}

uint32_t getGuiWnd() {
    return sharedSection().guiWindow();
}

void setDataWarn(const EventRecord& record) {
    sharedSection().writeWarnSlot(record);
}

EventRecord* getDataWarn(EventRecord* record) {
    if (record)
        sharedSection().readWarnSlot(*record);
    return record;
}

void setDataLog(const EventRecord& record) {
    sharedSection().writeLogSlot(record);
}

EventRecord* getDataLog(EventRecord* record) {
    if (record)
        sharedSection().readLogSlot(*record);
    return record;
}

uint8_t hidePopup(uint8_t hide) {
    sharedSection().setPopupsHidden(hide);
    return hide;
}

}  // namespace engine
