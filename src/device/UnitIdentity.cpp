/*
 * Reads what a unit tells about itself over Modbus and turns it into a model name.
 * ReadSerialNumber comes first and shows whether anything answers; ReadIdentityAfterSerial then
 * reads model code, variant and version, and asks for the logger register. A refusal of that
 * register means a unit without a logger, while any other failure leaves the model unknown.
 * Register bytes are put together least significant first.
 */
#include "device/UnitIdentity.h"

#include "common/Device.h"
#include "modbus/ModbusResult.h"

namespace vantrel::device {

namespace {

// The first byte is the lowest: bytes {0x34, 0x12} with count 2 give 0x1234, since the loop starts
// at the last byte and shifts each earlier one in below it.
uint64_t FromBytes(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

constexpr uint16_t kModelCodeRegister = 160;
constexpr uint16_t kVariantRegister = 173;
constexpr uint16_t kVersionRegister = 162;
// A unit without a data logger refuses this register.
constexpr uint16_t kLoggerRegister = 8208;

} // namespace

std::string ModelCodeText(uint32_t code) {
    return code < 1000 ? PaddedDigits(code, 3) : std::to_string(code);
}

std::string ModelName(uint32_t code, char variant, bool hasLog) {
    std::string model = "R" + ModelCodeText(code) + "-" + std::string(1, variant);
    if (hasLog)
        model += "-HX";
    // The check comes after the logger suffix, so R2121-P without a logger keeps its own name.
    if (model == "R2121-P-HX")
        model = "Q4200";
    return model;
}

modbus::Reply ReadSerialNumber(modbus::TModThread& worker, uint8_t address, int32_t& serial) {
    modbus::Reply reply =
        worker.Transact({false, address, kSerialNumberRegister, kSerialNumberBytes, nullptr});
    // On a failed read serial is not touched, so the caller's value, such as UnitIdentity's -1,
    // stays.
    if (reply.Done())
        serial = static_cast<int32_t>(FromBytes(reply.values.data(), kSerialNumberBytes));
    return reply;
}

IdentityRead ReadIdentityAfterSerial(modbus::TModThread& worker,
                                     const std::function<uint8_t()>& address, UnitIdentity& unit) {
    uint8_t codeBytes[8] = {}, variantBytes[8] = {}, versionBytes[8] = {};
    // The && chain stops at the first read that fails, so later registers are not asked for.
    const bool read = worker.ReadRegisters(codeBytes, address(), kModelCodeRegister, 2) ==
                          modbus::kTransactionDone &&
                      worker.ReadRegisters(variantBytes, address(), kVariantRegister, 1) ==
                          modbus::kTransactionDone &&
                      worker.ReadRegisters(versionBytes, address(), kVersionRegister, 3) ==
                          modbus::kTransactionDone;
    if (!read)
        return IdentityRead::NoUnit;
    unit.code = static_cast<uint32_t>(FromBytes(codeBytes, 2));
    unit.variant = static_cast<char>(variantBytes[0]);
    unit.version = static_cast<int32_t>(FromBytes(versionBytes, 3));
    // Only whether this read succeeds is kept; its four bytes are dropped.
    const modbus::Reply logger = worker.Transact({false, address(), kLoggerRegister, 4, nullptr});
    unit.hasLog = logger.Done();
    // A unit without a logger refuses the register; one that did not answer at all (or
    // answered garbled) has told nothing, and a model guessed from that would be wrong.
    if (!unit.hasLog && logger.result != modbus::ReadingNotPossible)
        return IdentityRead::ModelNotTold;
    // The model is set only here, so after ModelNotTold the code, variant and version are new
    // while the model keeps its former value.
    unit.model = ModelName(unit.code, unit.variant, unit.hasLog);
    return IdentityRead::Identified;
}

} // namespace vantrel::device
