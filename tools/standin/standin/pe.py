"""A minimal Windows image (PE32+) holding nothing but a version resource: the plug-in files the fake installers
lay down, so that the program reads their versions as it reads real ones. Layout: headers, one ".rsrc" section with
the type, name and language levels (an icon type before the version type), one data entry and the version block."""

import struct

_PE_HEADER = 0x40
_OPTIONAL_HEADER = _PE_HEADER + 24
_RAW_DATA = 0x200
_VERSION_BLOCK = _RAW_DATA + 0x60
_DATA_ENTRY = _RAW_DATA + 0x50
_SIGNATURE = _VERSION_BLOCK + 40
_SECTION_RVA = 0x1000
_BLOCK_SIZE = 92


def version_numbers(text: str):
    """"5.3.7" → (5, 3, 7, 0); missing or unreadable parts count as 0, each part is cut to 16 bits."""
    parts = []
    for piece in str(text).split(".")[:4]:
        digits = ""
        for character in piece:
            if not character.isdigit():
                break
            digits += character
        parts.append(int(digits or 0) & 0xFFFF)
    return tuple(parts + [0] * (4 - len(parts)))


def image_with_version(version: str) -> bytes:
    major, minor, build, revision = version_numbers(version)
    data = bytearray(_VERSION_BLOCK + _BLOCK_SIZE)

    def put16(at, value):
        struct.pack_into("<H", data, at, value & 0xFFFF)

    def put32(at, value):
        struct.pack_into("<I", data, at, value & 0xFFFFFFFF)

    section_size = len(data) - _RAW_DATA
    put16(0, 0x5A4D)
    put32(0x3C, _PE_HEADER)
    put32(_PE_HEADER, 0x00004550)
    put16(_PE_HEADER + 4, 0x8664)
    put16(_PE_HEADER + 6, 1)  # one section
    optional_size, directories = 240, 112
    put16(_PE_HEADER + 20, optional_size)
    put16(_OPTIONAL_HEADER, 0x20B)
    put32(_OPTIONAL_HEADER + directories - 4, 16)  # number of data directories
    put32(_OPTIONAL_HEADER + directories + 16, _SECTION_RVA)  # the resource directory
    put32(_OPTIONAL_HEADER + directories + 20, section_size)

    section = _OPTIONAL_HEADER + optional_size
    data[section:section + 5] = b".rsrc"
    put32(section + 8, section_size)
    put32(section + 12, _SECTION_RVA)
    put32(section + 16, section_size)
    put32(section + 20, _RAW_DATA)

    # Type level: icons (3), then versions (16), both leading to the name level.
    put16(_RAW_DATA + 14, 2)
    put32(_RAW_DATA + 16, 3)
    put32(_RAW_DATA + 20, 0x80000020)
    put32(_RAW_DATA + 24, 16)
    put32(_RAW_DATA + 28, 0x80000020)
    put16(_RAW_DATA + 0x20 + 14, 1)  # name level: resource 1
    put32(_RAW_DATA + 0x30, 1)
    put32(_RAW_DATA + 0x34, 0x80000038)
    put16(_RAW_DATA + 0x38 + 14, 1)  # language level: 0x409
    put32(_RAW_DATA + 0x48, 0x409)
    put32(_RAW_DATA + 0x4C, _DATA_ENTRY - _RAW_DATA)
    put32(_DATA_ENTRY, _SECTION_RVA + _VERSION_BLOCK - _RAW_DATA)
    put32(_DATA_ENTRY + 4, _BLOCK_SIZE)

    put16(_VERSION_BLOCK, _BLOCK_SIZE)
    put16(_VERSION_BLOCK + 2, 52)
    for index, character in enumerate("VS_VERSION_INFO"):
        put16(_VERSION_BLOCK + 6 + 2 * index, ord(character))
    put32(_SIGNATURE, 0xFEEF04BD)
    put32(_SIGNATURE + 4, 0x10000)
    put32(_SIGNATURE + 8, major << 16 | minor)
    put32(_SIGNATURE + 12, build << 16 | revision)
    return bytes(data)


def read_version(data: bytes):
    """The file version of an image this module made (for self-tests): "a.b.c", or None."""
    if len(data) < _SIGNATURE + 16 or data[:2] != b"MZ":
        return None
    signature, _, high, low = struct.unpack_from("<IIII", data, _SIGNATURE)
    if signature != 0xFEEF04BD:
        return None
    return f"{high >> 16}.{high & 0xFFFF}.{low >> 16}"
