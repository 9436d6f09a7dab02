// Decodes an answer's picture before the overlay that shows it is committed. The browser keeps the
// decoded picture under its address, so the overlay's own copy loads at once and is drawn in the
// frame that first shows the overlay, not one or two frames later. The last picture stays held so
// that it is not collected between its decoding and the overlay's commit; the same picture again is
// not decoded twice.
let held: HTMLImageElement | undefined;

export async function decodedAhead(png: string): Promise<void> {
  if (held?.src === png && held.complete) return;
  const picture = new Image();
  picture.src = png;
  held = picture;
  try {
    await picture.decode();
  } catch {
    // A picture the browser cannot decode is shown (as broken) by the overlay itself.
  }
}
