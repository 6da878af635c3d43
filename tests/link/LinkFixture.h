#pragma once
// Installs an open FakeLine under the link for one test and restores the previous line after it.

#include "protocol/LinkTrace.h"
#include "protocol/Wn2.h"
#include "tests/support/FakeLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Puts a sink on the link's trace hook for its life, then the one before it back.
class TraceSinkInstalled {
public:
    explicit TraceSinkInstalled(LinkTraceSink* sink) : previous_(N2SetTraceSink(sink)) {}
    ~TraceSinkInstalled() { N2SetTraceSink(previous_); }
    TraceSinkInstalled(const TraceSinkInstalled&) = delete;
    TraceSinkInstalled& operator=(const TraceSinkInstalled&) = delete;

private:
    LinkTraceSink* previous_;
};

class FakeLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = N2UseLine(&line_);
        ASSERT_EQ(N2OpenPort("COM1", 9600), 1);
        line_.clearLog();
    }
    void TearDown() override { N2UseLine(previous_); }

    FakeLine line_;
    uint8_t reply_[256] = {};

private:
    SerialLine* previous_ = nullptr;
};
