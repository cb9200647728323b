#!/usr/bin/env python3
"""Writes the demo flash images next to this script: spi_image.bin and nor_image.bin
for demo/board.ini, spi_image.hex and nor_image.srec for demo/board2.ini.

The images are small on purpose: a few pages of recognisable data, with one blank
(all 0xFF) page in each so that the programmers' page skipping shows in the log. The
HEX file has two regions above 16 MiB (the W25Q256JV's 4-byte addresses); the S-record
file crosses the S29GL064N-T's boundary between its 64 KiB and 8 KiB boot sectors.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def text_block(title, size):
    data = bytearray(title.encode('ascii'))
    data += bytes(range(256)) * ((size - len(data)) // 256 + 1)
    return data[:size]


def spi_image():
    # 4 KiB: 16 pages of 256 bytes; page 5 is blank.
    data = text_block('Pinloom demo SPI flash image (M25PX16)\n', 4096)
    data[5 * 256:6 * 256] = b'\xff' * 256
    return bytes(data)


def nor_image():
    # 8 KiB = 4096 words, low byte first; write-buffer page 3 (words 48-63) is blank.
    words = [((i * 0x9E37) ^ (i >> 3)) & 0xFFFF for i in range(4096)]
    title = 'Pinloom demo NOR flash image (S29GL128N, word mode)\n'.encode('ascii')
    data = bytearray()
    for w in words:
        data += bytes((w & 0xFF, w >> 8))
    data[:len(title)] = title
    data[48 * 2:64 * 2] = b'\xff' * 32
    return bytes(data)


def intel_hex(regions):
    """Intel HEX: an extended linear address record per 64 KiB, 16 data bytes a line."""
    def record(kind, address, data):
        body = bytes((len(data), address >> 8, address & 0xFF, kind)) + data
        return ':%s%02X\n' % (body.hex().upper(), -sum(body) & 0xFF)
    text, upper = '', None
    for address, data in regions:
        for at in range(0, len(data), 16):
            a = address + at
            if a >> 16 != upper:
                upper = a >> 16
                text += record(4, 0, upper.to_bytes(2, 'big'))
            text += record(0, a & 0xFFFF, data[at:at + 16])
    return text + record(1, 0, b'')


def s_records(regions):
    """Motorola S-record: an S0 header, S2 data records (24-bit addresses, 32 bytes a
    line), closed by S8."""
    def record(kind, address, width, data):
        body = bytes((width + len(data) + 1,)) + address.to_bytes(width, 'big') + data
        return 'S%d%s%02X\n' % (kind, body.hex().upper(), ~sum(body) & 0xFF)
    text = record(0, 0, 2, b'Pinloom demo')
    for address, data in regions:
        for at in range(0, len(data), 32):
            text += record(2, address + at, 3, data[at:at + 32])
    return text + record(8, 0, 3, b'')


def spi_hex():
    # Two regions of the W25Q256JV above 16 MiB: 6 KiB across a 4 KiB sector boundary,
    # and 1 KiB near the end of the part.
    first = text_block('Pinloom demo SPI image, region 1 (W25Q256JV)\n', 6144)
    last = text_block('Pinloom demo SPI image, region 2\n', 1024)
    return intel_hex([(0x01010800, first), (0x01FFF000, last)])


def nor_srec():
    # 12 KiB from 4 KiB below the S29GL064N-T's first 8 KiB boot sector (0x7F0000).
    return s_records([(0x7EF000, text_block('Pinloom demo NOR image (S29GL064N-T)\n', 12288))])


if __name__ == '__main__':
    for name, content in (('spi_image.bin', spi_image()), ('nor_image.bin', nor_image()),
                          ('spi_image.hex', spi_hex().encode()),
                          ('nor_image.srec', nor_srec().encode())):
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(content)
