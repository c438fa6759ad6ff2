// The protocol library on its own: a program that links every object of it
// with Qt Core, zlib and threads only (a use of the widget libraries would
// leave it unlinked), and reads an XML document with it.
#include <cstdio>
#include <string>

#include "components/VarixProtocolDataPacket.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

int main()
{
    TXMLFile document;
    document.LoadFromString("<SLAVE>\r\n<SLAVE_ADDRESS>12</SLAVE_ADDRESS>\r\n</SLAVE>\r\n");
    const TXMLNode* slave = document.GetNode("SLAVE", false);
    if (!slave || slave->i32GetAttributeValue("SLAVE_ADDRESS", "-1") != 12) {
        std::fprintf(stderr, "the XML document did not read back\n");
        return 1;
    }
    TVarixProtocolDataPacket frame;
    frame.vClear();
    std::printf("protocol library linked alone; frame command %u\n", static_cast<unsigned>(frame.u8Command));
    return 0;
}
