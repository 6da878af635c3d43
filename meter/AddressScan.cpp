/*
 * Walks the addresses from FirstAddress up or from LastAddress down. At each one it asks beforeTry
 * and then sends two identifies, and it stops at the first address that confirms both.
 */
#include "meter/AddressScan.h"

#include "codecs/NumberText.h"
#include "meter/MeterSteps.h"
#include "protocol/Wn2.h"

bool AnswersTwice(int address)
{
    const N2SendAtOnce sendAtOnce;
    // The && sends the second identify only when the first one was confirmed.
    return Identify(address).confirmed() && Identify(address).confirmed();
}

ScanResult ScanAddresses(ScanOrder order, const std::function<bool(int address)>& beforeTry)
{
    const bool increasing = order == ScanOrder::Increasing;
    const int step = increasing ? 1 : -1;
    // The loop ends when the address leaves the range in either direction.
    for (int address = increasing ? FirstAddress : LastAddress; address >= FirstAddress && address <= LastAddress;
         address += step) {
        if (!beforeTry(address))
            return {ScanResult::Stopped, 0};
        if (AnswersTwice(address))
            return {ScanResult::Found, address};
    }
    return {ScanResult::NotFound, 0};
}
