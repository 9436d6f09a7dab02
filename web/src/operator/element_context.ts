// What every drawn element of a screen is handed.
import type { ScreenFeed } from "./screen_feed.ts";
import type { ScreenDescription, ScreenElement } from "./screen_model.ts";

export interface ScreenActions {
  // Sets the element's adjustment; resolves once the command answered, true when it was made.
  set(element: ScreenElement, value: unknown): Promise<boolean>;
  // Puts an adjustment back to the deployed value.
  reset(element: ScreenElement, name: string): Promise<void>;
  selectVariant(element: ScreenElement, variant: string): Promise<void>;
  acknowledge(): void;
}

export interface ElementProps {
  element: ScreenElement;
  screen: ScreenDescription;
  feed: ScreenFeed;
  now: number;
  actions: ScreenActions;
  // The failure of the element's last command, shown under it.
  failure?: string;
}

export function labelOf(element: ScreenElement): string {
  const label = element.settings.label;
  if (typeof label === "string" && label !== "") return label;
  return element.bind || element.id;
}

export function sizeClass(element: ScreenElement): string {
  const size = element.settings.size;
  return `hmi-size-${size === "small" || size === "huge" ? size : "large"}`;
}
