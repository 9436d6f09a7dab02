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

// Room left around the picture, in screen pixels, beyond its own size: where its edges may come
// inside the view while it is zoomed in.
export interface Slack {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const NO_SLACK: Slack = { left: 0, top: 0, right: 0, bottom: 0 };

interface Area {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The room a picture `size` large needs so that its point at `share` (of its width and height)
// can stand at the screen point `at` of the view's inside `view`: on each side, how far the
// picture's edge then lies inside the view's.
export function slackFor(view: Area, size: { width: number; height: number }, share: { x: number; y: number }, at: { x: number; y: number }): Slack {
  const left = at.x - share.x * size.width;
  const top = at.y - share.y * size.height;
  return {
    left: Math.max(0, left - view.left),
    top: Math.max(0, top - view.top),
    right: Math.max(0, view.left + view.width - (left + size.width)),
    bottom: Math.max(0, view.top + view.height - (top + size.height)),
  };
}

// Whether two rooms are the same to within half a pixel.
export function sameSlack(a: Slack, b: Slack): boolean {
  return (["left", "top", "right", "bottom"] as const).every((side) => Math.abs(a[side] - b[side]) < 0.5);
}

// The point of the picture (shown at `area`) that the wheel zooms about when the pointer is at
// `client`: the one under it, or, with the pointer beside the picture, the picture's nearest
// point, where it now stands.
export function zoomPoint(area: Area, client: { x: number; y: number }) {
  const share = {
    x: Math.min(1, Math.max(0, (client.x - area.left) / area.width)),
    y: Math.min(1, Math.max(0, (client.y - area.top) / area.height)),
  };
  return { share, client: { x: area.left + share.x * area.width, y: area.top + share.y * area.height } };
}
