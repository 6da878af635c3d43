#pragma once
// The poller's list of meter addresses as typed after --address: numbers and ranges separated
// by commas ("1,5,17-20"), read in the order given.

#include <QString>

#include <vector>

struct AddressList {
    std::vector<int> addresses;   // in the order given, each once
    QString problem;              // why the text is refused (one sentence); empty when it is not
};

AddressList ParseAddressList(const QString& text);
