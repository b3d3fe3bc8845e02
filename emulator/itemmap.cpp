/*
 * Describes the modem's item memory by number. ItemSize gives each item's fixed byte count, 0 for
 * any length, or -1 when absent. DefaultItems and StoreItem both rely on ItemSize. DefaultItems
 * creates a zeroed entry for every fixed-size item and then sets the factory values. StoreItem
 * writes into that map in place, so a fixed-size item keeps its length across writes.
 */
#include "emulator/itemmap.h"

#include <algorithm>
#include <string>

namespace emu {

int ItemSize(uint8_t item)
{
    switch (item) {
    case 0: return 1;
    case 1: case 2: case 4: return 0;
    case 3: return 2;
    case 64: return 2;
    case 65: case 66: return 1;
    case 67: return 242;
    case 68: case 69: case 70: case 71: return 1;
    case 192: case 193: return 4;
    case 194: case 195: return 1;
    case 196: return 4;
    case 197: case 198: return 8;
    case 199: return 4;
    case 200: case 201: return 16;
    case 202: case 203: case 204: case 205: return 1;
    case 214: return 2;
    case 215: return 1;
    // Items 206 to 213 are eight 64-byte entries; every number not listed, the command item 72
    // included, gives -1.
    default: return item >= 206 && item <= 213 ? 64 : -1;
    }
}

bool StoreItem(std::map<uint8_t, bytes> &items, uint8_t item, const bytes &value)
{
    const int size = ItemSize(item);
    // A fixed-size item accepts a shorter value; a size-0 item accepts any length.
    if (size < 0 || (size > 0 && int(value.size()) > size)) return false;
    if (size == 0)
        items[item] = value;
    else
        std::copy(value.begin(), value.end(), items[item].begin());
    return true;
}

static bytes Text(const std::string &text) { return bytes(text.begin(), text.end()); }

std::map<uint8_t, bytes> DefaultItems()
{
    std::map<uint8_t, bytes> items;
    // The counter is an int so the loop can reach 256 and stop; a uint8_t would wrap.
    for (int item = 0; item < 256; ++item)
        if (ItemSize(uint8_t(item)) > 0) items[uint8_t(item)] = bytes(ItemSize(uint8_t(item)), 0);

    // Items 1, 2 and 4 have size 0 and get no zeroed entry in the loop, so they are assigned here.
    items[0] = {0x01};
    items[1] = Text("LRW485");
    items[2] = {0x20, 0x24, 0x03, 0x15};
    items[3] = {0x02, 0x01};
    items[4] = Text("LoRaWAN RS-485 modem v1.0");
    items[69] = {85};
    // Little-endian: 0x0000EA60 is 60000.
    items[192] = {0x60, 0xEA, 0x00, 0x00}; // 60000 ms
    items[193] = {0x13, 0x00, 0x00, 0x00};
    items[194] = {1}; // OTAA
    items[195] = {0}; // class A
    items[196] = {0x2A, 0x1F, 0x01, 0x26};
    items[197] = {0x70, 0xB3, 0xD5, 0x7E, 0xD0, 0x00, 0x12, 0x34};
    items[198] = {0x70, 0xB3, 0xD5, 0x7E, 0xD0, 0x00, 0xAB, 0xCD};
    // Little-endian 0x04D2 is 1234.
    items[199] = {0xD2, 0x04, 0x00, 0x00}; // 1234
    items[200] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                  0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
    items[201] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    items[203] = {85};
    // Script row 0: every 60 s, 100 ms timeout, an 8-byte MODBUS read of ten registers.
    const bytes row0 = {0x3C, 0x00, 0x64, 0x08, 0x00, 0x00, 0x00,
                        0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
    // The 15-byte row fills the start of item 206's 64 bytes and the rest stays zero; its last two
    // bytes are the CRC of the MODBUS request, low byte first as Crc16 gives it.
    std::copy(row0.begin(), row0.end(), items[206].begin());
    // Little-endian 0x003C is 60.
    items[214] = {0x3C, 0x00}; // 60 minutes
    return items;
}

} // namespace emu
