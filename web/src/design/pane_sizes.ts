// How the Design page shares its room: the flowchart's width, the node panel's width and the
// dock's height (or the dock folded away), kept in the browser between visits.
import { readStored, writeStored } from "../server/storage.ts";

export const PANE_SIZES_KEY = "velmor-design-panes";

// The chart's and the panel's widths are 0 until the user moves their bars: they then take a share
// of the page's width.
export interface PaneSizes {
  chart: number;
  panel: number;
  dock: number;
  dockFolded: boolean;
}

export const DEFAULT_PANES: PaneSizes = { chart: 0, panel: 0, dock: 190, dockFolded: false };
const CHART_SHARE = 0.36;
const PANEL_SHARE = 0.28;

// The picture keeps at least this much between the chart and the panel.
export const PICTURE_ROOM = 240;
export const PANE_LIMITS = { chart: [240, 1200], panel: [300, 900], dock: [96, 640] } as const;

export function readPaneSizes(): PaneSizes {
  try {
    const stored = JSON.parse(readStored("local", PANE_SIZES_KEY) || "{}") as Partial<PaneSizes>;
    const number = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
    return {
      chart: number(stored.chart, DEFAULT_PANES.chart),
      panel: number(stored.panel, DEFAULT_PANES.panel),
      dock: number(stored.dock, DEFAULT_PANES.dock),
      dockFolded: stored.dockFolded === true,
    };
  } catch {
    return DEFAULT_PANES;
  }
}

export function keepPaneSizes(sizes: PaneSizes): void {
  writeStored("local", PANE_SIZES_KEY, JSON.stringify(sizes));
}

// The sizes as they fit a page `width` by `height`: the chart and the panel give way (the panel
// first) so the picture keeps its room, and the dock leaves the panes above it at least 200 px.
export function fitPanes(sizes: PaneSizes, width: number, height: number): PaneSizes {
  const clamp = (value: number, [low, high]: readonly [number, number]) => Math.min(high, Math.max(low, value));
  let chart = clamp(sizes.chart || Math.round(width * CHART_SHARE), PANE_LIMITS.chart);
  let panel = clamp(sizes.panel || Math.round(width * PANEL_SHARE), PANE_LIMITS.panel);
  const spare = width - 12 - PICTURE_ROOM;
  if (chart + panel > spare) {
    panel = Math.max(PANE_LIMITS.panel[0], spare - chart);
    chart = Math.max(PANE_LIMITS.chart[0], spare - panel);
  }
  const dock = Math.min(clamp(sizes.dock, PANE_LIMITS.dock), Math.max(PANE_LIMITS.dock[0], height - 200));
  return { ...sizes, chart, panel, dock };
}
