/*
 * crc.h -- CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF, no
 * reflection, no final xor), the default hash of the hash tables.
 */
#ifndef CRC_H
#define CRC_H

#include <stddef.h>
#include <stdint.h>

uint16_t CRC16_Block(const void *data, size_t length);

#endif
