// The records an operator screen is drawn from: the screen's description as `hmi show` gives it
// and one frame of the inspection's feed as `hmi watch` streams it.

export interface GridPlace {
  col: number;
  row: number;
  w: number;
  h: number;
}

export interface Grant {
  operator?: string;
  min?: number;
  max?: number;
  options?: string[];
  reason?: string;
}

export interface ScreenElement {
  id: string;
  kind: string;
  bind?: string;
  at: GridPlace;
  settings: Record<string, unknown>;
  grant?: Grant;
  deployed?: unknown;
  type?: string;
}

export interface Logo {
  file: string;
  mime: string;
  data: string;
}

export interface Variant {
  id: string;
  label?: string | null;
}

export interface ScreenDescription {
  view: string;
  title: string;
  theme: string;
  rows: number;
  state: string;
  logo: Logo | null;
  variants: Variant[];
  active_variant: string | null;
  elements: ScreenElement[];
}

// A value in its recorded form: `kind` and the fields of that kind.
export type Recorded = { kind?: string } & Record<string, unknown>;

export interface RecordedNode {
  id: string;
  run_status?: string;
  outputs?: Record<string, Recorded>;
}

export interface FramePicture {
  png?: string;
  source_width?: number;
  source_height?: number;
  width?: number;
  height?: number;
}

export interface DrawnShape {
  kind?: string;
  label?: string;
  node?: string;
  shape?: { kind?: string; op?: string; points?: { x: number; y: number }[] }[];
}

export interface NodeDrawing {
  frame?: string;
  highlight?: string;
  vectors?: DrawnShape[];
}

export interface Frame {
  seq?: number;
  cycle_ms?: number;
  age_ms?: number;
  mode?: string;
  variant?: string | null;
  state?: { adjust?: Record<string, unknown> };
  record?: { nodes?: RecordedNode[] };
  frames?: Record<string, FramePicture>;
  nodes?: Record<string, NodeDrawing>;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

// Reads what `hmi show` printed, filling what it left out with the screen's defaults.
export function readDescription(value: unknown): ScreenDescription {
  const shown = isObject(value) ? value : {};
  const elements = Array.isArray(shown.elements) ? shown.elements.filter(isObject) : [];
  return {
    view: String(shown.view ?? ""),
    title: typeof shown.title === "string" ? shown.title : "",
    theme: typeof shown.theme === "string" && shown.theme !== "" ? shown.theme : "dark",
    rows: Math.max(1, numberOr(shown.rows, 12)),
    state: typeof shown.state === "string" ? shown.state : "",
    logo: isObject(shown.logo) && typeof shown.logo.data === "string" ? (shown.logo as unknown as Logo) : null,
    variants: Array.isArray(shown.variants)
      ? shown.variants.filter(isObject).map((variant) => ({
          id: String(variant.id ?? ""),
          label: typeof variant.label === "string" ? variant.label : null,
        }))
      : [],
    active_variant: typeof shown.active_variant === "string" ? shown.active_variant : null,
    elements: elements.map((element) => {
      const at = isObject(element.at) ? element.at : {};
      return {
        id: String(element.id ?? ""),
        kind: String(element.kind ?? ""),
        bind: typeof element.bind === "string" ? element.bind : undefined,
        at: { col: numberOr(at.col, 0), row: numberOr(at.row, 0), w: numberOr(at.w, 1), h: numberOr(at.h, 1) },
        settings: isObject(element.settings) ? element.settings : {},
        grant: isObject(element.grant) ? (element.grant as Grant) : undefined,
        deployed: element.deployed,
        type: typeof element.type === "string" ? element.type : undefined,
      };
    }),
  };
}

// The unit a declared type carries: the text between "<" and ">" ("f32<mm>" gives "mm").
export function unitOfType(type: string | undefined): string {
  const match = /<([^<>]*)>/.exec(type ?? "");
  return match ? match[1]! : "";
}

// The element's rectangle as shares of the screen, for CSS percentages.
export function placeShares(at: GridPlace, rows: number) {
  return {
    left: (at.col / 24) * 100,
    top: (at.row / rows) * 100,
    width: (at.w / 24) * 100,
    height: (at.h / rows) * 100,
  };
}

export const PREVIEW_SIZES = ["1024 × 600", "1280 × 800", "1920 × 1080"] as const;
export type PreviewSize = (typeof PREVIEW_SIZES)[number];
export const PREVIEW_SIZE_KEY = "velmor-hmi-screen";

export function previewPixels(size: string): { width: number; height: number } {
  const [width, height] = size.split(" × ").map(Number);
  return { width: width || 1024, height: height || 600 };
}
