"""Writes a consistent sample catalogue from a short description (README.md, "Sample catalogues"): the catalogue the
service answers, a file list and product details per product, the file contents themselves (deterministic bytes
with their real CRC-32C), pictures, automatic downloads, fake installers and the self-update's setup program.

Addresses are written with two placeholders that the stand-in replaces when it answers: "{{base}}" (the stand-in
itself) and "{{blobs}}" (where the file contents are served: the stand-in, or another server of the same folder).
The command form passes --base-url to write finished addresses instead."""

import base64
import datetime
import hashlib
import json
import os
import pathlib
import shutil
from typing import Dict, List, Optional, Tuple

import crcmod.predefined

from . import art, pe

BASE = "{{base}}"
BLOBS = "{{blobs}}"
APPLICATION_VERSION = "3.1.3"
DEFAULT_STAMP = 1700000000
SETUP_NAME = "talmo-nimbra-setup.exe"  # the self-update's setup program, wherever it is served
_CHUNK = 1 << 20

# crcmod's C extension; a pure-Python CRC over large files would take minutes.
_crc32c = crcmod.predefined.mkCrcFun("crc-32c")


class DescriptionError(ValueError):
    pass


def crc32c(data: bytes, crc: int = 0) -> int:
    return _crc32c(data, crc)


def content_bytes(seed: str, size: int, offset: int = 0) -> bytes:
    """Deterministic bytes of a generated file: independent 1 MiB pieces, so a large file is made piece by piece."""
    pieces = []
    position = offset
    end = offset + size
    while position < end:
        index, inside = divmod(position, _CHUNK)
        piece = hashlib.shake_128(f"{seed}#{index}".encode()).digest(min(_CHUNK, inside + end - position))
        pieces.append(piece[inside:])
        position += len(piece) - inside
    return b"".join(pieces)


def _write_content(path: pathlib.Path, seed: str, size: int) -> int:
    crc = 0
    with open(path, "wb") as file:
        for offset in range(0, size, _CHUNK):
            piece = content_bytes(seed, min(_CHUNK, size - offset), offset)
            crc = _crc32c(piece, crc)
            file.write(piece)
    return crc


def iso_time(seconds: int, millis: Optional[int] = None) -> str:
    moment = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)
    text = moment.strftime("%Y-%m-%dT%H:%M:%S")
    return text + (f".{millis:03d}" if millis is not None else "") + "Z"


def display_name(family_text: str) -> str:
    """The plug-in files' base name as the program derives it from the family text: "PELLAR" gives "Pellar"."""
    return family_text[:1].upper() + family_text[1:].lower()


def default_formats(product_name: str) -> List[str]:
    upper = product_name.upper()
    formats = ["AAX"]
    if "PELLAR" in upper or "STELMOR" in upper:
        formats.append("VST")
    if upper != "PELLAR2":
        formats.append("VST3")
    return formats


def _quote(text: str) -> str:
    """A text as one single-quoted shell word."""
    return "'" + str(text).replace("'", "'\\''") + "'"


def installer_script(product_id: int, plugin_name: str, version: str, formats: List[str], exit_code: int = 0,
                     vst3_bundle: bool = True, wait_for_stop_file: bool = False) -> bytes:
    """A stand-in installer: a shell script (named "*.exe" in the file list) that appends its arguments to a log,
    writes PE plug-in files with the given version below the plug-in roots it is told about (the environment's
    "ProgramFiles", "CommonProgramFiles", "CommonProgramFiles(x86)", else the sandbox's below TALMO_ROOT, else the
    Wine prefix's folders; the VST2
    library into the "/DIR=" folder), optionally waits for a stop file, and exits with the chosen code."""
    image = base64.b64encode(pe.image_with_version(version)).decode("ascii")
    name = plugin_name
    lines = [
        "#!/bin/sh",
        f"# Stand-in installer of product {product_id}: records its arguments, lays down the plug-in files, exits.",
        'log="${TALMO_INSTALLER_LOG:-$0.log}"',
        f"printf 'installer %s\\n' {_quote(product_id)} >> \"$log\"",
        "for argument in \"$@\"; do printf 'arg %s\\n' \"$argument\" >> \"$log\"; done",
        # The shell drops variables whose names it cannot hold ("CommonProgramFiles(x86)") from what its children
        # inherit, so the values come from the environment this process was started with.
        "value_of() { tr '\\0' '\\n' < /proc/$$/environ | sed -n \"s/^$1=//p\" | head -n 1; }",
        'dir=""',
        'for argument in "$@"; do case "$argument" in /DIR=*|/dir=*) dir=${argument#*=} ;; esac; done',
        'case "$dir" in \\"*\\") dir=${dir#\\"}; dir=${dir%\\"} ;; esac',
        'prefix="${WINEPREFIX:-$HOME/.wine}/drive_c"',
        # A sandbox (TALMO_ROOT, as the tests and the demo run) has plug-in roots of its own, where the program
        # looks for plug-ins: an installer run there never writes into the user's Wine prefix.
        "root_of() {",
        '  value=$(value_of "$1")',
        '  [ -n "$value" ] || [ -z "$TALMO_ROOT" ] || value="$TALMO_ROOT/$2"',
        '  [ -n "$value" ] || value="$prefix/$3"',
        "  printf '%s' \"$value\"",
        "}",
        'programs=$(root_of ProgramFiles program-files "Program Files")',
        'common=$(root_of CommonProgramFiles common-program-files "Program Files/Common Files")',
        "common86=$(root_of 'CommonProgramFiles(x86)' common-program-files-x86 'Program Files (x86)/Common Files')",
        '[ -n "$dir" ] || dir="$programs/VstPlugins"',
        f"image={_quote(image)}",
        "place() {",
        '  if mkdir -p "$(dirname "$1")" && printf \'%s\' "$image" | base64 -d > "$1"; then',
        "    printf 'wrote %s\\n' \"$1\" >> \"$log\"",
        "  else",
        "    printf 'failed %s\\n' \"$1\" >> \"$log\"; exit 1",
        "  fi",
        "}",
        f"name={_quote(name)}",
    ]
    if "VST" in formats:
        lines.append('place "$dir/$name.dll"')
    if "VST3" in formats:
        lines.append('place "$common/VST3/$name.vst3/Contents/x86_64-win/$name.vst3"' if vst3_bundle
                     else 'place "$common/VST3/$name.vst3"')
    if "AAX" in formats:
        lines.append('place "$common/Avid/Audio/Plug-Ins/$name.aaxplugin/Contents/x64/$name.aaxplugin"')
    if "legacy" in formats:  # what old installers left in the 32-bit common folder
        lines += ['place "$common86/Digidesign/DAE/Plug-Ins/$name.dpm"',
                  'place "$common86/Digidesign/DAE/Plug-Ins/$name.dpm.rsr"',
                  'place "$common86/Avid/Audio/Plug-Ins/$name.aaxplugin/Contents/Win32/$name.aaxplugin"']
    if wait_for_stop_file:
        lines += ['stop="${TALMO_INSTALLER_STOP:-$0.stop}"',
                  "printf 'waiting %s\\n' \"$stop\" >> \"$log\"",
                  'while [ ! -e "$stop" ]; do sleep 0.05; done']
    lines += [f"printf 'exit %s\\n' {int(exit_code)} >> \"$log\"", f"exit {int(exit_code)}", ""]
    return "\n".join(lines).encode("utf-8")


def setup_script(version: str, exit_code: int = 0) -> bytes:
    """The self-update's stand-in setup program: appends its arguments to a marker file and exits."""
    return "\n".join([
        "#!/bin/sh",
        "# Stand-in setup program: records that it ran and with which arguments.",
        'marker="${TALMO_SETUP_MARKER:-$0.ran}"',
        f"printf 'setup %s\\n' {_quote(version)} >> \"$marker\"",
        "for argument in \"$@\"; do printf 'arg %s\\n' \"$argument\" >> \"$marker\"; done",
        f"exit {int(exit_code)}",
        "",
    ]).encode("utf-8")


def update_offer(spec: dict) -> Tuple[dict, bytes]:
    """An update offer from its description ("version", "3.1.4" unless given; "platforms", ["linux"] unless given;
    "exitCode" of its setup program, 0 unless given): the offer as {"version", "platforms"} and its setup program."""
    version = str(spec.get("version", "3.1.4"))
    offer = {"version": version, "platforms": list(spec.get("platforms", ["linux"]))}
    return offer, setup_script(version, int(spec.get("exitCode", 0)))


def _colour(number: int):
    digest = hashlib.sha1(str(number).encode()).digest()
    return 40 + digest[0] % 180, 40 + digest[1] % 180, 40 + digest[2] % 180


def _slug(text: str) -> str:
    kept = "".join(c.lower() if c.isalnum() else "-" for c in str(text)).strip("-")
    return "-".join(part for part in kept.split("-") if part) or "x"


class _Writer:
    def __init__(self, folder: pathlib.Path, description: dict) -> None:
        self.folder = folder
        self.seed = str(description.get("seed", 1))
        self.stamp = int(description.get("stamp", DEFAULT_STAMP))
        self.blobs: Dict[int, str] = {}
        self.used_ids = set()
        self.next_id = 1000
        self.made_dirs = set()
        self.large_files: Dict[bytes, pathlib.Path] = {}

    def ensure(self, path: pathlib.Path) -> None:
        parent = path.parent
        if parent not in self.made_dirs:
            parent.mkdir(parents=True, exist_ok=True)
            self.made_dirs.add(parent)

    def blob(self, data: Optional[bytes] = None, seed: str = "", size: int = 0) -> (int, int, str):
        """Stores a content blob under its CRC-32C (equal contents share one address); answers CRC, size, address."""
        temporary = self.folder / "blobs" / ".incoming"
        self.ensure(temporary)
        if data is not None:
            crc, size = _crc32c(data), len(data)
            target = self.folder / "blobs" / str(crc)
            if crc not in self.blobs:
                target.write_bytes(data)
        else:
            crc = _write_content(temporary, seed, size)
            target = self.folder / "blobs" / str(crc)
            if crc in self.blobs:
                temporary.unlink()
            else:
                os.replace(temporary, target)
        self.blobs[crc] = f"{BLOBS}/blobs/{crc}"
        return crc, size, self.blobs[crc]

    def file(self, relative: str, data: bytes, executable: bool = False) -> str:
        path = self.folder / relative
        self.ensure(path)
        # Large equal contents (the enlarged pictures) share one file, so that thousands of them are written at once.
        first = self.large_files.get(data) if len(data) > 65536 and not executable else None
        if first is not None:
            path.unlink(missing_ok=True)
            os.link(first, path)
            return f"{BASE}/{relative}"
        if len(data) > 65536 and not executable:
            self.large_files[data] = path
        path.write_bytes(data)
        if executable:
            path.chmod(0o755)
        return f"{BASE}/{relative}"

    def product_id(self, wanted) -> int:
        if wanted is not None:
            number = int(wanted)
            if number in self.used_ids:
                raise DescriptionError(f"product id {number} appears twice")
        else:
            while self.next_id in self.used_ids:
                self.next_id += 1
            number = self.next_id
        self.used_ids.add(number)
        return number


def _expand_bulk(description: dict) -> List[dict]:
    """The explicit families, then those the "generate" block asks for (one main product and expansions each)."""
    families = list(description.get("families") or [])
    bulk = description.get("generate")
    if not bulk:
        return families
    count = int(bulk.get("families", 1))
    per_family = max(1, int(bulk.get("productsPerFamily", 1)))
    files = int(bulk.get("filesPerProduct", 1))
    size = int(bulk.get("fileSize", 1024))
    for number in range(1, count + 1):
        name = f"Gen{number:03d}"
        products = []
        for index in range(per_family):
            product = {"name": f"{name}_Expansion_{index:03d}" if index else name,
                       "category": "exp" if index else "main",
                       "fileCount": files, "fileSize": size,
                       "installer": bool(bulk.get("installers", True)) and index == 0,
                       "pictures": bool(bulk.get("pictures", True))}
            products.append(product)
        families.append({"key": f"gen{number:03d}", "name": name,
                         "categories": [{"name": "Instruments", "products": products[:1]},
                                        {"name": "Expansions", "products": products[1:]}]})
    return families


def _categories(family: dict) -> List[dict]:
    if "categories" in family:
        return [{"name": str(c.get("name", "Products")), "products": list(c.get("products") or [])}
                for c in family["categories"]]
    return [{"name": "Products", "products": list(family.get("products") or [])}]


def _files_of(product: dict) -> List[dict]:
    if "files" in product:
        return list(product["files"])
    count = int(product.get("fileCount", 1))
    size = int(product.get("fileSize", 1024))
    return [{"name": f"Content/{_slug(product['_slug'])}/part{index + 1:03d}.bin", "size": size}
            for index in range(count)]


def generate(description: dict, folder) -> dict:
    """Writes the catalogue described into folder (emptied first); answers the manifest (also manifest.json)."""
    if not isinstance(description, dict):
        raise DescriptionError("a description is a JSON object")
    folder = pathlib.Path(folder)
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    writer = _Writer(folder, description)
    stamp = writer.stamp

    families_out: List[str] = []
    family_names: Dict[str, str] = {}
    categories_out: Dict[str, List[str]] = {}
    data_out: Dict[str, Dict[str, list]] = {}
    manifest_products: Dict[str, dict] = {}
    manifest_families: List[dict] = []
    lists_folder = folder / "lists"
    details_folder = folder / "details"
    lists_folder.mkdir()
    details_folder.mkdir()
    total_files = total_bytes = 0

    for family_index, family in enumerate(_expand_bulk(description)):
        key = str(family.get("key") or f"family{family_index + 1}")
        name = family.get("name")
        family_text = str(family.get("familyText") or (name or key).upper())
        variable = "$" + (name or key).lower() + "$"
        if key in data_out:
            raise DescriptionError(f"family key {key!r} appears twice")
        families_out.append(key)
        if name is not None:
            family_names[key] = name
        categories_out[key] = []
        data_out[key] = {}
        manifest_families.append({"key": key, "name": name, "familyText": family_text, "variable": variable,
                                  "products": []})
        first = True
        for category in _categories(family):
            categories_out[key].append(category["name"])
            products_out = data_out[key].setdefault(category["name"], [])
            for product in category["products"]:
                product_id = writer.product_id(product.get("id"))
                product = dict(product)
                text_name = str(product.get("name") or f"{name or key}_{product_id}")
                product["_slug"] = f"{product_id}-{text_name}"
                kind = str(product.get("category") or ("main" if first else "exp"))
                first = False
                version = str(product.get("version", "1.0.0"))
                last_modification = str(product.get("lastModification", iso_time(stamp + product_id)))
                colour = _colour(product_id)

                files_json = []
                urls: Dict[str, str] = {}
                manifest_files = []
                for index, entry in enumerate(_files_of(product)):
                    if "NAME" in entry:  # written as given, hostile names included
                        full_name = str(entry["NAME"])
                    else:
                        entry_name = str(entry["name"])
                        full_name = entry_name if entry_name.startswith("$") else f"{variable}/{entry_name}"
                    if "text" in entry:
                        crc, size, url = writer.blob(data=str(entry["text"]).encode("utf-8"))
                    else:
                        crc, size, url = writer.blob(seed=f"{writer.seed}/{product_id}/{index}",
                                                     size=int(entry.get("size", 1024)))
                    record = {"NAME": full_name}
                    mtime = entry.get("mtime", iso_time(stamp + index))
                    if mtime is not None:
                        record["MTIME"] = str(mtime)
                    record.update({"SIZE": size, "CRC32C": crc})
                    files_json.append(record)
                    if entry.get("address", True):
                        urls[str(crc)] = url
                    manifest_files.append(dict(record, url=url))
                    total_bytes += size
                    total_files += 1

                installer = product.get("installer", kind == "main")
                manifest_installer = None
                if installer:
                    options = installer if isinstance(installer, dict) else {}
                    plugin = display_name(family_text)
                    formats = list(options.get("formats") or default_formats(text_name))
                    script = installer_script(product_id, plugin, str(options.get("version", version)), formats,
                                              int(options.get("exitCode", 0)), bool(options.get("vst3Bundle", True)),
                                              bool(options.get("waitForStopFile", False)))
                    crc, size, url = writer.blob(data=script)
                    installer_name = "$tmp$/" + str(options.get("name", f"{plugin} Setup.exe"))
                    record = {"NAME": installer_name, "SIZE": size, "CRC32C": crc}
                    files_json.append(record)
                    urls[str(crc)] = url
                    manifest_installer = dict(record, url=url, plugin=plugin, formats=formats,
                                              version=str(options.get("version", version)),
                                              exitCode=int(options.get("exitCode", 0)))
                    manifest_files.append(dict(record, url=url))
                    total_bytes += size
                    total_files += 1

                pictures_out = {}
                if product.get("pictures", True):
                    slug = _slug(f"{family_text}-{product_id}")
                    logo = f"img/{product_id}_{slug}-logo_{stamp}.png"
                    pictures_out["LOGO"] = writer.file(logo, art.card_png(text_name, colour, product_id,
                                                                            int(product.get("pictureSide", 256))))
                    if kind == "main":
                        svg_name = f"img/{slug}-header_{stamp}.svg"
                        pictures_out["NIMBRA_LOGO"] = writer.file(svg_name, art.logo_svg(text_name, colour))
                        shot = f"img/{product_id}_{slug}-screenshot_{stamp}.webp"
                        pictures_out["NIMBRA_SCREENSHOT"] = writer.file(shot, art.screenshot_webp(text_name, colour, product_id))
                    if product.get("relativePictures", True):
                        pictures_out = {k: v[len(BASE):] for k, v in pictures_out.items()}

                total_length = sum(record["SIZE"] for record in files_json)
                list_stamp = str(product.get("listStamp", last_modification))
                file_list = {"urls": urls, "files": files_json, "total_length": total_length,
                             "last_modification": list_stamp}
                details = {k: v for k, v in file_list.items() if k != "urls"}
                (lists_folder / f"{product_id}.json").write_text(json.dumps(file_list))
                (details_folder / f"{product_id}.json").write_text(json.dumps(details))

                payment = product.get("paymentDate")
                if payment == "recent":
                    # A purchase a few days before the catalogue is made, whenever that is, so that it shows as new.
                    payment = release = (datetime.date.today() - datetime.timedelta(days=5)).isoformat()
                else:
                    release = str(product.get("releaseDate", "2024-01-15"))
                item = {
                    "PRODUCT_ID": product_id,
                    "FAMILY": family_text,
                    "CATEGORY": kind,
                    "STATUS": str(product.get("status", "RELEASED")),
                    "DISPLAY_NAME": text_name,
                    "VERSION": version,
                    "FREE": bool(product.get("free", False)),
                    "LOGO": pictures_out.get("LOGO", ""),
                    "PRIMARY_COLOR": str(product.get("primaryColor", "%02X%02X%02X" % colour)),
                    "MIN_WIN": str(product.get("minWin", "10")),
                    "NIMBRA_REQUIREMENTS": list(product.get("requirements", [])),
                    "NIMBRA_PARENTS": list(product.get("parents", [])),
                    "NIMBRA_LOGO": pictures_out.get("NIMBRA_LOGO", ""),
                    "NIMBRA_SCREENSHOT": pictures_out.get("NIMBRA_SCREENSHOT", ""),
                    "NIMBRA_DESCRIPTION": str(product.get("description", f"{text_name.replace('_', ' ')}.")),
                    "LAST_MODIFICATION": last_modification,
                    "RELEASEDATE": release,
                    "PAYMENT_DATE": str(release if payment is None else payment),
                }
                for omitted in product.get("omit", []):
                    item.pop(omitted, None)
                item.update(product.get("extra", {}))
                products_out.append(item)

                manifest_products[str(product_id)] = {
                    "id": product_id, "family": family_text, "familyKey": key, "familyName": name,
                    "category": kind, "group": category["name"], "DISPLAY_NAME": text_name,
                    "displayName": text_name.replace("_", "\u00a0"), "version": version,
                    "expired": bool(product.get("expired")), "lastModification": last_modification,
                    "listStamp": list_stamp, "files": manifest_files, "totalLength": total_length,
                    "installer": manifest_installer, "pictures": pictures_out,
                    "pictureUrls": {k: (BASE + v if v.startswith("/") else v) for k, v in pictures_out.items()},
                    "fileList": f"{BASE}/products/urls/{APPLICATION_VERSION}/windows/{product_id}/",
                    "details": f"{BASE}/products/list/windows/{product_id}.json",
                }
                manifest_families[-1]["products"].append(product_id)

    auto_downloads = []
    manifest_auto = []
    for index, entry in enumerate(description.get("autoDownloads") or []):
        target = str(entry["name"])
        if "text" in entry:
            data = str(entry["text"]).encode("utf-8")
        else:
            data = content_bytes(f"{writer.seed}/auto/{index}", int(entry.get("size", 256)))
        url = writer.file(f"auto/{index}-{_slug(target.rsplit('/', 1)[-1])}", data)
        auto_downloads.append({"NAME": target, "URL": url})
        manifest_auto.append({"NAME": target, "URL": url, "SIZE": len(data), "CRC32C": _crc32c(data)})

    update = description.get("update")
    manifest_update = None
    if update:
        offer, setup = update_offer(update)
        url = writer.file(f"setup/{SETUP_NAME}", setup, executable=True)
        manifest_update = {**offer, "url": url, "SIZE": len(setup), "CRC32C": _crc32c(setup)}

    catalogue = {"families": families_out, "familyNames": family_names, "categories": categories_out,
                 "data": data_out, "auto-downloads": auto_downloads,
                 "delete-list": [str(entry) for entry in description.get("deleteList") or []],
                 "rename-list": [str(entry) for entry in description.get("renameList") or []]}
    (folder / "catalogue.json").write_text(json.dumps(catalogue))

    manifest = {"folder": str(folder), "account": description.get("account"), "families": manifest_families,
                "products": manifest_products, "autoDownloads": manifest_auto, "update": manifest_update,
                "counts": {"families": len(families_out), "products": len(manifest_products), "files": total_files,
                           "bytes": total_bytes, "blobs": len(writer.blobs)}}
    (folder / "manifest.json").write_text(json.dumps(manifest))
    return manifest


def owned_catalogue(catalogue: dict, expired_ids) -> dict:
    """The catalogue without the expired products (the service leaves them out unless asked for them)."""
    data = {}
    for key, groups in catalogue["data"].items():
        data[key] = {group: [item for item in items
                             if not (isinstance(item, dict) and str(item.get("PRODUCT_ID")) in expired_ids)]
                     for group, items in groups.items()}
    return dict(catalogue, data=data)


def with_addresses(text: str, base: str, blobs: Optional[str] = None) -> str:
    return text.replace(BLOBS, blobs or base).replace(BASE, base)


def main(argv=None) -> int:
    import argparse
    import sys
    parser = argparse.ArgumentParser(prog="generate-catalogue",
                                     description="Writes a sample catalogue for the stand-in from a description.")
    parser.add_argument("description", type=pathlib.Path, help="the description (JSON), see README.md")
    parser.add_argument("out_dir", type=pathlib.Path, help="the folder to write (emptied first)")
    parser.add_argument("--base-url", help="write finished addresses for this stand-in address")
    parser.add_argument("--blob-url", help="where the blobs are served (default: the base address)")
    arguments = parser.parse_args(sys.argv[1:] if argv is None else argv)
    manifest = generate(json.loads(arguments.description.read_text()), arguments.out_dir)
    if arguments.base_url:
        for path in list(arguments.out_dir.glob("*.json")) + list(arguments.out_dir.glob("lists/*.json")):
            path.write_text(with_addresses(path.read_text(), arguments.base_url, arguments.blob_url))
    print(json.dumps(manifest["counts"]))
    return 0
