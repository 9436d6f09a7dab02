// A checkerboard picture for the calibration tests: squares of whole pixels, grey PNG.
import { deflateSync } from "node:zlib";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, "latin1");
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, tail]);
}

// An 8-bit grey PNG of `width` × `height` whose pixel (x, y) is `grey(x, y)`.
export function greyPng(width, height, grey) {
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) raw[y * (width + 1) + 1 + x] = grey(x, y);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  return Buffer.concat([signature, chunk("IHDR", header), chunk("IDAT", deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

// A board of `squaresX` × `squaresY` squares of `side` pixels on a white margin of one square.
export function boardPng(squaresX, squaresY, side) {
  const width = (squaresX + 2) * side;
  const height = (squaresY + 2) * side;
  return greyPng(width, height, (x, y) => {
    const column = Math.floor(x / side) - 1;
    const row = Math.floor(y / side) - 1;
    if (column < 0 || row < 0 || column >= squaresX || row >= squaresY) return 235;
    return (column + row) % 2 === 0 ? 25 : 235;
  });
}
