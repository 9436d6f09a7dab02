// The desktop window's host: the embedded browser's message channel, when the page runs inside it.

export interface HostChannel {
  postMessage(message: unknown): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
  removeEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
}

interface HostWindow {
  chrome?: { webview?: HostChannel };
  location: { search: string };
}

export function hostChannel(page: HostWindow): HostChannel | undefined {
  return page.chrome?.webview;
}

export function inDesktopWindow(page: HostWindow): boolean {
  return hostChannel(page) !== undefined || new URLSearchParams(page.location.search).get("window") === "1";
}

// "#rrggbb" from an opaque rgb()/rgba() or hex colour; undefined for a translucent one.
export function opaqueHex(colour: string): string | undefined {
  const text = colour.trim().toLowerCase();
  const hex = /^#([0-9a-f]{6})$/.exec(text);
  if (hex) return `#${hex[1]}`;
  const rgb = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*(?:[,/]\s*([\d.]+%?))?\s*\)$/.exec(text);
  if (!rgb) return undefined;
  if (rgb[4] !== undefined) {
    const alpha = rgb[4].endsWith("%") ? Number(rgb[4].slice(0, -1)) / 100 : Number(rgb[4]);
    if (alpha < 1) return undefined;
  }
  const byte = (value: string) => Math.max(0, Math.min(255, Math.round(Number(value)))).toString(16).padStart(2, "0");
  return `#${byte(rgb[1])}${byte(rgb[2])}${byte(rgb[3])}`;
}
