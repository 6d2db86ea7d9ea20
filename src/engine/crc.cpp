/*
 * crc.cpp -- CRC-16/CCITT-FALSE, one table lookup per byte.
 */
#include "crc.h"

// Computes a block's checksum with a 256-entry table that the first call builds and later calls
// reuse.
static uint16_t crc16_table[256];
static int crc16_ready;

static void CRC16_BuildTable(void)
{
    for (int i = 0; i < 256; i++) {
        uint16_t crc = (uint16_t)(i << 8);
        for (int bit = 0; bit < 8; bit++)
            crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        crc16_table[i] = crc;
    }
    crc16_ready = 1;
}

uint16_t CRC16_Block(const void *data, size_t length)
{
    const unsigned char *p = (const unsigned char *)data;
    uint16_t crc = 0xFFFF;

    if (!crc16_ready)
        CRC16_BuildTable();
    // The high byte of crc, mixed with the next input byte, selects the entry; an empty block
    // yields 0xFFFF.
    while (length--)
        crc = (uint16_t)((crc << 8) ^ crc16_table[((crc >> 8) ^ *p++) & 0xFF]);
    return crc;
}
