/*
 * Stands in for the driver. Through a DeviceServer, it serves the control and monitor device files
 * in a directory of its own, answers each request code as the driver does, and records what it was
 * sent. Every request handler and accessor takes mutex_, so served requests and the test's reads
 * and writes of the state never overlap. logged_ is notified on each request and each closed
 * connection, which lets waitForCount and connectionsOpen block until their condition holds. Tests
 * steer it with injectFault, which makes upcoming requests of a code hang up, fail or answer
 * short, and with setHandler, which replaces the built-in answer for a code.
 */
#include "fake_driver.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "item_tables.h"
#include "platform/device_server.h"
#include "platform/local_service_manager.h"

namespace fake {

namespace fs = std::filesystem;
namespace device = platform::device;

namespace {

// Publishing order, as in vestrald: the monitor last, so that it announces both.
const std::vector<std::string> kDevices = {VESTRAL_CONTROL_DEVICE, VESTRAL_MONITOR_DEVICE};

// The device type sits in the code's top 16 bits; answer refuses a code whose type does not match
// the device it arrived on.
uint32_t deviceTypeOf(uint32_t code) {
    return code >> 16;
}

// Uppercases ASCII letters only and leaves every other byte as it is.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Fixed-width field: stops at the first NUL or at width, so an unterminated field is never read
// past its end.
std::string textOf(const char* field, size_t width) {
    return std::string(field, ::strnlen(field, width));
}

}  // namespace

// mkdtemp replaces the XXXXXX in place; the directory is owned and removed by the destructor.
FakeDriver::FakeDriver() : table_(std::make_unique<ItemTable>()) {
    char pattern[] = "/tmp/cv-fakedrv-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    ownsDir_ = true;
    serve();
}

// A caller's directory is not owned, so the destructor leaves it in place.
FakeDriver::FakeDriver(std::string directory)
    : dir_(std::move(directory)), table_(std::make_unique<ItemTable>()) {
    serve();
}

FakeDriver::~FakeDriver() {
    // The server goes first, so it has stopped serving before its directory is removed.
    server_.reset();
    if (ownsDir_) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

void FakeDriver::useForEngine() const {
    ::setenv("VESTRAL_DEVICE_DIR", dir_.c_str(), 1);
}

// Points the engine at the device directory and the service manager at a registry under it. It
// then enters the driver service and binds it to this process. A placeholder driver program is
// written only when none exists.
void FakeDriver::installAsDriverService(const std::string& programDir) const {
    useForEngine();
    std::string scmDir = dir_ + "/scm";
    ::setenv("CORVANTIS_SCM_DIR", scmDir.c_str(), 1);
    std::string driverFile = programDir + "/" + VESTRAL_DRIVER_FILE;
    if (!fs::exists(driverFile)) {
        std::ofstream(driverFile) << "#!/bin/sh\nexit 0\n";
        fs::permissions(driverFile, fs::perms::owner_all, fs::perm_options::add);
    }
    auto scm = platform::LocalServiceManager::open(scmDir);
    if (!scm)
        throw std::runtime_error("cannot open the service registry " + scmDir);
    platform::ServiceConfig config;
    config.name = VESTRAL_DRIVER_SERVICE;
    config.displayName = VESTRAL_DRIVER_SERVICE;
    config.type = platform::ServiceType::KernelDriver;
    config.startType = platform::StartType::Automatic;
    config.binaryPath = driverFile;
    config.devices = {VESTRAL_MONITOR_DEVICE, VESTRAL_CONTROL_DEVICE};
    // The result is not checked, so an entry left from an earlier registration stays and is still
    // adopted below.
    scm->create(config);
    if (!scm->adoptProcess(VESTRAL_DRIVER_SERVICE, static_cast<int>(::getpid())))
        throw std::runtime_error("cannot register the fake driver service");
}

// ---- Serving --------------------------------------------------------------------------------

void FakeDriver::serve() {
    platform::device::ServerSettings settings;
    settings.directory = dir_;
    settings.devices = kDevices;
    platform::device::ServerHandlers handlers;
    handlers.opened = [this](const device::Connection& connection) {
        std::lock_guard lock(mutex_);
        // connection.device indexes kDevices, so counts are kept by device name.
        ++accepted_[kDevices[connection.device]];
        return true;
    };
    handlers.request = [this](const device::Connection& connection, device::Request& request) {
        return handle(connection, request);
    };
    handlers.closed = [this](const device::Connection& connection) {
        std::lock_guard lock(mutex_);
        ++closed_[kDevices[connection.device]];
        // Wakes connectionsOpen, which waits for connections to close.
        logged_.notify_all();
    };
    server_ = std::make_unique<device::DeviceServer>(std::move(settings), std::move(handlers));
    if (int error = server_->start())
        throw std::runtime_error("fake driver cannot serve: " + std::string(strerror(error)));
}

void FakeDriver::stop() {
    server_->stop();
}

// Stops serving but keeps the device files, unlike stop().
void FakeDriver::refuseConnections() {
    server_->stop(/*keepDeviceFiles=*/true);
}

void FakeDriver::restart() {
    if (int error = server_->start())
        throw std::runtime_error("fake driver cannot serve: " + std::string(strerror(error)));
}

void FakeDriver::dropConnections() {
    server_->dropConnections();
}

int FakeDriver::connectionsAccepted(std::string_view device) const {
    std::lock_guard lock(mutex_);
    auto it = accepted_.find(device);
    return it == accepted_.end() ? 0 : it->second;
}

// Open connections are accepted minus closed. The call waits up to timeout for the count to fall
// to atMost and returns the count either way, so the caller compares it.
int FakeDriver::connectionsOpen(std::string_view device, int atMost,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    auto open = [&] {
        auto accepted = accepted_.find(device);
        auto closed = closed_.find(device);
        return (accepted == accepted_.end() ? 0 : accepted->second) -
               (closed == closed_.end() ? 0 : closed->second);
    };
    logged_.wait_for(lock, timeout, [&] { return open() <= atMost; });
    return open();
}

// ---- Requests -------------------------------------------------------------------------------

device::Response FakeDriver::handle(const device::Connection& connection,
                                    device::Request& request) {
    // Built before the lock, so the timestamp is the arrival time rather than the time the lock
    // was taken.
    LoggedRequest logged{kDevices[connection.device],
                         static_cast<int>(connection.id),
                         request.header.code,
                         request.input,
                         request.header.outLen,
                         request.passedFd.valid(),
                         std::chrono::steady_clock::now()};
    std::lock_guard lock(mutex_);
    // The log grows only with keepLog_, but counts_ always grows, so count and waitForCount work
    // with the log off.
    if (keepLog_)
        log_.push_back(logged);
    ++counts_[logged.code];
    logged_.notify_all();

    std::optional<FaultPlan> fault;
    // times 0 means the plan is spent. A positive value counts down: with 2, two requests are
    // faulted and later ones are answered normally. A negative value never counts down and faults
    // every request.
    if (auto it = faults_.find(logged.code); it != faults_.end() && it->second.times != 0) {
        fault = it->second;
        if (it->second.times > 0)
            --it->second.times;
    }
    // These faults return before any handler runs, so the request changes no state.
    if (fault && fault->fault == Fault::Drop)
        return device::Response::hangUp();
    if (fault && fault->fault == Fault::BrokenReply)
        return device::Response::rawBytes({7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // status 7
    if (fault && fault->fault == Fault::Fail)
        return device::Response::failure(static_cast<uint32_t>(fault->error));

    std::vector<uint8_t> out;
    int error = 0;
    bool success;
    // A handler set with setHandler replaces the built-in answer for its code and runs under
    // mutex_.
    if (auto it = handlers_.find(logged.code); it != handlers_.end()) {
        success = it->second(logged, out, error);
    } else {
        success = answer(logged, out, error, request.passedFd);
    }
    // Applied after the request was handled, so state changes but the reply shrinks to half of the
    // smaller of its size and outLen; for 12 bytes with outLen 8 that is 4.
    if (success && fault && fault->fault == Fault::ShortReply)
        out.resize(std::min<size_t>(out.size(), logged.outLen) / 2);
    return success ? device::Response::success(std::move(out))
                   : device::Response::failure(static_cast<uint32_t>(error), std::move(out));
}

// The driver's own answers. Runs under mutex_.
bool FakeDriver::answer(const LoggedRequest& request, std::vector<uint8_t>& out, int& error,
                        platform::UniqueFd& passedFd) {
    const std::vector<uint8_t>& in = request.input;
    auto refuse = [&error] {
        error = EINVAL;
        return false;
    };
    uint32_t wanted = request.device == VESTRAL_MONITOR_DEVICE ? VESTRAL_DEVICE_TYPE_MONITOR
                                                               : VESTRAL_DEVICE_TYPE_CONTROL;
    if (deviceTypeOf(request.code) != wanted)
        return refuse();
    // Reads the first four bytes; each case that calls it first checks that the input is exactly 4
    // bytes.
    auto word = [&in] {
        uint32_t value;
        std::memcpy(&value, in.data(), sizeof(value));
        return value;
    };
    auto bytesOf = [&out](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        out.assign(bytes, bytes + size);
    };

    switch (request.code) {
        case IOCTL_VESTRAL_SET_DRIVES:
            if (in.size() != 4)
                return refuse();
            driveMask_ = word();
            // The new mask is echoed back as the reply.
            out = in;
            return true;
        case IOCTL_VESTRAL_STARTUP:
            startedUp_ = true;
            return true;
        case IOCTL_VESTRAL_READ_EVENTS: {
            // At most outLen bytes are handed out and removed; the rest wait for the next read.
            size_t n = std::min<size_t>(events_.size(), request.outLen);
            out.assign(events_.begin(), events_.begin() + static_cast<long>(n));
            events_.erase(events_.begin(), events_.begin() + static_cast<long>(n));
            return true;
        }
        case IOCTL_VESTRAL_STOP_CAPTURE:
            capturing_ = false;
            return true;
        case IOCTL_VESTRAL_START_CAPTURE:
            if (in.size() != 4)
                return refuse();
            captureParameter_ = word();
            capturing_ = true;
            return true;
        case IOCTL_VESTRAL_SET_FILTER: {
            if (in.size() != sizeof(MonitorFilter))
                return refuse();
            MonitorFilter filter;
            std::memcpy(&filter, in.data(), sizeof(filter));
            filter_ = filter;
            return true;
        }
        case IOCTL_VESTRAL_SET_TIME_MODE:
            if (in.size() != 1)
                return refuse();
            timeMode_ = in[0];
            return true;
        case IOCTL_VESTRAL_GET_VERSION:
            bytesOf(&version_, sizeof(version_));
            return true;
        case IOCTL_CONTROL_FETCH_QUESTION: {
            // Zero-filled, so with no question waiting the reply has Valid 0.
            AccessQuestion question{};
            if (waitingQuestion_) {
                question = *waitingQuestion_;
                question.Valid = 1;
            }
            bytesOf(&question, sizeof(question));
            return true;
        }
        case IOCTL_CONTROL_SET_QUESTION_EVENT:
            if (in.size() != 4)
                return refuse();
            // A non-zero word needs a passed descriptor, which postQuestion later signals; zero
            // drops the held one.
            if (word() == 0) {
                questionEvent_.reset();
            } else {
                if (!passedFd)
                    return refuse();
                questionEvent_ = std::move(passedFd);
            }
            return true;
        case IOCTL_CONTROL_APPLY_ITEMS:
            // Only a complete table of exactly sizeof(ItemTable) bytes replaces the current one.
            if (in.size() != sizeof(ItemTable))
                return refuse();
            std::memcpy(table_.get(), in.data(), sizeof(ItemTable));
            return true;
        case IOCTL_CONTROL_PROTECT_ON:
        case IOCTL_CONTROL_PROTECT_OFF:
            protection_ = request.code == IOCTL_CONTROL_PROTECT_ON;
            return true;
        case IOCTL_CONTROL_CLEAR_ITEMS:
            // Only the count is reset; the item bytes stay but are no longer read.
            table_->Count = 0;
            return true;
        case IOCTL_CONTROL_GET_ITEMS:
            bytesOf(table_.get(), sizeof(ItemTable));
            return true;
        case IOCTL_CONTROL_REPLY:
        case IOCTL_CONTROL_FOLLOW_UP: {
            if (in.size() != sizeof(AccessQuestion))
                return refuse();
            AccessQuestion question;
            std::memcpy(&question, in.data(), sizeof(question));
            // A follow-up is only recorded; a reply also clears the waiting question.
            if (request.code == IOCTL_CONTROL_FOLLOW_UP) {
                if (keepLog_)
                    followUps_.push_back(question);
                return true;
            }
            if (keepLog_)
                replies_.push_back(question);
            waitingQuestion_.reset();
            // Only AllowAlways changes the table. It appends "process:" to the programs of the
            // first item whose name matches ignoring ASCII case.
            if (question.Decision != AllowAlways)
                return true;
            std::string process = textOf(question.Process, sizeof(question.Process));
            std::string program = process + ":";
            std::string itemName = upper(textOf(question.ItemName, sizeof(question.ItemName)));
            // Count is capped, since tests can set any table through setTable.
            for (uint32_t i = 0; i < std::min<uint32_t>(table_->Count, VESTRAL_ITEMS_MAX); ++i) {
                ProtectedItem& item = table_->Items[i];
                uint32_t nameLength = std::min<uint32_t>(item.NameLength, VESTRAL_ITEM_NAME_MAX);
                if (upper(std::string(item.Name, nameLength)) != itemName)
                    continue;
                uint32_t length =
                    std::min<uint32_t>(item.ProgramsLength, VESTRAL_ITEM_PROGRAMS_MAX);
                // When the program does not fit, the item is left unchanged; with 3 bytes used and
                // an 11-byte entry, 14 must not exceed VESTRAL_ITEM_PROGRAMS_MAX.
                if (length + program.size() > VESTRAL_ITEM_PROGRAMS_MAX)
                    break;
                std::memcpy(item.Programs + length, program.data(), program.size());
                item.ProgramsLength = length + static_cast<uint32_t>(program.size());
                break;
            }
            return true;
        }
        case IOCTL_CONTROL_EXE_ON:
        case IOCTL_CONTROL_EXE_OFF:
            exeProtection_ = request.code == IOCTL_CONTROL_EXE_ON;
            return true;
        default:
            return refuse();
    }
}

// ---- Faults and state -----------------------------------------------------------------------

void FakeDriver::setVersion(uint32_t version) {
    std::lock_guard lock(mutex_);
    version_ = version;
}

void FakeDriver::injectFault(uint32_t code, Fault fault, int error, int times) {
    std::lock_guard lock(mutex_);
    faults_[code] = FaultPlan{fault, error, times};
}

void FakeDriver::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// An empty handler removes the override, restoring the built-in answer.
void FakeDriver::setHandler(uint32_t code, Handler handler) {
    std::lock_guard lock(mutex_);
    if (handler) {
        handlers_[code] = std::move(handler);
    } else {
        handlers_.erase(code);
    }
}

// Lengths are clamped to their maxima, so a table set with wild lengths still reads within each
// field.
std::vector<Item> FakeDriver::items() const {
    std::lock_guard lock(mutex_);
    std::vector<Item> result;
    for (uint32_t i = 0; i < std::min<uint32_t>(table_->Count, VESTRAL_ITEMS_MAX); ++i) {
        const ProtectedItem& item = table_->Items[i];
        result.push_back(
            {std::string(item.Name, std::min<uint32_t>(item.NameLength, VESTRAL_ITEM_NAME_MAX)),
             std::string(item.Programs,
                         std::min<uint32_t>(item.ProgramsLength, VESTRAL_ITEM_PROGRAMS_MAX))});
    }
    return result;
}

// The table is built outside the lock and only the copy happens under it.
void FakeDriver::setItems(const std::vector<Item>& items) {
    ItemStrings strings;
    for (const Item& item : items)
        strings.emplace_back(item.name, item.programs);
    auto table = makeItemTable(strings);
    std::lock_guard lock(mutex_);
    *table_ = *table;
}

ItemTable FakeDriver::table() const {
    std::lock_guard lock(mutex_);
    return *table_;
}

void FakeDriver::setTable(const ItemTable& table) {
    std::lock_guard lock(mutex_);
    *table_ = table;
}

bool FakeDriver::protectionOn() const {
    std::lock_guard lock(mutex_);
    return protection_;
}

bool FakeDriver::exeProtectionOn() const {
    std::lock_guard lock(mutex_);
    return exeProtection_;
}

bool FakeDriver::startedUp() const {
    std::lock_guard lock(mutex_);
    return startedUp_;
}

uint32_t FakeDriver::driveMask() const {
    std::lock_guard lock(mutex_);
    return driveMask_;
}

std::optional<MonitorFilter> FakeDriver::filter() const {
    std::lock_guard lock(mutex_);
    return filter_;
}

bool FakeDriver::capturing() const {
    std::lock_guard lock(mutex_);
    return capturing_;
}

uint32_t FakeDriver::captureParameter() const {
    std::lock_guard lock(mutex_);
    return captureParameter_;
}

std::optional<uint8_t> FakeDriver::timeMode() const {
    std::lock_guard lock(mutex_);
    return timeMode_;
}

void FakeDriver::queueEvents(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    events_.insert(events_.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> FakeDriver::eventEntry(uint32_t tag, uint64_t fileTime,
                                            std::string_view text) {
    EventEntryHeader header{0, tag, fileTime};
    // Pads the text with at least one zero byte up to a multiple of 4: 5 characters take 8 bytes,
    // and 4 characters also take 8.
    size_t size = sizeof(header) + ((text.size() + 4) & ~size_t{3});
    std::vector<uint8_t> entry(size, 0);
    std::memcpy(entry.data(), &header, sizeof(header));
    std::memcpy(entry.data() + sizeof(header), text.data(), text.size());
    return entry;
}

bool FakeDriver::holdsQuestionEvent() const {
    std::lock_guard lock(mutex_);
    return questionEvent_.valid();
}

bool FakeDriver::postQuestion(const AccessQuestion& question) {
    std::lock_guard lock(mutex_);
    // Without a held descriptor nothing is posted. Otherwise the question is stored even if the
    // write then fails, and true means all 8 bytes were written.
    if (!questionEvent_)
        return false;
    waitingQuestion_ = question;
    uint64_t one = 1;
    return ::write(questionEvent_.get(), &one, sizeof(one)) == sizeof(one);
}

std::vector<AccessQuestion> FakeDriver::replies() const {
    std::lock_guard lock(mutex_);
    return replies_;
}

std::vector<AccessQuestion> FakeDriver::followUps() const {
    std::lock_guard lock(mutex_);
    return followUps_;
}

std::vector<LoggedRequest> FakeDriver::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<uint32_t> FakeDriver::codes() const {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> result;
    for (const LoggedRequest& r : log_)
        result.push_back(r.code);
    return result;
}

size_t FakeDriver::count(uint32_t code) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(code);
    return it == counts_.end() ? 0 : it->second;
}

// replies_ and followUps_ are kept; only the request log and the per-code counts are cleared.
void FakeDriver::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    counts_.clear();
}

// With keep false, log_, replies_ and followUps_ stop growing, while counts_ still does.
void FakeDriver::setKeepLog(bool keep) {
    std::lock_guard lock(mutex_);
    keepLog_ = keep;
}

// True as soon as at least n requests of the code have arrived; false when the timeout passes
// first.
bool FakeDriver::waitForCount(uint32_t code, size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return logged_.wait_for(lock, timeout, [&] {
        auto it = counts_.find(code);
        return it != counts_.end() && it->second >= n;
    });
}

}  // namespace fake
