// The list after --address: numbers and ranges in the order given, and each refusal in words.
#include "poll/AddressList.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressList, NumbersAndRangesInTheOrderGiven)
{
    // Each case pairs a list with the addresses it must yield; an empty vector marks "1-255",
    // whose 255 numbers are not written out.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"7", {7}},
        {"1,5,17-20", {1, 5, 17, 18, 19, 20}},
        {"20,3-4,1", {20, 3, 4, 1}},
        {"1, 5 ,9 - 10", {1, 5, 9, 10}},
        {"255", {255}},
        {"1-255", {}},
        {"9-9", {9}},
    };
    for (const auto& [text, expected] : cases) {
        const AddressList list = ParseAddressList(text);
        // An accepted list leaves problem empty; spaces around items and dashes are allowed, as in
        // "1, 5 ,9 - 10" giving 1, 5, 9, 10.
        EXPECT_TRUE(list.problem.isEmpty()) << text << ": " << list.problem.toStdString();
        // Only the count is checked here: "1-255" must give 255 addresses.
        if (expected.empty())
            EXPECT_EQ(list.addresses.size(), 255u) << text;
        else
            EXPECT_EQ(list.addresses, expected) << text;
    }
}

TEST(AddressList, EachRefusalSaysWhy)
{
    // The expected words need only appear somewhere in the message; only the first two cases spell
    // out its opening, "--address '<list>': ".
    const std::pair<const char*, const char*> cases[] = {
        {"", "--address '': an empty item"},
        {"1,,5", "--address '1,,5': an empty item"},
        {"1,5,", "an empty item"},
        {",1", "an empty item"},
        {"1,5,1", "address 1 is listed twice"},
        {"3-6,5", "address 5 is listed twice"},
        {"1-3,2-4", "address 2 is listed twice"},
        {"20-17", "the range 20-17 runs backwards; write 17-20"},
        {"0", "0 is not an address: addresses run from 1 to 255"},
        {"256", "256 is not an address"},
        {"250-300", "300 is not an address"},
        {"0-3", "0 is not an address"},
        {"-5", "'-5' is neither an address nor a range"},
        {"1-", "'1-' is neither"},
        {"1-2-3", "'1-2-3' is neither"},
        {"+5", "'+5' is neither"},
        {"0x10", "'0x10' is neither"},
        {"5.0", "'5.0' is neither"},
        {"one", "'one' is neither"},
        {"1;2", "'1;2' is neither"},
        {"99999999999", "is neither"},
    };
    for (const auto& [text, words] : cases) {
        const AddressList list = ParseAddressList(text);
        // A refused list yields no addresses at all, not the part read before the fault: "1,5,1"
        // gives none, though 1 and 5 were fine.
        EXPECT_TRUE(list.addresses.empty()) << text;
        EXPECT_TRUE(list.problem.contains(words)) << text << ": " << list.problem.toStdString();
        // Every refusal is a sentence ending in a full stop.
        EXPECT_TRUE(list.problem.endsWith('.')) << list.problem.toStdString();
    }
}

}  // namespace
