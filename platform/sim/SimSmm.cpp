/*
 * Plays the firmware's side of an SMI port write. SmiWrite copies the parameter block, calls
 * VariableService if the port, the command and the block's own address all fit, and then logs the
 * call whether it was answered or not. VariableService works from that copy, fetches name and data
 * over the bus and pokes the status back into memory.
 */
#include "platform/sim/SimSmm.h"

#include "seam/Bytes.h"

namespace {
constexpr size_t kNameLimit = 1024;       // UCS-2 code units the service reads
constexpr uint32_t kDataLimit = 0x10000;  // bytes the service stores
constexpr uint32_t kStatusInvalidParameter = 0x0200;
}  // namespace

void SimSmm::SmiWrite(uint32_t ebx, uint32_t esi, uint16_t dx, uint16_t ax, SimBus& bus) {
    SimSmiCall call{};
    call.ebx = ebx;
    call.esi = esi;
    call.dx = dx;
    call.ax = ax;
    call.onSmiPort = dx == smiPort_;
    for (uint32_t i = 0; i < 80; ++i) call.block[i] = bus.ReadByte(ebx + i);
    // Has to be read before the service runs, because the status overwrites this same dword.
    call.commandWord = bus.Peek32(ebx + 32);
    if (call.onSmiPort && present_ && (ax & 0xFF) == 0xEF && (ax >> 8) == 0x03 && bus.Peek32(ebx + 36) == ebx)
        VariableService(call, bus);
    call.status = bus.Peek32(ebx + 32);
    calls_.push_back(call);
}

void SimSmm::VariableService(SimSmiCall& call, SimBus& bus) {
    const uint8_t* b = call.block.data();
    // Every call that reaches the service uses up one queued answer. A queued success can still
    // turn into the invalid parameter status below.
    uint32_t status = answersUsed_ < answers_.size() ? answers_[answersUsed_++] : 0;
    if ((status & 0xFF00) == 0) {
        SimVariable var;
        for (size_t i = 0; i < 16; ++i) var.guid[i] = b[i];
        uint32_t nameAddress = LoadLe32(b + 16);
        var.attributes = LoadLe32(b + 20);
        uint32_t size = LoadLe32(b + 24);
        uint32_t dataAddress = LoadLe32(b + 28);
        bool terminated = false;
        for (size_t i = 0; i < kNameLimit; ++i) {
            char16_t unit = bus.Peek16(nameAddress + 2 * (uint32_t)i);
            if (unit == 0) {
                terminated = true;
                break;
            }
            var.name.push_back(unit);
            var.nameAscii.push_back((char)(unit & 0xFF));
        }
        if (!terminated || size > kDataLimit) {
            status = kStatusInvalidParameter;
        } else {
            var.data = bus.PeekBytes(dataAddress, size);
            variables_.push_back(std::move(var));
        }
    }
    bus.Poke32(call.ebx + 32, status);
    call.answered = true;
}

const SimVariable* SimSmm::FindVariable(const std::string& nameAscii, const std::array<uint8_t, 16>* guid) const {
    // Storing appends and does not replace, so the search runs backwards to find the newest of
    // several variables with one name.
    for (auto it = variables_.rbegin(); it != variables_.rend(); ++it)
        if (it->nameAscii == nameAscii && (guid == nullptr || it->guid == *guid)) return &*it;
    return nullptr;
}
