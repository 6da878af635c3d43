/*
 * Builds the port listing. Each port the port sources report is described, named by its by-id link
 * where one resolves to it, and given the COM names that reach it. The ports are then sorted and
 * printed as one block of lines each, with a blank line between blocks.
 */
#include "port/PortList.h"

#include "port/PortMap.h"
#include "port/PortState.h"
#include "port/TtyDevice.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

struct ListedPort {
    QString name;   // the stable name where one exists, else the kernel's
    PortDevice device;
    QStringList comNames;
};

QString OrDash(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("-") : value;
}

QString Ids(const SerialPortFacts& facts)
{
    if (!facts.hasIds)
        return QStringLiteral("-");
    // Four lowercase hex digits each; e.g. vendor 0x403 and product 0x6001 give "0403:6001".
    return QStringLiteral("%1:%2").arg(facts.vendorId, 4, 16, QChar('0')).arg(facts.productId, 4, 16, QChar('0'));
}

QString ComNamesText(const ListedPort& port)
{
    // The advice names the port by its listed name, which holds a '/', so it can be given back as
    // --port.
    if (port.comNames.isEmpty())
        return QStringLiteral("none; start the program with --port %1").arg(port.name);
    return port.comNames.join(QStringLiteral(", "));
}

QString Block(const ListedPort& port)
{
    QString text = port.name + '\n';
    text += QStringLiteral("  kernel name  %1\n").arg(port.device.realPath);
    text += QStringLiteral("  description  %1\n").arg(OrDash(port.device.facts.description));
    text += QStringLiteral("  maker        %1\n").arg(OrDash(port.device.facts.manufacturer));
    text += QStringLiteral("  VID:PID      %1\n").arg(Ids(port.device.facts));
    text += QStringLiteral("  COM name     %1\n").arg(ComNamesText(port));
    text += QStringLiteral("  may open     %1\n").arg(MayOpenText(port.device.realPath));
    return text;
}

// Ports reached by a COM name first, in COM order; the others after them by name.
bool ListedBefore(const ListedPort& a, const ListedPort& b)
{
    if (a.comNames.isEmpty() != b.comNames.isEmpty())
        return !a.comNames.isEmpty();
    if (!a.comNames.isEmpty())
        return ComNumber(a.comNames.first()) < ComNumber(b.comNames.first());
    return a.name < b.name;
}

}  // namespace

QString PortListText()
{
    const QList<SerialPortFacts> ports = N2PortSources().ports();
    std::vector<ListedPort> listed;
    for (const SerialPortFacts& facts : ports) {
        PortDevice device = N2DescribeDevice(facts.systemLocation, ports);
        // A path that does not resolve leaves realPath empty; the location the system gave is used
        // instead.
        if (device.realPath.isEmpty())
            device.realPath = facts.systemLocation;
        const QString stableName = N2StableName(device.realPath);
        listed.push_back({stableName.isEmpty() ? device.realPath : stableName, device, N2ComNamesOf(device.realPath)});
    }
    if (listed.empty())
        return QStringLiteral("No serial port found.\n");
    std::sort(listed.begin(), listed.end(), ListedBefore);
    QStringList blocks;
    for (const ListedPort& port : listed)
        blocks.append(Block(port));
    // Each block ends with a newline, so joining them with another leaves one blank line between
    // blocks.
    return blocks.join('\n');
}

QString MayOpenText(const QString& devicePath)
{
    const OpenResult result = MayOpen(devicePath);
    if (result.ok())
        return QStringLiteral("yes");
    return QStringLiteral("no: %1. %2").arg(N2OpenReason(result), N2OpenAdvice(result));
}
