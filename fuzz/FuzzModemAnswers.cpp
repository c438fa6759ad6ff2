// The answers of the master radio modem and of a slave's safe-mode request:
// any text is classified, parsed or refused without fault, and a frequency
// read from an answer is written back as the same text.
#include <string>

#include "app/SafeModeSettings.h"
#include "core/RadioTables.h"
#include "fuzz/FuzzSupport.h"
#include "tools/ChannelSelectorModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::TInput input(data, size);
    const auto baseType = static_cast<std::int8_t>(input.Byte() % 7);
    const std::string answer = input.Rest();

    (void)TChannelSelectorModel::GetModemAnswerType(answer);
    std::uint32_t rssi = 0;
    (void)TChannelSelectorModel::ParseRssiAnswer(answer, rssi);
    std::uint32_t frequency = 0;
    if (TChannelSelectorModel::ParseFrequencyAnswer(answer, frequency)) {
        fuzz::Check(frequency != 0, "a read frequency is not zero");
        // Three digits of megahertz: below 100 MHz the text has a leading zero
        // that the written form drops.
        if (frequency < 100000000) return 0;
        std::uint32_t again = 0;
        fuzz::Check(TChannelSelectorModel::ParseFrequencyAnswer("SL:" + GetFrequencyText(frequency) + " MHz", again) &&
                        again == frequency,
                    "a frequency reads back from its text", answer);
    }

    TSafeModeAnswer decoded;
    if (TSafeModeExchange::DecodeAnswer(answer, baseType, decoded)) {
        fuzz::Check(decoded.Mode <= 4, "a decoded safe mode is 0 to 4");
        (void)decoded.Time();
    }
    return 0;
}
