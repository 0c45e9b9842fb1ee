// Real files for the upload tests, made by the test itself.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// A one-page PDF with a line of text, its cross-reference table computed.
export function writePdf(file, text) {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,  // the content stream, below
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  const content = `BT /F1 18 Tf 20 40 Td (${text}) Tj ET`;
  objects[3] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  let pdf = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const offset = pdf.length;
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  fs.writeFileSync(file, pdf, 'latin1');
}

// A 1x1 PNG.
export const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNg+M/wHwAEAQH/7yMK/gAAAABJRU5ErkJggg==',
  'base64',
);

// A zip archive made by the zip tool from files given as {relative path: content}.
export function writeZip(archive, entries) {
  const staging = fs.mkdtempSync(`${archive}.staging-`);
  for (const [name, content] of Object.entries(entries)) {
    fs.mkdirSync(path.dirname(path.join(staging, name)), { recursive: true });
    fs.writeFileSync(path.join(staging, name), content);
  }
  execFileSync('zip', ['-q', archive, ...Object.keys(entries)], { cwd: staging });
  fs.rmSync(staging, { recursive: true });
}

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A zip archive of stored entries whose names are the bytes given, without
// the UTF-8 flag: what Windows' built-in compressor writes, with names in
// IBM code page 437. `entries` are [name bytes, content].
export function writeLegacyZip(archive, entries) {
  const u16 = (v) => { const b = Buffer.alloc(2); b.writeUInt16LE(v); return b; };
  const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v >>> 0); return b; };
  const locals = [];
  const records = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const content = Buffer.from(text);
    // version 20, no flags, stored, time 0, date 1980-01-01, CRC-32, sizes, name length, no extra field
    const fields = [u16(20), u16(0), u16(0), u16(0), u16(0x21), u32(crc32(content)),
      u32(content.length), u32(content.length), u16(name.length), u16(0)];
    const local = Buffer.concat([u32(0x04034b50), ...fields, name, content]);
    records.push(Buffer.concat([u32(0x02014b50), u16(20), ...fields, u16(0), u16(0), u16(0), u32(0), u32(offset), name]));
    locals.push(local);
    offset += local.length;
  }
  const directory = Buffer.concat(records);
  const end = Buffer.concat([u32(0x06054b50), u16(0), u16(0), u16(entries.length), u16(entries.length),
    u32(directory.length), u32(offset), u16(0)]);
  fs.writeFileSync(archive, Buffer.concat([...locals, directory, end]));
}
