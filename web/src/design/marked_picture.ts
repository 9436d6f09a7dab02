// The PNG that goes to the assistant: the shown frame with the user's mark drawn over it.
import { type PictureMark, type PictureSize, scaledMark } from "./picture_mark.ts";

// Bright enough to stand out on the grey pictures of a line, unlike the nodes' own colours.
export const MARK_COLOUR = "#ff00ff";

// `png` is the frame's data URL and `size` the full picture's size, in whose pixels the mark is;
// the frame may be a smaller copy of it, and the mark is scaled to it.
export async function markedPicture(png: string, size: PictureSize, mark: PictureMark): Promise<{ picture: string; sent: PictureSize }> {
  const image = new Image();
  image.src = png;
  await image.decode();
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("This browser cannot draw the picture to send.");
  context.drawImage(image, 0, 0);
  const shown = scaledMark(mark, size.width > 0 ? canvas.width / size.width : 1);
  const line = Math.max(2, Math.round(Math.max(canvas.width, canvas.height) / 200));
  context.strokeStyle = MARK_COLOUR;
  context.lineWidth = line;
  if (shown.kind === "box") {
    // Drawn just inside the box, so its edge lies on the pixels it names.
    const width = Math.max(0, shown.x1 - shown.x0 - line);
    const height = Math.max(0, shown.y1 - shown.y0 - line);
    context.strokeRect(shown.x0 + line / 2, shown.y0 + line / 2, width, height);
  } else {
    context.beginPath();
    context.arc(shown.x + 0.5, shown.y + 0.5, line * 4, 0, 2 * Math.PI);
    context.stroke();
  }
  return { picture: canvas.toDataURL("image/png"), sent: { width: canvas.width, height: canvas.height } };
}
