// The colour scheme: the stored choice, else light when the system prefers light, else dark.
import { readStored, THEME_KEY, writeStored } from "../server/storage.ts";

export type Theme = "light" | "dark";

export function currentTheme(): Theme {
  const stored = readStored("local", THEME_KEY);
  if (stored === "light" || stored === "dark") return stored;
  return window.matchMedia?.("(prefers-color-scheme: light)").matches ? "light" : "dark";
}

export function applyTheme(theme: Theme = currentTheme()): void {
  document.documentElement.dataset.theme = theme;
}

export function chooseTheme(theme: Theme): void {
  writeStored("local", THEME_KEY, theme);
  applyTheme(theme);
}
