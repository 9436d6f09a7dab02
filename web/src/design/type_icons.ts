// A node type's icon: the SVG shapes of its manifest, kept to plain drawing elements and their
// geometry and paint attributes, so an icon from a plug-in can draw but never run anything.

export interface IconShape {
  tag: string;
  attrs: Record<string, string>;
}

const SHAPES = new Set(["path", "rect", "circle", "ellipse", "line", "polyline", "polygon"]);
const ATTRIBUTES = new Set([
  "d",
  "x",
  "y",
  "width",
  "height",
  "rx",
  "ry",
  "cx",
  "cy",
  "r",
  "x1",
  "y1",
  "x2",
  "y2",
  "points",
  "fill",
  "stroke",
  "stroke-width",
  "stroke-linecap",
  "stroke-linejoin",
  "opacity",
  "transform",
]);
// Paint is a colour word, a hexadecimal colour, "none" or "currentColor": never a url(…).
const PAINT = /^(#[0-9a-fA-F]{3,8}|[a-zA-Z]+)$/;

// The drawable shapes of an icon's SVG text; anything else in it is passed over.
export function iconShapes(svg: string): IconShape[] {
  const shapes: IconShape[] = [];
  for (const [, tag, body] of svg.matchAll(/<([a-zA-Z]+)\b([^<>]*?)\/?>/g)) {
    if (!SHAPES.has(tag)) continue;
    const attrs: Record<string, string> = {};
    for (const [, name, value] of body.matchAll(/([a-zA-Z-]+)\s*=\s*"([^"]*)"/g)) {
      if (!ATTRIBUTES.has(name)) continue;
      if ((name === "fill" || name === "stroke") && !PAINT.test(value)) continue;
      attrs[name] = value;
    }
    shapes.push({ tag, attrs });
  }
  return shapes;
}

// React's names for the attributes written with a dash.
export function reactAttributes(attrs: Record<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(attrs))
    out[name.replace(/-([a-z])/g, (_, letter: string) => letter.toUpperCase())] = value;
  return out;
}

// The mark of a type whose manifest has no icon: the first letter of its category.
export function categoryMark(category: string | undefined): string {
  return (category?.trim()[0] ?? "•").toUpperCase();
}
