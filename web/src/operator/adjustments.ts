// The values an operator changes: which one is in force, how a number steps, and how a value is
// written on the command line that sets it.
import type { Frame, Grant, ScreenElement } from "./screen_model.ts";

// The value chosen here since the latest frame, else the frame's adjustment in force, else the
// value the inspection was deployed with.
export function adjustmentValue(element: ScreenElement, chosen: ReadonlyMap<string, unknown>, frame?: Frame): unknown {
  const name = element.bind ?? "";
  if (chosen.has(name)) return chosen.get(name);
  const adjust = frame?.state?.adjust;
  if (adjust && Object.prototype.hasOwnProperty.call(adjust, name)) return adjust[name];
  return element.deployed;
}

function hasBounds(grant: Grant | undefined): grant is Grant & { min: number; max: number } {
  return typeof grant?.min === "number" && typeof grant?.max === "number";
}

// The step of "−" and "+": the element's `step`, else a hundredth of the granted range, else 1.
export function stepOf(element: ScreenElement): number {
  const step = element.settings.step;
  if (typeof step === "number" && step > 0) return step;
  return hasBounds(element.grant) ? (element.grant.max - element.grant.min) / 100 : 1;
}

// A number as sent: rounded to 10 significant digits, so steps do not pile up binary noise.
export function roundedNumber(value: number): number {
  return Number(value.toPrecision(10));
}

export function numberText(value: number): string {
  return String(roundedNumber(value));
}

// The value text `operator set` gets: a number rounded, a choice as its JSON text.
export function sentValue(kind: string, value: unknown): string {
  if (kind === "select") return JSON.stringify(value);
  return numberText(Number(value));
}

export function steppedValue(element: ScreenElement, current: unknown, direction: 1 | -1): number {
  const base = typeof current === "number" ? current : Number(current ?? 0) || 0;
  return roundedNumber(base + direction * stepOf(element));
}

// Adjustable elements take input only when the inspection granted them a change; a recipe when
// the inspection has variants; buttons always.
export function isEnabled(element: ScreenElement, variantCount: number): boolean {
  if (element.kind === "recipe") return variantCount > 0;
  if (element.kind === "button") return true;
  return element.grant !== undefined;
}

export function boundsOf(grant: Grant | undefined): { min: number; max: number } | undefined {
  return hasBounds(grant) ? { min: grant.min, max: grant.max } : undefined;
}

