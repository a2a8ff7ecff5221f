// Any datagram: the acceptance test, then the device list's rules on what passed.
#include "discovery/device_record.h"
#include "platform/code_page.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static trelvik::CodePageConverter utf8("UTF-8");
    static trelvik::CodePageConverter gbk("GBK");
    static trelvik::DeviceTable table;
    trelvik::ReplyBlock block;
    if (!trelvik::AcceptReceivedDatagram({data, size}, block))
        return 0;
    table.Add(block, utf8);
    trelvik::DecodeReply(block, 1, gbk);
    if (table.Size() > 1000)
        table.Clear();
    return 0;
}
