// peer_unit: the simulated unit's register image served by a Modbus implementation that is
// not ours, so that the master is tried against slaves we did not write.
//
//   --libmodbus PATH   a libmodbus RTU slave on the serial device PATH: libmodbus receives,
//                      checks and frames; the unit decides what to answer.
//   --qt PATH          the same with Qt SerialBus's RTU server, which ends a frame by the
//                      request's length and drops a fragment older than 3.5 characters.
//   --qt-tcp PORT      Qt SerialBus's Modbus TCP server on the loopback's PORT.
//                      Both print "serving" once their port is open.
//   --backend          the unit alone, for a slave written in another language: one request
//                      message a line on stdin in hex ("01 03 00 A5 00 02": address, function,
//                      data, no checksum), one line on stdout with the response message in
//                      hex, or an empty line when the unit stays silent.

#include "sim/SimUnit.h"

#include <modbus/modbus.h>

#include <QCoreApplication>
#include <QModbusRtuSerialServer>
#include <QModbusTcpServer>
#include <QSerialPort>
#include <QTimer>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using namespace vantrel::sim;

namespace {

const char kUsage[] =
    "usage: peer_unit (--libmodbus PATH [--baud N] | --backend) [options]\n"
    "\n"
    "  --libmodbus PATH   serve the unit as a libmodbus RTU slave (8N1) on PATH\n"
    "  --qt PATH          serve the unit as a Qt SerialBus RTU server (8N1) on PATH\n"
    "  --qt-tcp PORT      serve the unit as a Qt SerialBus Modbus TCP server on 127.0.0.1:PORT\n"
    "  --baud N           the line's speed for --libmodbus and --qt (default 9600)\n"
    "  --backend          requests and answers as hex lines on stdin / stdout\n"
    "  --model NAME       (default Q4200)\n"
    "  --serial N         (default 4242424)\n"
    "  --logger           with the data logger\n"
    "  --address N        slave address 1..247 (default 1)\n"
    "  --ascii            the unit's mode register says ASCII (the framing is the slave's)\n"
    "  --data-bits 7|8    what the unit's data bits register says (default 8)\n"
    "  --still            no flow, so the process values do not move\n";

volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) {
    stopRequested = 1;
}

int Usage(const std::string& problem) {
    std::cerr << "peer_unit: " << problem << "\n" << kUsage;
    return 2;
}

bool IsException(const Message& answer) {
    return answer.size() == 3 && (answer[1] & 0x80);
}

// Register values of a normal read answer: address, function, byte count, values.
void CopyReadValues(const Message& answer, uint16_t start, modbus_mapping_t* map) {
    for (size_t i = 3, reg = start; i + 1 < answer.size() && reg < 0x10000; i += 2, ++reg)
        map->tab_registers[reg] = static_cast<uint16_t>(answer[i] << 8 | answer[i + 1]);
}

int ServeLibmodbus(SimUnit& unit, const std::string& path, int baud) {
    modbus_t* ctx = modbus_new_rtu(path.c_str(), baud, 'N', 8, 1);
    if (!ctx) {
        std::cerr << "peer_unit: " << modbus_strerror(errno) << "\n";
        return 1;
    }
    modbus_set_slave(ctx, unit.Comm().address);
    // A short wait for a request, so that a stop request is seen soon.
    modbus_set_indication_timeout(ctx, 0, 200000);
    if (modbus_connect(ctx) != 0) {
        std::cerr << "peer_unit: unable to open " << path << ": " << modbus_strerror(errno) << "\n";
        modbus_free(ctx);
        return 1;
    }
    // Every holding register, so that libmodbus answers any read the unit answers.
    modbus_mapping_t* map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 0x10000, 0, 0);
    if (!map) {
        std::cerr << "peer_unit: " << modbus_strerror(errno) << "\n";
        modbus_close(ctx);
        modbus_free(ctx);
        return 1;
    }
    const int header = modbus_get_header_length(ctx);
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    while (!stopRequested) {
        const int length = modbus_receive(ctx, query);
        if (length <= 0) {
            // 0: for another slave; -1: no request in time, a signal, or a bad frame.
            if (length < 0 && errno != ETIMEDOUT && errno != EINTR)
                modbus_flush(ctx);
            continue;
        }
        if (length < header + 1 + 2)
            continue;
        const Message message(query, query + length - 2); // without the checksum
        const std::optional<Message> answer = unit.Handle(message);
        if (answer) {
            const uint8_t function = query[header];
            if (IsException(*answer)) {
                modbus_reply_exception(ctx, query, (*answer)[2]);
            } else {
                if (function == MODBUS_FC_READ_HOLDING_REGISTERS)
                    CopyReadValues(
                        *answer, static_cast<uint16_t>(query[header + 1] << 8 | query[header + 2]),
                        map);
                modbus_reply(ctx, query, length, map);
            }
        }
        unit.AnswerSent();
        // A written slave address takes effect with the answer.
        modbus_set_slave(ctx, unit.Comm().address);
    }
    modbus_mapping_free(map);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}

// Qt's server receives, checks and frames, and asks processRequest for the answer to a
// request: on the line, one for its address (or a broadcast, whose answer it does not send),
// and an invalid response is silence; over TCP, one for any unit identifier.
template <typename Server> class QtServer final : public Server {
public:
    explicit QtServer(SimUnit& unit) : unit_(unit) { this->setServerAddress(unit.Comm().address); }

protected:
    QModbusResponse processRequest(const QModbusPdu& request) override {
        Message message;
        message.push_back(this->processesBroadcast() ? 0
                                                     : static_cast<uint8_t>(unit_.Comm().address));
        message.push_back(static_cast<uint8_t>(request.functionCode()));
        const QByteArray data = request.data();
        message.insert(message.end(), data.begin(), data.end());
        const std::optional<Message> answer = unit_.Handle(message);
        unit_.AnswerSent();
        // A written slave address takes effect once this answer is out.
        QTimer::singleShot(0, this, [this] { this->setServerAddress(unit_.Comm().address); });
        if (!answer || answer->size() < 3)
            return QModbusResponse();
        const auto function = static_cast<QModbusPdu::FunctionCode>((*answer)[1] & 0x7F);
        if ((*answer)[1] & 0x80)
            return QModbusExceptionResponse(function,
                                            static_cast<QModbusPdu::ExceptionCode>((*answer)[2]));
        return QModbusResponse(function,
                               QByteArray(reinterpret_cast<const char*>(answer->data() + 2),
                                          static_cast<qsizetype>(answer->size() - 2)));
    }

private:
    SimUnit& unit_;
};

// path: the serial device (RTU, 8N1 at baud); empty: Modbus TCP on the loopback's port.
int ServeQt(SimUnit& unit, const std::string& path, int baud, int port) {
    int argc = 1;
    char name[] = "peer_unit";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::unique_ptr<QModbusServer> server;
    if (path.empty()) {
        server = std::make_unique<QtServer<QModbusTcpServer>>(unit);
        server->setConnectionParameter(QModbusDevice::NetworkAddressParameter, "127.0.0.1");
        server->setConnectionParameter(QModbusDevice::NetworkPortParameter, port);
    } else {
        server = std::make_unique<QtServer<QModbusRtuSerialServer>>(unit);
        server->setConnectionParameter(QModbusDevice::SerialPortNameParameter,
                                       QString::fromStdString(path));
        server->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
        server->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        server->setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
        server->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                       QSerialPort::OneStop);
    }
    if (!server->connectDevice()) {
        std::cerr << "peer_unit: unable to open " << (path.empty() ? std::to_string(port) : path)
                  << ": " << server->errorString().toStdString() << "\n";
        return 1;
    }
    // Whoever started it may wait for this line instead of guessing how long opening takes.
    std::cout << "serving" << std::endl;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, &app, [&app] {
        if (stopRequested)
            app.quit();
    });
    stop.start(100);
    const int status = app.exec();
    server->disconnectDevice();
    return status;
}

std::optional<Message> ParseHex(std::string_view line) {
    Message bytes;
    int high = -1;
    for (char c : line) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c == ' ' || c == '\t' || c == '\r')
            continue;
        else
            return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return bytes;
}

int ServeBackend(SimUnit& unit) {
    std::string line;
    while (!stopRequested && std::getline(std::cin, line)) {
        std::string out;
        if (const std::optional<Message> message = ParseHex(line)) {
            if (const std::optional<Message> answer = unit.Handle(*message)) {
                char hex[4];
                for (uint8_t byte : *answer) {
                    std::snprintf(hex, sizeof hex, "%02X ", byte);
                    out += hex;
                }
                if (!out.empty())
                    out.pop_back();
            }
        }
        std::fputs(out.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        unit.AnswerSent();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    UnitOptions options;
    options.model = Model::Q4200;
    options.serial = 4242424;
    bool still = false, backend = false;
    std::string libmodbusPath, qtPath;
    int qtTcpPort = 0;
    int baud = 9600;
    long long n = 0;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--model") {
            if (!hasValue || !ParseModel(argv[++i], options.model))
                return Usage("unknown model");
        } else if (arg == "--serial") {
            if (!hasValue || !ParseNumber(argv[++i], 0, 0xFFFFFF, n))
                return Usage("serial number must be 0..16777215");
            options.serial = static_cast<uint32_t>(n);
        } else if (arg == "--logger") {
            options.logger = true;
        } else if (arg == "--address") {
            if (!hasValue || !ParseNumber(argv[++i], 1, 247, n))
                return Usage("address must be 1..247");
            options.comm.address = static_cast<uint8_t>(n);
        } else if (arg == "--ascii") {
            options.comm.mode = kModeAscii;
        } else if (arg == "--data-bits") {
            if (!hasValue || !ParseNumber(argv[++i], 7, 8, n))
                return Usage("data bits must be 7 or 8");
            options.comm.dataBits = static_cast<int>(n);
        } else if (arg == "--still") {
            still = true;
        } else if (arg == "--baud") {
            if (!hasValue || !ParseNumber(argv[++i], 1, 1000000, n) || IndexForBaud(int(n)) < 0)
                return Usage("baud must be one of 1200 2400 4800 9600 19200 38400");
            baud = static_cast<int>(n);
        } else if (arg == "--libmodbus") {
            if (!hasValue || !*argv[i + 1])
                return Usage("--libmodbus needs a path");
            libmodbusPath = argv[++i];
        } else if (arg == "--qt") {
            if (!hasValue || !*argv[i + 1])
                return Usage("--qt needs a path");
            qtPath = argv[++i];
        } else if (arg == "--qt-tcp") {
            if (!hasValue || !ParseNumber(argv[++i], 1, 65535, n))
                return Usage("--qt-tcp needs a port 1..65535");
            qtTcpPort = static_cast<int>(n);
        } else if (arg == "--backend") {
            backend = true;
        } else {
            return Usage("unknown argument " + std::string(arg));
        }
    }
    if (int(backend) + int(!libmodbusPath.empty()) + int(!qtPath.empty()) + int(qtTcpPort > 0) != 1)
        return Usage("give one of --libmodbus PATH, --qt PATH, --qt-tcp PORT and --backend");
    options.comm.baudIndex = IndexForBaud(baud);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    SimUnit unit(options);
    if (still)
        unit.SetFlowProfile(0, 0, 60);
    if (backend)
        return ServeBackend(unit);
    if (!qtPath.empty() || qtTcpPort > 0)
        return ServeQt(unit, qtPath, baud, qtTcpPort);
    return ServeLibmodbus(unit, libmodbusPath, baud);
}
