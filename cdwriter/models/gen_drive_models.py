#!/usr/bin/env python3
"""Generates DriveModelTables.cpp from DriveModelList.txt and ModelClasses.txt.

Usage: gen_drive_models.py <DriveModelList.txt> <ModelClasses.txt> <output.cpp>

A malformed line, a group whose key count is wrong, a key longer than 16 characters or a
key that two rows share stops the build with the line in question.
"""
import re
import sys

TABLES = {"recorder": "RecorderModelTable", "reader": "ReaderModelTable", "transporter": "TransporterModelTable"}

CLASSES = {
    "cdrom": "CDRomDevice",
    "reader2": "GenericReader2",
    "reader": "Reader",
    "mmc": "Mmc",
    "dvd": "Dvd",
    "setc": "VendorSetC",
    "seta": "VendorSetA",
    "setb": "VendorSetB",
    "m0700": "Model0700",
    "m1300": "Model1300",
}

# Switch name -> (field, {value: C++ initialiser}); the first value is the default.
SWITCHES = {
    "variant": ("Variant", {v: "TReaderVariant::" + v for v in "MABCDEFGH"}),
    "reader": ("Variant", {v: "TReaderVariant::" + v for v in "MABCDEFGH"}),
    "qfix": ("QFix", {"none": "TQFix::None", "always": "TQFix::Always", "layout": "TQFix::Layout"}),
    "flush": ("Flush", {"base": "TFlushKind::Base", "plain": "TFlushKind::Plain", "wait": "TFlushKind::Wait",
                        "bare": "TFlushKind::Bare"}),
    "underrun": ("Underrun", {"base": "TUnderrunKind::Base", "page30": "TUnderrunKind::Page30"}),
    "write": ("Write", {"base": "TWriteKind::Base", "x": "TWriteKind::VendorE1", "e": "TWriteKind::VendorDao"}),
    "rawprep": ("RawPrepAlways", {"raw": "false", "always": "true"}),
    "tray": ("VendorTray", {"start": "false", "e7": "true"}),
    "audio": ("CddaAudio", {"read10": "false", "cdda": "true"}),
    "readparams": ("ReadParamsDataOnly", {"all": "false", "data": "true"}),
    "sessions": ("FirstSessionCount", {"shared": "false", "first": "true"}),
    "speed": ("Speed", {"table": "TSpeedKind::Table", "flag": "TSpeedKind::Flag", "twofour": "TSpeedKind::TwoFour",
                        "page31": "TSpeedKind::Page31"}),
    "fix": ("RawFix", {"swapaudio": "TRawFixKind::SwapAudio", "descramble": "TRawFixKind::Descramble"}),
    "dao": ("Dao", {"toc": "TDaoKind::Toc", "tracks": "TDaoKind::Tracks"}),
    "erase": ("EraseBlank", {"none": "false", "blank": "true"}),
}

FIELD_ORDER = ["Variant", "QFix", "QFixFrom", "Flush", "Underrun", "Write", "RawPrepAlways", "VendorTray",
               "CddaAudio", "ReadParamsDataOnly", "FirstSessionCount", "Speed", "RawFix", "Dao", "EraseBlank"]


def fail(path, number, why):
    sys.exit(f"{path}:{number}: {why}")


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def read_list(path):
    rows = {t: [] for t in TABLES}
    seen = {}
    group = None  # (table, id, count, first line)

    def close(number):
        if group and sum(1 for r in rows[group[0]] if r[1] == group[1]) != group[2]:
            fail(path, group[3], f"model {group[1]:04X} announces {group[2]} keys")

    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            m = re.fullmatch(r'(\w+) ([0-9A-F]{4}) \((\d+)\)', line)
            if m:
                close(number)
                if m.group(1) not in TABLES:
                    fail(path, number, "unknown table")
                group = (m.group(1), int(m.group(2), 16), int(m.group(3)), number)
                continue
            m = re.fullmatch(r'(\w+) ([0-9A-F]{4}) "([^"]*)"', line)
            if not m or not group or (m.group(1), int(m.group(2), 16)) != group[:2]:
                fail(path, number, "not a key of the open group")
            key = m.group(3)
            if not key or len(key) > 16 or any(ord(c) < 32 or ord(c) > 126 for c in key):
                fail(path, number, "a key is 1-16 printable ASCII characters")
            folded = key.upper()
            if folded in seen:
                fail(path, number, f"key {key!r} already on line {seen[folded]}")
            seen[folded] = number
            rows[m.group(1)].append((key, int(m.group(2), 16)))
    close(None)
    return rows


def read_classes(path):
    models = []
    line_re = re.compile(r'([0-9A-F]{4}) (\d+) "([^"]*)" (\S+) (\S+) (\S+) (\d+) (\d+) (\d+) (\w+)((?: \S+)*)')
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            m = line_re.fullmatch(line)
            if not m:
                fail(path, number, "malformed line")
            mid, keys, first, wflags, mask, windex, rflags, raw, rindex, cls, switches = m.groups()
            if cls not in CLASSES:
                fail(path, number, f"unknown class {cls}")
            model = {"ModelId": int(mid, 16), "KeyCount": int(keys), "FirstKey": first, "Class": CLASSES[cls],
                     "ReaderFlags": int(rflags), "RawReadBlockLength": int(raw), "HighestReadSpeed": int(rindex)}
            if wflags == "-":
                model.update(WriteFlags=0, WriteSpeedMask=0, LowestWriteSpeed=0, HighestWriteSpeed=0)
            else:
                lo, _, hi = windex.partition("-")
                model.update(WriteFlags=int(wflags), WriteSpeedMask=int(mask, 16), LowestWriteSpeed=int(lo),
                             HighestWriteSpeed=int(hi))
            for name, (field, values) in SWITCHES.items():
                model.setdefault(field, next(iter(values.values())))
            model["QFixFrom"] = "nullptr"
            for switch in switches.split():
                name, _, value = switch.partition("=")
                if name == "qfixfrom":
                    model["QFixFrom"] = c_string(value)
                    continue
                if name not in SWITCHES or value not in SWITCHES[name][1]:
                    fail(path, number, f"unknown switch {switch}")
                field, values = SWITCHES[name]
                model[field] = values[value]
            models.append(model)
    ids = [m["ModelId"] for m in models]
    if len(ids) != len(set(ids)):
        sys.exit(f"{path}: a model id stands twice")
    return sorted(models, key=lambda m: m["ModelId"])


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    rows = read_list(sys.argv[1])
    models = read_classes(sys.argv[2])
    out = ["// Generated by gen_drive_models.py from DriveModelList.txt and ModelClasses.txt; do not edit.",
           '#include "models/DriveModelTables.h"', "", "#include <algorithm>", ""]
    for table, name in TABLES.items():
        out.append(f"const DriveModelRow {name}[] = {{")
        for key, model in rows[table]:
            out.append(f"    {{{c_string(key)}, 0x{model:04X}}},")
        out.append('    {"", 0},')
        out.append("};")
        out.append("")
    out.append("const TModelCapability ModelCapabilities[] = {")
    for m in models:
        values = [f"0x{m['ModelId']:04X}", str(m["KeyCount"]), c_string(m["FirstKey"]), "TModelClass::" + m["Class"],
                  str(m["WriteFlags"]), f"0x{m['WriteSpeedMask']:X}", str(m["LowestWriteSpeed"]),
                  str(m["HighestWriteSpeed"]), str(m["ReaderFlags"]), str(m["RawReadBlockLength"]),
                  str(m["HighestReadSpeed"])] + [m[f] for f in FIELD_ORDER]
        out.append("    {" + ", ".join(values) + "},")
    out.append("};")
    out.append(f"const size_t ModelCapabilityCount = {len(models)};")
    out.append("")
    out.append("const TModelCapability* FindModelCapability(uint16_t ModelId) {")
    out.append("  const TModelCapability* End = ModelCapabilities + ModelCapabilityCount;")
    out.append("  const TModelCapability* Found = std::lower_bound(ModelCapabilities, End, ModelId,")
    out.append("      [](const TModelCapability& C, uint16_t Id) { return C.ModelId < Id; });")
    out.append("  return Found != End && Found->ModelId == ModelId ? Found : nullptr;")
    out.append("}")
    with open(sys.argv[3], "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
