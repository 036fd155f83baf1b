// A zip archive of whole files, stored without compression: screen images
// hardly compress, and a store-only archive needs nothing but a CRC.

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// MS-DOS date and time, which every zip entry carries (local time, 2 s steps,
// from 1980 on).
function dosDateTime(date) {
  const year = Math.max(1980, date.getFullYear());
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// files: [{ name, bytes: Uint8Array }]; names are stored as UTF-8 (flag bit
// 11). Returns the archive's bytes.
export function storeZip(files, date = new Date()) {
  const encoder = new TextEncoder();
  const stamp = dosDateTime(date);
  const entries = files.map((file) => ({
    name: encoder.encode(file.name), bytes: file.bytes, crc: crc32(file.bytes), offset: 0,
  }));
  const localSize = entries.reduce((sum, e) => sum + 30 + e.name.length + e.bytes.length, 0);
  const centralSize = entries.reduce((sum, e) => sum + 46 + e.name.length, 0);
  const out = new Uint8Array(localSize + centralSize + 22);
  const view = new DataView(out.buffer);
  let at = 0;
  const u16 = (v) => { view.setUint16(at, v, true); at += 2; };
  const u32 = (v) => { view.setUint32(at, v, true); at += 4; };
  const put = (bytes) => { out.set(bytes, at); at += bytes.length; };
  // The fields both headers share: version needed, flags, method (stored),
  // time, date, CRC, sizes, name length.
  const common = (e) => {
    u16(10); u16(0x0800); u16(0); u16(stamp.time); u16(stamp.date);
    u32(e.crc); u32(e.bytes.length); u32(e.bytes.length); u16(e.name.length);
  };
  for (const e of entries) {
    e.offset = at;
    u32(0x04034B50); common(e); u16(0); put(e.name); put(e.bytes);
  }
  const centralStart = at;
  for (const e of entries) {
    u32(0x02014B50); u16(20); common(e);
    u16(0); u16(0); u16(0); u16(0); u32(0); u32(e.offset); put(e.name);
  }
  const centralLength = at - centralStart;
  u32(0x06054B50); u16(0); u16(0); u16(entries.length); u16(entries.length);
  u32(centralLength); u32(centralStart); u16(0);
  return out;
}
