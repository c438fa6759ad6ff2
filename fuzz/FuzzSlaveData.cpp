// The data strings of a slave's answers and of its saved and network forms:
// any received data block or output-state text decodes or is refused
// without fault, and a slave node of any content reads without fault.
#include <string>

#include "app/SlaveFrameModel.h"
#include "components/Xmlfile.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::TInput input(data, size);
    const std::uint8_t which = input.Byte() % 3;
    const auto type = static_cast<std::int8_t>(input.Byte() % 7);

    TSlaveFrameModel model;
    model.SetDeviceType(type);
    switch (which) {
    case 0: {
        const std::string block = input.Rest();
        if (!model.SetInputData(block)) break;
        // A block that decoded leaves every port's value readable.
        std::vector<std::string> ids;
        model.GetPortIds(ids, true);
        for (const std::string& id : ids) (void)model.GetPortValue(id);
        break;
    }
    case 1: {
        const std::string states = input.Rest();
        if (model.SetOutputStates(states)) (void)model.GetRequestData();
        break;
    }
    default: {
        const bool network = input.Byte() & 1;
        TXMLFile document;
        const std::string text = input.Rest();
        if (text.empty()) break;
        document.LoadFromString(text);
        if (document.u32GetNodeCount() == 0) break;
        try {
            if (network)
                model.ReadNetXML(document[0u]);
            else
                model.ReadXML(document[0u], true);
        } catch (const platform::ConversionError&) {
        } catch (const platform::LibraryError&) {
        }
        (void)model.GetRequestData();
        break;
    }
    }
    return 0;
}
