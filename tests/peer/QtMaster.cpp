// qt_master: Qt SerialBus's Modbus client as the master of one unit, on a serial port (RTU)
// or through a Modbus TCP gateway. Each request argument is carried out in order, and one
// line is printed for each answer.
//
//   qt_master PORT BAUD REQUEST...        RTU, 8N1, unit 1
//   qt_master tcp:HOST:PORT UNIT REQUEST...
//   REQUEST: read:REG:COUNT  write:REG:V1,V2,...  single:REG:V
//
// A read prints its registers ("18 54919"), a write "written", an exception response
// "exception N", no answer "no answer".

#include <QCoreApplication>
#include <QEventLoop>
#include <QModbusRtuSerialClient>
#include <QModbusTcpClient>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <cstdio>
#include <memory>

namespace {

// Turns a finished reply into its output line. ProtocolError means the unit answered with a Modbus
// exception, whose code is read from the raw PDU. Any other error, such as a time-out, prints "no
// answer". A successful read prints each register as unsigned decimal, separated by spaces.
QString AnswerLine(QModbusReply* reply) {
    if (reply->error() == QModbusDevice::ProtocolError)
        return QString("exception %1").arg(static_cast<int>(reply->rawResult().exceptionCode()));
    if (reply->error() != QModbusDevice::NoError)
        return "no answer";
    const QModbusDataUnit unit = reply->result();
    // The raw response's function code tells a read from a write, so the writes of functions 16
    // and 6 both print "written".
    if (reply->rawResult().functionCode() != QModbusPdu::ReadHoldingRegisters)
        return "written";
    QStringList values;
    for (qsizetype i = 0; i < unit.valueCount(); ++i)
        values << QString::number(unit.value(i));
    return values.join(' ');
}

// Waits for the device's state, or for the time-out.
bool WaitForState(QModbusDevice& device, QModbusDevice::State state, int ms) {
    // When the device is already in the wanted state, no stateChanged would come, and the loop
    // would otherwise sit out the whole time-out.
    if (device.state() == state)
        return true;
    QEventLoop loop;
    // Intermediate states, such as connecting, keep the loop running; only the wanted state ends
    // it early.
    QObject::connect(&device, &QModbusDevice::stateChanged, &loop, [&](QModbusDevice::State s) {
        if (s == state)
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // The state after the loop decides the result, whether the signal or the timer ended it.
    return device.state() == state;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // At least four arguments are needed: the program, the port or tcp spec, the baud or unit, and
    // one request.
    if (args.size() < 4) {
        std::fputs("usage: qt_master PORT BAUD REQUEST... | qt_master tcp:HOST:PORT UNIT "
                   "REQUEST...\n",
                   stderr);
        return 2;
    }
    std::unique_ptr<QModbusClient> client;
    int unitId = 1;
    if (args[1].startsWith("tcp:")) {
        // A host that contains colons gives more than three parts and is refused with exit code 2.
        const QStringList parts = args[1].split(':');
        if (parts.size() != 3)
            return 2;
        client = std::make_unique<QModbusTcpClient>();
        client->setConnectionParameter(QModbusDevice::NetworkAddressParameter, parts[1]);
        client->setConnectionParameter(QModbusDevice::NetworkPortParameter, parts[2].toInt());
        // Over TCP the second argument is the unit identifier, not a baud rate; RTU keeps unit 1.
        unitId = args[2].toInt();
    } else {
        client = std::make_unique<QModbusRtuSerialClient>();
        client->setConnectionParameter(QModbusDevice::SerialPortNameParameter, args[1]);
        client->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, args[2].toInt());
        client->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        client->setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
        client->setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                       QSerialPort::OneStop);
    }
    client->setTimeout(1000);
    // With a one-second timeout and no retries, each request is sent once, so a lost answer shows
    // as "no answer".
    client->setNumberOfRetries(0);
    // connectDevice can return before the link is up, so the code waits up to five seconds for
    // ConnectedState.
    if (!client->connectDevice() || !WaitForState(*client, QModbusDevice::ConnectedState, 5000)) {
        std::printf("cannot open %s\n", qPrintable(args[1]));
        return 1;
    }
    // Each request is sent and answered before the next one starts, so the printed lines follow
    // the order of the arguments.
    for (qsizetype i = 3; i < args.size(); ++i) {
        const QStringList request = args[i].split(':');
        // A malformed request ends the run with exit code 2, after the answers printed so far.
        if (request.size() != 3)
            return 2;
        const int reg = request[1].toInt();
        QModbusReply* reply = nullptr;
        if (request[0] == "read") {
            reply = client->sendReadRequest(
                QModbusDataUnit(QModbusDataUnit::HoldingRegisters, reg, request[2].toUShort()),
                unitId);
        } else if (request[0] == "write") {
            QList<quint16> values;
            // "write:34:1,2" writes 1 to register 34 and 2 to register 35.
            for (const QString& v : request[2].split(','))
                values << v.toUShort();
            reply = client->sendWriteRequest(
                QModbusDataUnit(QModbusDataUnit::HoldingRegisters, reg, values), unitId);
        } else {
            // Function 6, write single register, as a raw request.
            QByteArray data;
            // Address and value go big-endian: register 34 and value 258 give 00 22 01 02.
            data.append(char(reg >> 8)).append(char(reg & 0xFF));
            const quint16 value = request[2].toUShort();
            data.append(char(value >> 8)).append(char(value & 0xFF));
            reply = client->sendRawRequest(QModbusRequest(QModbusPdu::WriteSingleRegister, data),
                                           unitId);
        }
        // A null reply means the request could not be sent; it is reported like a missing answer,
        // and the run goes on.
        if (!reply) {
            std::puts("no answer");
            continue;
        }
        // An already finished reply would never emit finished again, so only a pending one is
        // waited for.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QModbusReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        std::puts(qPrintable(AnswerLine(reply)));
        // The flush sends each answer at once to a reader on a pipe, before the next request goes
        // out.
        std::fflush(stdout);
        reply->deleteLater();
    }
    client->disconnectDevice();
    return 0;
}
