#!/usr/bin/env python3
"""trelvin.exe carries the project's version in its version resource (what Windows shows
under Properties > Details) and an icon: reads the PE file's resource tree as Windows does.

usage: version_resource.py TRELVIN.EXE VERSION
"""
import struct
import sys

RT_GROUP_ICON = 14
RT_VERSION = 16


def fail(message):
    print('FAIL: ' + message, file=sys.stderr)
    sys.exit(1)


def resources(image):
    """The resource section's bytes and its relative virtual address."""
    (pe,) = struct.unpack_from('<I', image, 0x3C)
    if image[pe:pe + 4] != b'PE\0\0':
        fail('not a PE file')
    sections, optional_size = struct.unpack_from('<H12xH', image, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        name, _, rva, raw_size, raw = struct.unpack_from('<8sIIII', image, table + 40 * i)
        if name.rstrip(b'\0') == b'.rsrc':
            return image[raw:raw + raw_size], rva
    fail('no resource section')


def entries(rsrc, offset):
    """(id, offset of the child, is a directory) for each entry of a resource directory."""
    named, ids = struct.unpack_from('<12xHH', rsrc, offset)
    for i in range(named + ids):
        ident, child = struct.unpack_from('<II', rsrc, offset + 16 + 8 * i)
        yield ident, child & 0x7FFFFFFF, bool(child & 0x80000000)


def first_data(rsrc, rva, offset):
    """The bytes of the first resource below a directory (name, then language)."""
    for _, child, is_dir in entries(rsrc, offset):
        if is_dir:
            return first_data(rsrc, rva, child)
        data_rva, size = struct.unpack_from('<II', rsrc, child)
        return rsrc[data_rva - rva:data_rva - rva + size]
    fail('an empty resource directory')


def string_value(block, key):
    """The value of one String of the StringFileInfo block, UTF-16 as stored."""
    marker = (key + '\0').encode('utf-16-le')
    at = block.find(marker)
    if at < 0:
        fail(f'no {key} in the version resource')
    at += len(marker)
    at += (-at) % 4  # the value starts on a 32-bit boundary
    end = block.find(b'\0\0', at)
    while (end - at) % 2:
        end = block.find(b'\0\0', end + 1)
    return block[at:end].decode('utf-16-le')


def main():
    path, version = sys.argv[1], sys.argv[2]
    image = open(path, 'rb').read()
    rsrc, rva = resources(image)
    types = {ident: (child, is_dir) for ident, child, is_dir in entries(rsrc, 0)}
    if RT_GROUP_ICON not in types:
        fail('no icon')
    if RT_VERSION not in types:
        fail('no version resource')
    info = first_data(rsrc, rva, types[RT_VERSION][0])
    if info[6:6 + 32] != 'VS_VERSION_INFO\0'.encode('utf-16-le'):
        fail('the version resource is not a VS_VERSION_INFO')
    fixed = info.find(struct.pack('<I', 0xFEEF04BD))
    if fixed < 0:
        fail('no fixed file information')
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from('<4I', info, fixed + 8)
    numbers = [int(n) for n in version.split('.')] + [0]
    words = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
    if (file_ms, file_ls) != words or (product_ms, product_ls) != words:
        fail(f'fixed version {file_ms:#x}.{file_ls:#x}, not {version}')
    for key in ('FileVersion', 'ProductVersion'):
        if string_value(info, key) != version:
            fail(f'{key} is {string_value(info, key)!r}, not {version!r}')
    if string_value(info, 'OriginalFilename') != 'trelvin.exe':
        fail('OriginalFilename is not trelvin.exe')
    print('ok')


main()
