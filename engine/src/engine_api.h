// The engine's operations behind the exported FM_ functions, in plain C++, each on the Engine it
// is given. The exported wrappers (engine/exports.cpp) pass the process's engine and only add the
// C linkage and keep exceptions in; tests call these directly on engines of their own.
#pragma once

#include <cstdint>

#include "engine.h"
#include "vestral.h"

namespace engine {

int init(Engine& engine);
int clearItems(Engine& engine);
ItemTable* addItems(Engine& engine, const char* name, uint32_t nameLength, const char* programs,
                    uint32_t programsLength);
void resetItems(Engine& engine);
int applyItems(Engine& engine);
ItemTable* getItems(Engine& engine);
int setControl(Engine& engine, int on);
int setExeDfd(Engine& engine, int on);
int setFilter(Engine& engine, const char* pattern1, const char* pattern2, const char* pattern3,
              const char* pattern4, int switch1, int switch2);
void* setCallBackFunc(Engine& engine, void* function);
FM_EventFunc setObjectEventFunc(Engine& engine, FM_EventFunc function);
FM_EventFunc setWarningEventFunc(Engine& engine, FM_EventFunc function);

int startMonitor(Engine& engine, uint32_t parameter);
int stopMonitor(Engine& engine);

uint32_t setGuiWnd(uint32_t window);
uint32_t getGuiWnd();
void setDataWarn(const EventRecord& record);
EventRecord* getDataWarn(EventRecord* record);
void setDataLog(const EventRecord& record);
EventRecord* getDataLog(EventRecord* record);
uint8_t hidePopup(uint8_t hide);

// Tells the driver to forget any question event of an earlier run (0x8400002C with 0 on the
// request handle, opened first when needed). Non-zero when the driver accepted it.
int withdrawQuestionEvent(Engine& engine);

}  // namespace engine
