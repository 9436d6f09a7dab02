// A checkerboard picture for the calibration tests: squares of whole pixels, grey PNG.
import { greyPng } from "./harness.mjs";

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
