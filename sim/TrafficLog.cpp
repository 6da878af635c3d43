/*
 * Writes the simulator's traffic log. Each received frame, sent reply or withheld reply becomes
 * one timestamped line of hex bytes, written by the private line writer. The writer does nothing
 * while no file is open.
 */
#include "sim/TrafficLog.h"

#include <cerrno>
#include <system_error>

namespace sim {

TrafficLog::TrafficLog(const std::string& path)
{
    // An empty path leaves file_ null, so every later call writes nothing; a failed open throws
    // with errno's reason instead.
    if (path.empty())
        return;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_)
        throw std::system_error(errno, std::generic_category(), "traffic log " + path);
}

TrafficLog::~TrafficLog()
{
    if (file_)
        std::fclose(file_);
}

void TrafficLog::received(double timeMs, const std::vector<uint8_t>& frame)
{
    line(timeMs, "RX", frame, "");
}

void TrafficLog::sent(double timeMs, const std::vector<uint8_t>& reply, bool injectedFault, bool collision)
{
    const char* note = injectedFault ? (collision ? " (collision, fault)" : " (fault)")
                                     : (collision ? " (collision)" : "");
    line(timeMs, "TX", reply, note);
}

void TrafficLog::suppressed(double timeMs)
{
    line(timeMs, "TX", {}, "(fault: no reply)");
}

void TrafficLog::line(double timeMs, const char* direction, const std::vector<uint8_t>& bytes,
                      const char* note)
{
    if (!file_)
        return;
    std::fprintf(file_, "%12.3f %s", timeMs, direction);
    for (uint8_t b : bytes)
        std::fprintf(file_, " %02X", b);
    // A line with no bytes, as from suppressed, gets one blank so the note stays apart from the
    // direction, e.g. 12.5 ms gives "      12.500 TX (fault: no reply)"; the notes from sent
    // already begin with their own blank.
    std::fprintf(file_, "%s%s\n", bytes.empty() ? " " : "", note);
    // Flushed per line so that a log survives a killed simulator.
    std::fflush(file_);
}

}  // namespace sim
