// The live view's window on the full picture: zoomed about a point, panned, kept inside the
// picture, and the crop a grab asks for.

export interface ViewWindow {
  x: number;
  y: number;
  // The window's width in full-resolution pixels; its height follows the picture's aspect ratio.
  width: number;
}

export interface PictureSize {
  width: number;
  height: number;
}

export interface Crop {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const ZOOM_NOTCH = 1.1;
export const ZOOM_IN = 1.25;
export const ZOOM_OUT = 0.8;
export const SMALLEST_WINDOW = 48;

export function wholeWindow(): ViewWindow {
  return { x: 0, y: 0, width: Number.POSITIVE_INFINITY };
}

export function windowHeight(view: ViewWindow, size: PictureSize): number {
  return (view.width * size.height) / size.width;
}

// The window made to fit: at least 48 pixels wide (or the whole width when narrower), never
// larger than the picture, and inside it.
export function fitWindow(view: ViewWindow, size: PictureSize): ViewWindow {
  const width = Math.min(size.width, Math.max(Math.min(SMALLEST_WINDOW, size.width), view.width));
  const height = (width * size.height) / size.width;
  const x = Math.min(Math.max(0, view.x), size.width - width);
  const y = Math.min(Math.max(0, view.y), size.height - height);
  return { x, y, width };
}

// Magnifies by `factor` about the picture point (`atX`, `atY`), which stays where it is.
export function zoomAbout(view: ViewWindow, size: PictureSize, factor: number, atX: number, atY: number): ViewWindow {
  const current = fitWindow(view, size);
  const width = fitWindow({ ...current, width: current.width / factor }, size).width;
  const scale = width / current.width;
  return fitWindow({ x: atX - (atX - current.x) * scale, y: atY - (atY - current.y) * scale, width }, size);
}

// Zooms about the window's middle.
export function zoomCentred(view: ViewWindow, size: PictureSize, factor: number): ViewWindow {
  const current = fitWindow(view, size);
  return zoomAbout(current, size, factor, current.x + current.width / 2, current.y + windowHeight(current, size) / 2);
}

export function panBy(view: ViewWindow, size: PictureSize, dx: number, dy: number): ViewWindow {
  const current = fitWindow(view, size);
  return fitWindow({ ...current, x: current.x + dx, y: current.y + dy }, size);
}

export function isZoomed(view: ViewWindow, size: PictureSize): boolean {
  return fitWindow(view, size).width < size.width;
}

export function magnification(view: ViewWindow, size: PictureSize): number {
  return size.width / fitWindow(view, size).width;
}

// "×" with one decimal below 10, else rounded.
export function magnificationText(times: number): string {
  return `×${times < 10 ? times.toFixed(1) : String(Math.round(times))}`;
}

// Sums such as 10.6 + 300.4 land a hair past the whole number they mean; that hair is not a
// pixel more.
const HAIR = 1e-6;

// The crop a zoomed window asks for: left and top rounded down, right and bottom rounded up,
// kept inside the picture. None when the window shows the whole picture.
export function cropOf(view: ViewWindow, size: PictureSize): Crop | undefined {
  if (!isZoomed(view, size)) return undefined;
  const fitted = fitWindow(view, size);
  const left = Math.max(0, Math.floor(fitted.x + HAIR));
  const top = Math.max(0, Math.floor(fitted.y + HAIR));
  const right = Math.min(size.width, Math.ceil(fitted.x + fitted.width - HAIR));
  const bottom = Math.min(size.height, Math.ceil(fitted.y + windowHeight(fitted, size) - HAIR));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

// The crop as `--crop` and the tuning tools take it: "x,y,w,h".
export function cropText(crop: Crop): string {
  return `${crop.x},${crop.y},${crop.width},${crop.height}`;
}
