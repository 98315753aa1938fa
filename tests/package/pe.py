"""Reads the resources of a built Windows program (PE file), as Explorer and
the loader do: the version resource's fixed numbers and strings, the
embedded manifest and the sizes in each icon group. Only what the tests
read back is parsed; anything malformed raises ValueError."""

import struct

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24


class PeFile:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError(f"{path}: no MZ header")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", d, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", d, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from("<I", d, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        raise ValueError(f"address {rva:#x} is in no section")

    def _entries(self, directory):
        d = self.data
        base = self.offset(self.resource_rva)
        at = base + directory
        named, numbered = struct.unpack_from("<HH", d, at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", d, at + 16 + 8 * i)
            yield name, target

    def resources(self, kind):
        """{(id, language): bytes} of every resource of one type with a
        numeric id."""
        base = self.offset(self.resource_rva)
        found = {}
        for name, target in self._entries(0):
            if name != kind:
                continue
            for ident, languages in self._entries(target & 0x7FFFFFFF):
                for language, leaf in self._entries(languages & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(rva)
                    found[(ident, language)] = self.data[start:start + size]
        return found

    def one(self, kind):
        found = self.resources(kind)
        if len(found) != 1:
            raise ValueError(f"{len(found)} resources of type {kind}, not one")
        return next(iter(found.items()))


def version_info(blob):
    """The fixed file info's numbers and the strings of every string table
    of a VS_VERSIONINFO: {"FileVersion": (1, 1, 5, 0), ..., "strings":
    {"041104B0": {"ProductName": "MOJIKA", ...}}, "translation": [...]}"""

    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        key_start = at + 6
        key_end = key_start
        while blob[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = blob[key_start:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        children_at = (value_at + value_bytes + 3) & ~3
        children = []
        child = children_at
        while child < at + length:
            children.append(node(child))
            child = (child + children[-1]["length"] + 3) & ~3
        return {"key": key, "length": length, "kind": kind,
                "value": blob[value_at:value_at + value_bytes], "children": children}

    root = node(0)
    if root["key"] != "VS_VERSION_INFO":
        raise ValueError("not a VS_VERSIONINFO")
    fixed = struct.unpack_from("<13I", root["value"])
    if fixed[0] != 0xFEEF04BD:
        raise ValueError("no VS_FIXEDFILEINFO")

    def quad(high, low):
        return (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    result = {"FileVersion": quad(fixed[2], fixed[3]), "ProductVersion": quad(fixed[4], fixed[5]),
              "strings": {}, "translation": []}
    for block in root["children"]:
        if block["key"] == "StringFileInfo":
            for table in block["children"]:
                result["strings"][table["key"]] = {
                    s["key"]: s["value"].decode("utf-16-le").rstrip("\0") for s in table["children"]}
        elif block["key"] == "VarFileInfo":
            for var in block["children"]:
                words = var["value"]
                result["translation"] += [struct.unpack_from("<HH", words, i)
                                          for i in range(0, len(words), 4)]
    return result


def icon_group(blob):
    """The images of a GRPICONDIR: [(width, height, colours, bits, id)],
    256 for a width or height stored as 0."""
    reserved, kind, count = struct.unpack_from("<HHH", blob, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon group")
    images = []
    for i in range(count):
        width, height, colours, _, _, bits, _, ident = struct.unpack_from("<BBBBHHIH", blob, 6 + 14 * i)
        images.append((width or 256, height or 256, colours, bits, ident))
    return images
