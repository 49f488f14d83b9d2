// A zip archive of stored entries, as a Blob: each entry's bytes as they
// are, with the CRC-32 the library computed while decoding them, its name
// in UTF-8 (general purpose flag bit 11), and the zip64 end records when
// there are more than 65535 entries. Every offset stays below 4 GiB: an
// installer's Bundle holds less than 2 GiB.
"use strict";

// The DOS date of 1 January 1980, the earliest a zip can say: an
// installer's members carry no time.
const kZipDate = (0 << 9) | (1 << 5) | 1;

function zipHeader(size) {
  const bytes = new Uint8Array(size);
  return { bytes, view: new DataView(bytes.buffer) };
}

// entries: [{name: string, parts: [Uint8Array...], size: number, crc: number}]
function makeZip(entries) {
  const encoder = new TextEncoder();
  const out = [];
  const central = [];
  let offset = 0;
  for (const e of entries) {
    const name = encoder.encode(e.name);
    const local = zipHeader(30 + name.length);
    const v = local.view;
    v.setUint32(0, 0x04034b50, true);
    v.setUint16(4, 20, true);          // version needed: 2.0
    v.setUint16(6, 0x0800, true);      // the name is UTF-8
    v.setUint16(8, 0, true);           // stored
    v.setUint16(10, 0, true);          // time
    v.setUint16(12, kZipDate, true);
    v.setUint32(14, e.crc >>> 0, true);
    v.setUint32(18, e.size, true);
    v.setUint32(22, e.size, true);
    v.setUint16(26, name.length, true);
    v.setUint16(28, 0, true);
    local.bytes.set(name, 30);
    out.push(local.bytes, ...e.parts);

    const c = zipHeader(46 + name.length);
    const w = c.view;
    w.setUint32(0, 0x02014b50, true);
    w.setUint16(4, 20, true);          // made by: 2.0, MS-DOS attributes
    w.setUint16(6, 20, true);
    w.setUint16(8, 0x0800, true);
    w.setUint16(10, 0, true);
    w.setUint16(12, 0, true);
    w.setUint16(14, kZipDate, true);
    w.setUint32(16, e.crc >>> 0, true);
    w.setUint32(20, e.size, true);
    w.setUint32(24, e.size, true);
    w.setUint16(28, name.length, true);
    w.setUint32(42, offset, true);     // extra, comment, disk, attributes: 0
    c.bytes.set(name, 46);
    central.push(c.bytes);
    offset += local.bytes.length + e.size;
  }
  const centralStart = offset;
  let centralSize = 0;
  for (const c of central) centralSize += c.length;
  out.push(...central);
  const count = entries.length;
  if (count > 0xffff) {
    const z = zipHeader(56 + 20);
    const v = z.view;
    v.setUint32(0, 0x06064b50, true);
    v.setBigUint64(4, 44n, true);      // the record's size after this field
    v.setUint16(12, 45, true);
    v.setUint16(14, 45, true);
    v.setBigUint64(24, BigInt(count), true);
    v.setBigUint64(32, BigInt(count), true);
    v.setBigUint64(40, BigInt(centralSize), true);
    v.setBigUint64(48, BigInt(centralStart), true);
    v.setUint32(56, 0x07064b50, true); // the locator
    v.setBigUint64(64, BigInt(centralStart + centralSize), true);
    v.setUint32(72, 1, true);
    out.push(z.bytes);
  }
  const end = zipHeader(22);
  const v = end.view;
  v.setUint32(0, 0x06054b50, true);
  v.setUint16(8, Math.min(count, 0xffff), true);
  v.setUint16(10, Math.min(count, 0xffff), true);
  v.setUint32(12, centralSize, true);
  v.setUint32(16, centralStart, true);
  out.push(end.bytes);
  return new Blob(out, { type: "application/zip" });
}

if (typeof module !== "undefined") module.exports = { makeZip };
