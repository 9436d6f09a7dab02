// How far the scroll wheel zooms the Design page's picture.

// The zoom's limits, and how far one notch of a mouse wheel (100 pixels of scroll) zooms: three
// notches double the size.
const ZOOM_LIMITS = [0.1, 16] as const;
const NOTCH = 100;
const NOTCHES_PER_DOUBLING = 3;

// The picture's size after a wheel turn of `deltaY` pixels, within the limits: a trackpad's small
// steps zoom a little, a mouse's notch a third of a doubling.
export function zoomAfterWheel(zoom: number, deltaY: number): number {
  const notches = Math.max(-3, Math.min(3, deltaY / NOTCH));
  const next = zoom * 2 ** (-notches / NOTCHES_PER_DOUBLING);
  // Whole steps land on whole doublings, not a hair beside them.
  const rounded = Math.round(next * 1e6) / 1e6;
  return Math.min(ZOOM_LIMITS[1], Math.max(ZOOM_LIMITS[0], rounded));
}
