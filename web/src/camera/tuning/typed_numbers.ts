// Numbers typed into the camera tools' forms: a text is a number only when all of it is one.

// The typed number, or undefined when the text is empty or not a number.
export function typedNumber(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : undefined;
}

export function typedPositive(text: string): boolean {
  const value = typedNumber(text);
  return value !== undefined && value > 0;
}

// A whole number from `least` to `most`.
export function typedWhole(text: string, least: number, most = Number.MAX_SAFE_INTEGER): boolean {
  const value = typedNumber(text);
  return value !== undefined && Number.isInteger(value) && value >= least && value <= most;
}
